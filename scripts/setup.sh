#!/usr/bin/env bash
# Installs what building and testing tessctl needs on a Debian machine (run as root).
# Only missing packages are installed; nothing is downloaded at build time.
set -euo pipefail

DEBIAN_PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libgrpc++-dev libgrpc-dev protobuf-compiler libprotobuf-dev
  libcurl4-openssl-dev nlohmann-json3-dev libyaml-cpp-dev libre2-dev libfmt-dev
  libcpp-httplib-dev libssl-dev zlib1g-dev libgtest-dev libgmock-dev libbenchmark-dev
  python3 python3-grpcio python3-protobuf
  hyperfine tmux bash-completion zsh fish expect
)
# A machine may carry Node.js from elsewhere with npm bundled: then Debian's is not needed.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  DEBIAN_PACKAGES+=(nodejs npm)
fi

missing=()
for p in "${DEBIAN_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Test peers from npm live in the build tree's own folder, never globally.
here=$(cd "$(dirname "$0")/.." && pwd)
if [ -f "$here/tests/peers/package.json" ] && [ ! -d "$here/tests/peers/node_modules" ]; then
  (cd "$here/tests/peers" && npm ci --no-audit --no-fund --silent 2>/dev/null || npm install --no-audit --no-fund --silent)
fi
