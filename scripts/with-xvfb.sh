#!/usr/bin/env bash
# Runs a command under a private Xvfb display (and openbox with --wm), then stops them.
#   with-xvfb.sh [--wm] [--screen WxHxD] [--monitors "xrandr setmonitor args;..."] CMD...
# Sets DISPLAY, a private HOME/XDG_* tree, and DBUS_SESSION_BUS_ADDRESS=disabled: unless a
# bus is already set, so no stray session daemons outlive the run.
set -euo pipefail
# Everything started here ends with the command, also when the runner kills this script.
[[ -n "${HALVORA_SUPERVISED:-}" ]] || exec "$(dirname "$0")/supervise.py" "$0" "$@"
wm=0
screen="1920x1080x24"
monitors=""
while [[ $# -gt 0 ]]; do
  case "$1" in
    --wm) wm=1; shift ;;
    --screen) screen="$2"; shift 2 ;;
    --monitors) monitors="$2"; shift 2 ;;
    *) break ;;
  esac
done
tmp=$(mktemp -d "${TMPDIR:-/tmp}"/halvora-x.XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]+"${pids[@]}"}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT INT TERM

# Pick a free display number.
for n in $(seq 100 400); do
  if [[ ! -e /tmp/.X${n}-lock && ! -e /tmp/.X11-unix/X${n} ]]; then
    if (set -o noclobber; echo $$ > "/tmp/.halvora-display-${n}") 2>/dev/null; then display=$n; break; fi
  fi
done
[[ -n "${display:-}" ]] || { echo "with-xvfb: no free display" >&2; exit 1; }
trap 'cleanup; rm -f /tmp/.halvora-display-${display}' EXIT INT TERM

Xvfb ":${display}" -screen 0 "$screen" -nolisten tcp -noreset >"$tmp/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=":${display}"
for _ in $(seq 1 100); do
  xdpyinfo >/dev/null 2>&1 && break
  sleep 0.05
done
if [[ -n "$monitors" ]]; then
  IFS=';' read -ra specs <<<"$monitors"
  for spec in "${specs[@]}"; do
    # shellcheck disable=SC2086
    xrandr --setmonitor $spec
  done
fi
if [[ $wm -eq 1 ]]; then
  openbox --sm-disable >"$tmp/openbox.log" 2>&1 &
  pids+=($!)
  export HALVORA_WM_PID=$!  # lets a test hold the window manager back
  for _ in $(seq 1 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.05
  done
fi
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/home/.local/share" XDG_CONFIG_HOME="$tmp/home/.config" \
  XDG_CACHE_HOME="$tmp/home/.cache" XDG_RUNTIME_DIR="$tmp/run"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export DBUS_SESSION_BUS_ADDRESS="${DBUS_SESSION_BUS_ADDRESS:-disabled:}"
set +e
"$@"
rc=$?
exit $rc
