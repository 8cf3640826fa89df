#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need,
# skipping those already installed.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang pkg-config
  qt6-base-dev libcurl4-openssl-dev duktape-dev
  libpng-dev libjpeg-dev zlib1g-dev
  libgtest-dev libgmock-dev
  libcpp-httplib-dev libssl-dev openssl nlohmann-json3-dev
  libsqlite3-dev libgsf-1-dev
  fonts-noto-cjk xvfb xauth
  chromium libnss3-tools clang-format
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
