#!/usr/bin/env bash
# Runs a command with the Node.js the front end needs first on the PATH (see node-env.sh).
#   with-node.sh CMD...
set -euo pipefail
# shellcheck source=node-env.sh
source "$(dirname "$0")/node-env.sh"
pick_node
[[ -z "$NODE_BIN" ]] || export PATH="$NODE_BIN:$PATH"
exec "$@"
