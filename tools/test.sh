#!/usr/bin/env bash
# Builds the project with warnings as errors and runs every test; checks that every source is
# formatted; then runs the whole suite again in a sanitizer build (ASan and UBSan, build-asan/),
# each fuzz target for a bounded time, and the Debian package test. SPINDLE_TEST_QUICK=1 stops
# after the first run. Runs as an ordinary user: root (sudo) is asked for only when apt must
# install something missing, and nothing outside this tree is touched. The package test, which
# installs and removes a system package, runs only under CI or on a throwaway machine (see
# tools/package_test.sh) and otherwise says that it skipped.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/build.sh -DSPINDLE_WERROR=ON
cd build
ctest --output-on-failure --timeout 300 -j "$(nproc)"
[ "${SPINDLE_TEST_QUICK:-0}" = 1 ] && exit 0
cd ..

git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror

cmake -S . -B build-asan -G Ninja -DSPINDLE_WERROR=ON -DSPINDLE_SANITIZE=ON -DSPINDLE_BENCH=OFF \
  >/dev/null
cmake --build build-asan
(cd build-asan && ctest --output-on-failure --timeout 600 -j "$(nproc)")

bash tools/fuzz.sh "${SPINDLE_FUZZ_SECONDS:-30}"

timeout 900 bash tools/package_test.sh
