#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12. Safe to run again:
# it asks apt only for packages that are missing and runs npm ci only when the
# lock file changed.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"

packages=(
  build-essential cmake ninja-build pkg-config git lld
  libwebkit2gtk-4.1-dev libgtk-3-dev webkit2gtk-driver fonts-noto-color-emoji
  libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcb1-dev libxcb-shm0-dev libxcb-randr0-dev libssl-dev
  libpulse-dev libsqlite3-dev sqlite3 libcurl4-openssl-dev libisal-dev
  nlohmann-json3-dev rapidjson-dev libspdlog-dev libfmt-dev libasio-dev libpng-dev libbrotli-dev zlib1g-dev
  libsecret-1-dev libsodium-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  nodejs npm
  xvfb xauth openbox xcompmgr xdotool x11-xserver-utils x11-utils imagemagick wmctrl
  pulseaudio pulseaudio-utils espeak-ng sox gstreamer1.0-pulseaudio gstreamer1.0-plugins-good
  gnome-keyring libsecret-tools dbus
  chromium python3 python3-cryptography procps
  curl
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# node and npm may come from outside Debian; do not replace a working install (an old one
# is kept too: see node-env.sh).
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do [[ "$p" == nodejs || "$p" == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi

if ((${#missing[@]})); then
  echo "install-deps: installing ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The front end needs the Node.js of its "engines"; an older system one is kept and the
# project's own copy (tools/node) is installed beside it.
# shellcheck source=node-env.sh
halvora_root="$here"
source "$here/scripts/node-env.sh"
pick_node
where="the system's"
[[ -z "$NODE_BIN" ]] || where="the project's own, in tools/node"
echo "install-deps: Node.js $(PATH="${NODE_BIN:+$NODE_BIN:}$PATH" node --version) ($where)"

if [[ -f "$here/frontend/package-lock.json" ]]; then
  # The packages are installed again when the lock file or the Node.js they were built for
  # changed: a native module only loads in the Node.js it was compiled for.
  stamp="$here/frontend/node_modules/.lock-stamp"
  want="$(cat "$here/frontend/package-lock.json"; echo "node $("$here/scripts/with-node.sh" node --version)")"
  if [[ ! -f "$stamp" ]] || [[ "$(cat "$stamp")" != "$want" ]]; then
    (cd "$here/frontend" && "$here/scripts/with-node.sh" npm ci --no-audit --no-fund)
    printf '%s\n' "$want" >"$stamp"
  fi
fi
