#!/usr/bin/env bash
# Installs what is missing, checks the format, then builds and runs every test: a plain build,
# an AddressSanitizer + UndefinedBehaviorSanitizer build, a ThreadSanitizer
# build of the thread suites, and a bounded run of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

echo "== format"
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror
echo "format: ok"

echo "== plain build"
scripts/build.sh build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo
ctest --test-dir build/test --output-on-failure -j "$jobs"

echo "== address + undefined sanitizers"
scripts/build.sh build/asan -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=address,undefined
ctest --test-dir build/asan --output-on-failure -j "$jobs"

echo "== thread sanitizer (thread suites)"
scripts/build.sh build/tsan -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=thread
ctest --test-dir build/tsan --output-on-failure -j "$jobs" -L tsan --no-tests=ignore

echo "== fuzz targets"
BUILD_TARGET=fuzz_targets scripts/build.sh build/fuzz -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DQV_BUILD_TESTS=OFF -DQV_BUILD_FUZZ=ON
scripts/fuzz.sh build/fuzz "${QV_FUZZ_SECONDS:-60}"
