#!/usr/bin/env bash
# with-xvfb.sh with the openbox window manager.
exec "$(dirname "$0")/with-xvfb.sh" --wm "$@"
