#!/usr/bin/env bash
# Runs a command with its own empty HOME and XDG folders, removed afterwards, so a test
# never reads or writes the data of the account that runs it.
#   with-home.sh CMD...
set -euo pipefail
home=$(mktemp -d "${TMPDIR:-/tmp}"/halvora-home.XXXXXX)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
  XDG_CACHE_HOME="$home/.cache" XDG_STATE_HOME="$home/.local/state" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
set +e
"$@"
