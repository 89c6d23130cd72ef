#!/usr/bin/env bash
# Runs a command with a private D-Bus session and an unlocked gnome-keyring Secret
# Service; both end with the command. Keyring files live in a temporary folder.
#   with-keyring.sh CMD...
set -euo pipefail
# Everything started here ends with the command, also when the runner kills this script.
[[ -n "${HALVORA_SUPERVISED:-}" ]] || exec "$(dirname "$0")/supervise.py" "$0" "$@"
if [[ "${HALVORA_IN_KEYRING:-}" != 1 ]]; then
  exec env HALVORA_IN_KEYRING=1 dbus-run-session -- "$0" "$@"
fi
tmp=$(mktemp -d "${TMPDIR:-/tmp}"/halvora-keyring.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
export XDG_DATA_HOME="$tmp/data" XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$tmp/run}"
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# A non-empty password creates and unlocks the "login" collection; an empty one would
# leave the daemon waiting for a prompt that cannot be shown.
eval "$(printf %s halvora-test | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)"
eval "$(gnome-keyring-daemon --start --components=secrets 2>/dev/null)"
unset HALVORA_IN_KEYRING
export HALVORA_TEST_KEYRING=1  # tells tests a Secret Service is up
set +e
"$@"
