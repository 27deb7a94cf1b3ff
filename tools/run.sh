#!/usr/bin/env bash
# Builds the panel and starts it; without a CD drive it plays the built-in demo disc.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/build.sh
exec build/bin/spindle PLAY
