#!/usr/bin/env bash
# Runs a command against a private PulseAudio server, then stops the server.
#   with-pulse.sh CMD...
# The server has two null sinks, "ci_sink" (48000 Hz, the default) and "ci_sink_44k"
# (44100 Hz), and a null source "ci_mic" (the default input). A recorder keeps each
# sink's monitor warm, so the first capture read does not wait for a 2 s block.
# Exports PULSE_SERVER (and a client configuration without autospawn) to CMD. A test that kills
# the server starts it again with scripts/pulse-start.sh and the folder of PULSE_SERVER.
set -euo pipefail
# Everything started here ends with the command, also when the runner kills this script.
[[ -n "${HALVORA_SUPERVISED:-}" ]] || exec "$(dirname "$0")/supervise.py" "$0" "$@"
dir=$(mktemp -d "${TMPDIR:-/tmp}"/halvora-pulse.XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]+"${pids[@]}"}"; do kill "$p" 2>/dev/null || true; done
  if [[ -f "$dir/pid" ]]; then kill "$(cat "$dir/pid" 2>/dev/null)" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT INT TERM

"$(dirname "$0")/pulse-start.sh" "$dir"
for sink in ci_sink ci_sink_44k; do pids+=("$(cat "$dir/warm-$sink.pid")"); done
export PULSE_SERVER="unix:$dir/native" PULSE_CLIENTCONFIG="$dir/client.conf"

set +e
"$@"
rc=$?
exit $rc
