#!/usr/bin/env bash
# Runs a command against a private PulseAudio server, then stops the server.
#   with-pulse.sh CMD...
# The server has two null sinks, "ci_sink" (48000 Hz, the default) and "ci_sink_44k"
# (44100 Hz), and a null source "ci_mic" (the default input). A recorder keeps each
# sink's monitor warm, so the first capture read does not wait for a 2 s block.
# Exports PULSE_SERVER (and a client configuration without autospawn) to CMD.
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

mkdir -p "$dir/home"
printf 'autospawn = no\n' >"$dir/client.conf"
# -n skips default.pa: no hardware probing and no suspend-on-idle.
HOME="$dir/home" PULSE_RUNTIME_PATH="$dir" pulseaudio -n --daemonize=yes --exit-idle-time=-1 --use-pid-file=yes \
  --system=false --log-target="file:$dir/log" \
  --load="module-native-protocol-unix socket=$dir/native auth-anonymous=1" \
  --load="module-null-sink sink_name=ci_sink rate=48000 channels=2 sink_properties=device.description=CI-Sink" \
  --load="module-null-sink sink_name=ci_sink_44k rate=44100 channels=2 sink_properties=device.description=CI-Sink-44k" \
  --load="module-null-source source_name=ci_mic rate=48000 channels=1 description=CI-Mic" \
  2>"$dir/start.log" || { cat "$dir/start.log" "$dir/log" >&2 2>/dev/null; echo "with-pulse: server did not start" >&2; exit 1; }

export PULSE_SERVER="unix:$dir/native" PULSE_CLIENTCONFIG="$dir/client.conf"
for _ in $(seq 1 100); do
  pactl info >/dev/null 2>&1 && break
  sleep 0.05
done
pactl info >/dev/null || { echo "with-pulse: server not reachable" >&2; exit 1; }
pactl set-default-sink ci_sink
pactl set-default-source ci_mic

for sink in ci_sink ci_sink_44k; do
  parec --latency-msec=20 -d "$sink.monitor" >/dev/null 2>&1 &
  pids+=($!)
done

set +e
"$@"
rc=$?
exit $rc
