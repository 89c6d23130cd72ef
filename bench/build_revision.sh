#!/usr/bin/env bash
# Builds the program of another revision once, for benchmarks that run it beside this build as
# their baseline, and prints the path of its executable (the last line of the output):
#   bench/build_revision.sh REV
# The revision's files go to ${HALVORA_REVISIONS:-/tmp/halvora-revisions}/<commit>/src and its
# build beside them; a second call for the same commit reuses that build. The front end's
# packages are this checkout's (hard links), so REV should not be far from it.
set -euo pipefail
[[ $# -eq 1 ]] || { echo "usage: $0 REV" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
commit=$(git -C "$root" rev-parse --verify "$1^{commit}")
dir=${HALVORA_REVISIONS:-/tmp/halvora-revisions}/$commit
if [[ ! -x $dir/build/halvora ]]; then
  rm -rf "$dir"
  mkdir -p "$dir/src"
  git -C "$root" archive "$commit" | tar -x -C "$dir/src"
  [[ -d $root/frontend/node_modules ]] || { echo "build_revision: $root/frontend/node_modules is missing" >&2; exit 1; }
  if ! cmp -s "$root/frontend/package-lock.json" "$dir/src/frontend/package-lock.json"; then
    echo "build_revision: $commit has other front-end packages than this checkout; building with this checkout's" >&2
  fi
  cp -al "$root/frontend/node_modules" "$dir/src/frontend/"
  launcher=()
  if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  generator=()
  if command -v ninja >/dev/null; then generator=(-G Ninja); fi
  cmake -S "$dir/src" -B "$dir/build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DHALVORA_BUILD_TESTS=OFF -DHALVORA_BUILD_BENCHMARKS=OFF "${launcher[@]}" >&2
  cmake --build "$dir/build" --target halvora -j"${JOBS:-4}" >&2
fi
echo "$dir/build/halvora"
