#!/usr/bin/env bash
# Installs the Debian packages the project builds and tests with, when they are
# missing, and says what it installs. Safe to run again: it does nothing once
# everything is there.
set -euo pipefail

packages=(
  g++ cmake ninja-build make pkg-config
  libboost-dev zlib1g-dev nlohmann-json3-dev libsqlite3-dev libsodium-dev libssl-dev
  libzxcvbn-dev libspdlog-dev libfmt-dev libhowardhinnant-date-dev
  libcurl4-openssl-dev libgtest-dev
  python3 sqlite3 wrk
  clang-19 libclang-rt-19-dev
  chromium
  libgtk-3-dev libwebkit2gtk-4.1-dev librsvg2-common xvfb xauth
)

# The web UI builds with the machine's Node.js (20.19 or newer) and npm.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "setup: Node.js 20.19+ with npm is needed for the web UI (web/)" >&2
  exit 1
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "setup: installing ${missing[*]}"
sudo=()
if [[ $(id -u) -ne 0 ]]; then sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
echo "setup: done"
