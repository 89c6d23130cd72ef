#!/usr/bin/env bash
# The fuzz targets of fuzz/ (libFuzzer, ASan + UBSan), in their own clang build.
#   fuzz.sh build                      configure and build them (in $FUZZ_BUILD, default build-fuzz)
#   fuzz.sh corpus                     build, then run every target over its seed corpus once
#   fuzz.sh run SECONDS [TARGET...]    build, then fuzz each target (all by default) for
#                                      SECONDS; new inputs go to $FUZZ_BUILD/corpus/TARGET,
#                                      crashes and time-outs to $FUZZ_BUILD/artifacts/TARGET
#                                      (FUZZ_SKIP_BUILD=1: use the targets as built)
#   fuzz.sh props SECONDS [FILE...]    the front end's property tests (*.fuzz.test.ts), each
#                                      property with a fresh seed for SECONDS
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${FUZZ_BUILD:-$here/build-fuzz}"
jobs="${JOBS:-$(nproc)}"

build_targets() {
  cmake -S "$here/fuzz" -B "$build" \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
  cmake --build "$build" -j"$jobs"
}

targets_or_all() {
  if (($#)); then printf '%s\n' "$@"; else cat "$build/targets.txt"; fi
}

# Leaks count as failures; a slow input is reported after 10 s.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"

case "${1:-}" in
  build)
    build_targets
    ;;
  corpus)
    build_targets
    status=0
    while read -r t; do
      seeds=("$here/fuzz/corpus/$t"/*)
      if [[ ! -e "${seeds[0]}" ]]; then
        echo "fuzz: $t has no seed corpus" >&2
        status=1
        continue
      fi
      if "$build/fuzz_$t" -timeout=10 "${seeds[@]}" >"$build/$t.corpus.log" 2>&1; then
        echo "fuzz: $t passed its ${#seeds[@]} seeds"
      else
        echo "fuzz: $t FAILED on its seed corpus" >&2
        tail -n 40 "$build/$t.corpus.log" >&2
        status=1
      fi
    done < <(targets_or_all)
    exit $status
    ;;
  run)
    seconds="${2:?fuzz.sh run SECONDS [TARGET...]}"
    shift 2
    [[ -n "${FUZZ_SKIP_BUILD:-}" ]] || build_targets
    status=0
    for t in $(targets_or_all "$@"); do
      mkdir -p "$build/corpus/$t" "$build/artifacts/$t"
      echo "fuzz: $t for $seconds s"
      # The time limit is wall-clock time; the CPU time it got is reported beside it.
      TIMEFORMAT="fuzz: $t took %R s, %U s of CPU in user space and %S s in the kernel"
      time "$build/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$build/artifacts/$t/" "$build/corpus/$t" "$here/fuzz/corpus/$t" \
        >"$build/$t.run.log" 2>&1 || { echo "fuzz: $t found a failure, see $build/$t.run.log" >&2; status=1; }
      grep -E '^stat::number_of_executed_units|^Done' "$build/$t.run.log" || true
    done
    exit $status
    ;;
  props)
    seconds="${2:?fuzz.sh props SECONDS [FILE...]}"
    shift 2
    cd "$here/frontend"
    files=("$@")
    ((${#files[@]})) || mapfile -t files < <(find src tests -name '*.fuzz.test.ts' | sort)
    ((${#files[@]})) || { echo "fuzz: no property tests" >&2; exit 1; }
    HALVORA_FUZZ_SECONDS="$seconds" "$here/scripts/with-node.sh" npx vitest run "${files[@]}"
    ;;
  *)
    sed -n '2,9p' "$0" >&2
    exit 2
    ;;
esac
