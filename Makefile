# The two entry points for a fresh Debian 12 machine: `make run` and `make test`.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
# `make test` runs no benchmark, so it does not build them (`make build` does).
BENCHMARKS ?= ON
test: BENCHMARKS = OFF

.PHONY: deps build run test clean

deps:
	./scripts/install-deps.sh

build:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVORA_BUILD_BENCHMARKS=$(BENCHMARKS)
	cmake --build $(BUILD_DIR) -j$(JOBS)

run: deps build
	./$(BUILD_DIR)/halvora

test: deps build
	./scripts/run-tests.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR)
