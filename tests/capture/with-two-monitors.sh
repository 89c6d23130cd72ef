#!/usr/bin/env bash
# Runs a command on a 3840x1080 Xvfb screen split into two RandR monitors, the right one primary.
exec "$(dirname "$0")/../../scripts/with-xvfb.sh" --screen 3840x1080x24 \
  --monitors "LEFT 1920/508x1080/286+0+0 screen;*RIGHT 1920/508x1080/286+1920+0 none" "$@"
