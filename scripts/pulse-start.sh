#!/usr/bin/env bash
# Starts the private PulseAudio server of scripts/with-pulse.sh in DIR (socket DIR/native), with
# its sinks, source and warm monitors; ends once clients can reach it. A test that killed the
# server brings it back with this, in the folder of PULSE_SERVER.
#   pulse-start.sh DIR
set -euo pipefail
dir=$1
mkdir -p "$dir/home"
printf 'autospawn = no\n' >"$dir/client.conf"
# -n skips default.pa: no hardware probing and no suspend-on-idle.
HOME="$dir/home" PULSE_RUNTIME_PATH="$dir" pulseaudio -n --daemonize=yes --exit-idle-time=-1 --use-pid-file=yes \
  --system=false --log-target="file:$dir/log" \
  --load="module-native-protocol-unix socket=$dir/native auth-anonymous=1" \
  --load="module-null-sink sink_name=ci_sink rate=48000 channels=2 sink_properties=device.description=CI-Sink" \
  --load="module-null-sink sink_name=ci_sink_44k rate=44100 channels=2 sink_properties=device.description=CI-Sink-44k" \
  --load="module-null-source source_name=ci_mic rate=48000 channels=1 description=CI-Mic" \
  2>"$dir/start.log" || { cat "$dir/start.log" "$dir/log" >&2 2>/dev/null; echo "pulse-start: server did not start" >&2; exit 1; }

export PULSE_SERVER="unix:$dir/native" PULSE_CLIENTCONFIG="$dir/client.conf"
for _ in $(seq 1 100); do
  pactl info >/dev/null 2>&1 && break
  sleep 0.05
done
pactl info >/dev/null || { echo "pulse-start: server not reachable" >&2; exit 1; }
pactl set-default-sink ci_sink
pactl set-default-source ci_mic

# A recorder keeps each sink's monitor warm, so the first capture read does not wait for a 2 s
# block; each ends with the server (its connection goes).
for sink in ci_sink ci_sink_44k; do
  parec --latency-msec=20 -d "$sink.monitor" >/dev/null 2>&1 </dev/null &
  echo $! >"$dir/warm-$sink.pid"
done
