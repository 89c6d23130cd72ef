# The two entry points for a fresh Debian 12 machine: `make run` and `make test`.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
# `make test` runs no benchmark, so it does not build them (`make build` does).
BENCHMARKS ?= ON
test: BENCHMARKS = OFF
# Ninja keeps every core busy across targets; a build folder keeps the generator it was made with.
GENERATOR := $(if $(wildcard $(BUILD_DIR)/CMakeCache.txt),,$(if $(shell command -v ninja),-G Ninja))

.PHONY: deps build run test clean

deps:
	./scripts/install-deps.sh

build:
	cmake -S . -B $(BUILD_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVORA_BUILD_BENCHMARKS=$(BENCHMARKS)
	cmake --build $(BUILD_DIR) -j$(JOBS)

run: deps build
	./$(BUILD_DIR)/halvora

test: deps build
	./scripts/run-tests.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR)
