#!/usr/bin/env bash
# Installs what is missing, builds Albarra and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_BUILD_TESTS=OFF
exec build/release/downloader/albarra
