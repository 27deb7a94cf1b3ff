#!/usr/bin/env bash
# Measures how the playback service answers while its drive spins a disc up: the test drive at
# the kernel boundary with a 3.5 s spin-up, one client's OPEN waiting for it, and a second
# client asking STATUS every 100 ms meanwhile. Prints the slowest and the median of the second
# client's round trips, how many came before the OPEN's answer, and when that answer came.
# Goal: every round trip within 50 ms while the drive spins up.
# Usage: bench/measure_spin_up.sh [build folder]
set -euo pipefail
build="$(cd "${1:-$(dirname "$0")/../build}" && pwd)"
preload="$build/tests/test_drive/libspindle_test_drive.so"
command -v python3 >/dev/null || { echo "needs python3" >&2; exit 1; }
[ -x "$build/bin/spindle-cdd" ] && [ -f "$preload" ] || { echo "build $build first, tests included" >&2; exit 1; }

work="$(mktemp -d /tmp/spindle-spin-up-bench.XXXXXX)"
chmod 700 "$work"
service=""
cleanup() {
  [ -n "$service" ] && kill "$service" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cp -a "$build/bin" "$work/prog"
mkdir -m 700 "$work/xdg"

python3 - "$work/disc" <<'PY'
import array, sys
stem = sys.argv[1]
samples = array.array("h", [1000, -1000] * (75 * 20 * 588))
open(stem + ".bin", "wb").write(samples.tobytes())
open(stem + ".cue", "w").write('FILE "disc.bin" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n')
PY
printf 'disc %s\nspinup 3500 60000\n' "$work/disc.cue" > "$work/drive.control"

env XDG_RUNTIME_DIR="$work/xdg" XDG_CACHE_HOME="$work/cache" SPINDLE_AUDIO_DEVICE=null \
  SPINDLE_CDD_IDLE_MS=20000 SPINDLE_MUSICBRAINZ=off LD_PRELOAD="$preload" \
  SPINDLE_TEST_DRIVE=/dev/sr7 SPINDLE_DRIVE=/dev/sr7 SPINDLE_TEST_DRIVE_CONTROL="$work/drive.control" \
  SPINDLE_TEST_DRIVE_LOG="$work/drive.log" "$work/prog/spindle-cdd" 2>"$work/stderr" &
service=$!

python3 - "$work/xdg/spindle/cdd.socket" "$work/drive.log" <<'PY'
import os, socket, statistics, sys, time
path, log = sys.argv[1], sys.argv[2]
def connect():
    for _ in range(3000):
        try:
            s = socket.socket(socket.AF_UNIX); s.connect(path)
            f = s.makefile("r"); f.readline()  # the greeting
            return s, f
        except OSError:
            time.sleep(0.01)
    raise SystemExit("no service")
opener, opened = connect()
asker, answers = connect()
t0 = time.monotonic()
opener.sendall(b"OPEN 3\n")
deadline = t0 + 20
while not (os.path.exists(log) and "spin-up" in open(log).read()):
    if time.monotonic() > deadline:
        raise SystemExit("the open never reached the disc")
    time.sleep(0.01)
os.set_blocking(opener.fileno(), False)
trips, before, open_ms = [], 0, None
while time.monotonic() - t0 < 6:
    start = time.monotonic()
    asker.sendall(b"STATUS\n")
    answers.readline()
    trips.append((time.monotonic() - start) * 1000)
    if open_ms is None:
        try:
            if opener.recv(4096):
                open_ms = (time.monotonic() - t0) * 1000
        except BlockingIOError:
            before += 1
    time.sleep(0.1)
print("  STATUS round trips while spinning up: slowest %.1f ms, median %.1f ms, %d before the OPEN's answer"
      % (max(trips), statistics.median(trips), before))
print("  the OPEN answered after %s ms" % ("%.0f" % open_ms if open_ms else "more than 6000"))
PY
echo "Goal: every round trip within 50 ms while the drive spins up."
