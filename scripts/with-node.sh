#!/usr/bin/env bash
# Runs a command with the Node.js the front end needs first on the PATH (see node-env.sh).
#   with-node.sh CMD...
set -euo pipefail
# shellcheck source=node-env.sh
source "$(dirname "$0")/node-env.sh"
pick_node
if [[ -n "$NODE_BIN" ]]; then
  export PATH="$NODE_BIN:$PATH"
  # Native modules (better-sqlite3) are compiled against this node's own headers, not the
  # system's that npm's global configuration may name.
  export npm_config_nodedir="${NODE_BIN%/bin}"
fi
exec "$@"
