#!/usr/bin/env bash
# Measures a disc played from a CD drive -- the test drive at the kernel boundary, with libcdio
# and paranoia on top as they are -- beside the same disc as an image, through a private sound
# server's null sink, in one run. For each: the time from the PLAY request to the first sound at
# the sink's monitor, and every silence of 20 ms or more inside the audio heard. Drives: one as
# fast as it can, one streaming at the speed the service sets (4x), the same with a slow stretch
# (300 ms more per read over 2 s of disc, 10 s in), and the same with a 3.5 s spin-up.
# Goals: first sound at 4x within 3 s of the PLAY; no silence of 20 ms or more anywhere.
# Usage: bench/measure_drive.sh [build folder] [seconds of play per run, default 20]
set -euo pipefail
build="$(cd "${1:-$(dirname "$0")/../build}" && pwd)"
seconds="${2:-20}"
preload="$build/tests/test_drive/libspindle_test_drive.so"
for tool in pulseaudio parec python3; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
done
[ -x "$build/bin/spindle-cdd" ] && [ -f "$preload" ] || { echo "build $build first, tests included" >&2; exit 1; }

work="$(mktemp -d /tmp/spindle-drive-bench.XXXXXX)"
chmod 700 "$work"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
cp -a "$build/bin" "$work/prog"

mkdir -p "$work/pulse"
chmod 700 "$work/pulse"
HOME="$work/pulse" XDG_RUNTIME_DIR="$work/pulse" PULSE_RUNTIME_PATH="$work/pulse" PULSE_STATE_PATH="$work/pulse" \
  pulseaudio --daemonize=no -n --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes \
  -L "module-null-sink sink_name=spindle_bench" \
  -L "module-native-protocol-unix socket=$work/pulse/native auth-anonymous=1" >/dev/null 2>"$work/pulse.log" &
pids+=($!)
for _ in $(seq 200); do [ -S "$work/pulse/native" ] && break; sleep 0.02; done
sleep 2  # a fresh null sink is slow to take its first stream
export PULSE_SERVER="unix:$work/pulse/native"

# The disc: one audio track a little longer than a run, every frame loud and different, so that
# any silence in the recording is a gap.
python3 - "$work/disc" "$((seconds + 10))" <<'PY'
import array, sys
stem, secs = sys.argv[1], int(sys.argv[2])
sectors = secs * 75
samples = array.array("h")
for f in range(sectors * 588):
    v = 4000 + f % 20000
    samples.extend((v, -v))
open(stem + ".bin", "wb").write(samples.tobytes())
open(stem + ".cue", "w").write('FILE "disc.bin" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n')
PY

# Opens the disc, lets the recording settle (longer than the null sink's largest latency), sends
# PLAY and records for the given seconds. Prints "first-sound-ms gaps longest-gap-ms".
cat > "$work/run.py" <<'PY'
import array, os, select, socket, subprocess, sys, time
path, monitor, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
def call(sock, line):
    sock.sendall((line + "\n").encode())
    data = b""
    while not data.endswith(b"\n"):
        chunk = sock.recv(256)
        if not chunk:
            raise SystemExit("service hung up")
        data += chunk
    return data.decode().split()
s = None
for _ in range(3000):
    try:
        s = socket.socket(socket.AF_UNIX); s.connect(path); break
    except OSError:
        s = None; time.sleep(0.01)
if s is None:
    raise SystemExit("no service")
deadline = time.monotonic() + 30
while call(s, "KIND") != ["OK", "1"]:
    if time.monotonic() > deadline:
        raise SystemExit("the disc never became ready")
    time.sleep(0.1)
if call(s, "OPEN 3")[0] != "OK":
    raise SystemExit("OPEN failed")
rec = subprocess.Popen(["parec", "--device=" + monitor, "--raw", "--format=s16le", "--rate=44100",
                        "--channels=2", "--latency-msec=5"], stdout=subprocess.PIPE, bufsize=0)
fd = rec.stdout.fileno()
os.set_blocking(fd, False)
def read_some(timeout):
    r, _, _ = select.select([fd], [], [], timeout)
    return os.read(fd, 65536) if r else b""
end = time.monotonic() + 2.5
while time.monotonic() < end:
    read_some(0.05)
t0 = time.monotonic()
call(s, "PLAY")
heard, data = None, bytearray()
while time.monotonic() - t0 < seconds:
    chunk = read_some(0.1)
    if heard is None and chunk:
        frames = array.array("h"); frames.frombytes(chunk[: len(chunk) // 4 * 4])
        if any(frames):
            heard = time.monotonic()
    data += chunk
rec.kill()
call(s, "STOP")
left = array.array("h"); left.frombytes(bytes(data[: len(data) // 4 * 4]))
left = left[::2]
loud = [i for i, v in enumerate(left) if v]
gaps, longest = 0, 0
if loud:
    run = 0
    for v in left[loud[0]:loud[-1] + 1]:
        if v:
            if run >= 882:
                gaps += 1; longest = max(longest, run)
            run = 0
        else:
            run += 1
print("%s %d %.0f" % ("%.0f" % ((heard - t0) * 1000) if heard else "none", gaps, longest / 44.1))
PY

# One run: a name, "image" or "drive", then the drive's control lines.
measure() {
  local name="$1" kind="$2"
  shift 2
  local dir="$work/$name"
  mkdir -p "$dir/xdg"
  chmod 700 "$dir/xdg"
  { echo "disc $work/disc.cue"; printf '%s\n' "$@"; } > "$dir/drive.control"
  local -a env=(XDG_RUNTIME_DIR="$dir/xdg" XDG_CACHE_HOME="$dir/cache" SPINDLE_AUDIO_DEVICE=pulse
                SPINDLE_CDD_IDLE_MS=120000 SPINDLE_MUSICBRAINZ=off)
  if [ "$kind" = drive ]; then
    env+=(LD_PRELOAD="$preload" SPINDLE_TEST_DRIVE=/dev/sr7 SPINDLE_DRIVE=/dev/sr7
          SPINDLE_TEST_DRIVE_CONTROL="$dir/drive.control" SPINDLE_TEST_DRIVE_LOG="$dir/drive.log")
  else
    env+=(SPINDLE_DRIVE="$work/disc.cue")
  fi
  env "${env[@]}" "$work/prog/spindle-cdd" 2>"$dir/stderr" &
  local service=$!
  pids+=("$service")
  local result
  result=$(python3 "$work/run.py" "$dir/xdg/spindle/cdd.socket" spindle_bench.monitor "$seconds" || echo "failed")
  kill "$service" 2>/dev/null || true
  wait "$service" 2>/dev/null || true
  read -r first gaps longest <<<"$result"
  printf '  %-34s first sound %6s ms   silences of 20 ms or more: %s%s\n' "$name" "$first" "${gaps:-?}" \
    "$([ "${gaps:-0}" != 0 ] && echo " (longest ${longest} ms)")"
}

echo "The same ${seconds} s of disc from the PLAY request, through a private sound server's null sink:"
measure "image" image
measure "drive, instant" drive
measure "drive at 4x" drive stream
measure "drive at 4x, slow stretch" drive stream "slow 750 150 300"
measure "drive at 4x, 3.5 s spin-up" drive stream "spinup 3500 1000"
echo "Goals: at 4x first sound within 3000 ms; no silence of 20 ms or more."
