#!/usr/bin/env bash
# Runs every test: the C++ and end-to-end tests through CTest (which starts its own
# Xvfb, audio server and keyring where a test needs one), the front end's tests and
# the fuzz targets over their seed corpora. The whole run is watched for crashes
# (scripts/crashwatch.py): a process of the run that crashed fails it, even when every
# test passed; cores are kept in BUILD/cores/, one folder per run.
set -uo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-build}"
cd "$here"
# The watcher also lifts the limit on cores' size for the run.
if [[ -z "${HALVORA_CRASHWATCH:-}" ]]; then
  exec python3 "$here/scripts/crashwatch.py" --cores "$build/cores" --also "$build" -- "$here/scripts/run-tests.sh" "$@"
fi
status=0
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" || status=1
echo "ctest finished with status $status"
# The fuzz targets over their seed corpora only (their own clang build, build-fuzz/).
"$here/scripts/fuzz.sh" corpus || status=1
exit $status
