#!/usr/bin/env bash
# Builds what the panel needs (the panel, its playback service, the on-screen display, the
# remote-control library, the default skin and the demo disc; not the tests) and starts it;
# without a CD drive it plays the built-in demo disc.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target spindle spindle-cdd spindle-osd KvxRmt32 default_skin demo_disc
exec build/bin/spindle PLAY "$@"
