#!/usr/bin/env bash
# Installs what the project needs, then configures and builds it into build/ (program in build/bin).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake -S . -B build -G Ninja "$@" >/dev/null
cmake --build build
