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
  minisign poppler-utils fonts-noto-core
)

# The web UI builds with the machine's Node.js and npm. Its packages need
# Node.js 20.19+ on the 20 line, 22.13+ on the 22 line, or 24 and newer
# (Debian 12's own nodejs, 18, is too old).
node_help="install Node.js 22 (22.13 or newer) with npm, for example from https://nodejs.org/en/download, put it on PATH, then run make again"
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "setup: the web UI needs Node.js with npm, and $(command -v node >/dev/null && echo "npm is missing" || echo "node is missing"): $node_help" >&2
  exit 1
fi
node_version=$(node --version)
if ! [[ $node_version =~ ^v([0-9]+)\.([0-9]+)\. ]]; then
  echo "setup: cannot read the version of $(command -v node) (\"$node_version\"): $node_help" >&2
  exit 1
fi
node_major=${BASH_REMATCH[1]} node_minor=${BASH_REMATCH[2]}
if ! (( (node_major == 20 && node_minor >= 19) || (node_major == 22 && node_minor >= 13) || node_major >= 24 )); then
  echo "setup: $(command -v node) is Node.js $node_version, but the web UI needs 20.19+, 22.13+ or 24+: $node_help" >&2
  exit 1
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  echo "setup: Debian packages present; Node.js $node_version, npm $(npm --version)"
  exit 0
fi

echo "setup: installing ${missing[*]} (apt-get, as root)"
sudo=()
if [[ $(id -u) -ne 0 ]]; then sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
echo "setup: done; Node.js $node_version, npm $(npm --version)"
