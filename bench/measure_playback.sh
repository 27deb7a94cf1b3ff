#!/usr/bin/env bash
# Plays the demo disc for 60 s through a paced output (a private sound server's null sink) and
# prints the CPU seconds and peak memory of the panel and the playback service, the time from
# PlayCDAudio to the first frame written, and from a seek to the first frame at its target.
# Goals: < 0.3 s CPU per minute for both together, < 50 ms to the first frame, < 50 ms a seek.
# Usage: bench/measure_playback.sh [build folder] [seconds]
set -euo pipefail
build="$(cd "${1:-$(dirname "$0")/../build}" && pwd)"
seconds="${2:-60}"
bin="$build/bin"
[ -x "$bin/spindle-cdd" ] && [ -f "$bin/demo/demo.cue" ] || { echo "build $build first" >&2; exit 1; }

work="$(mktemp -d /tmp/spindle-bench.XXXXXX)"
chmod 700 "$work"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  [ -n "${service:-}" ] && kill "$service" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The sound server, alone in its folder.
mkdir -p "$work/pulse" "$work/xdg"
chmod 700 "$work/pulse" "$work/xdg"
HOME="$work/pulse" XDG_RUNTIME_DIR="$work/pulse" PULSE_RUNTIME_PATH="$work/pulse" PULSE_STATE_PATH="$work/pulse" \
  pulseaudio --daemonize=no -n --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes \
  -L "module-null-sink sink_name=spindle_bench" \
  -L "module-native-protocol-unix socket=$work/pulse/native auth-anonymous=1" >/dev/null 2>"$work/pulse.log" &
pids+=($!)
for _ in $(seq 200); do [ -S "$work/pulse/native" ] && break; sleep 0.02; done
sleep 2  # a fresh null sink is slow to take its first stream

export PULSE_SERVER="unix:$work/pulse/native"
export XDG_RUNTIME_DIR="$work/xdg"
export SPINDLE_DRIVE="$bin/demo/demo.cue"
export SPINDLE_AUDIO_DEVICE=pulse
export SPINDLE_CDD_IDLE_MS=2000
socket="$XDG_RUNTIME_DIR/spindle/cdd.socket"

# A tiny client of the service's line protocol.
cat > "$work/probe.py" <<'PY'
import os, socket, sys, time
def call(sock, line):
    sock.sendall((line + "\n").encode())
    data = b""
    while not data.endswith(b"\n"):
        chunk = sock.recv(256)
        if not chunk:
            raise SystemExit("service hung up")
        data += chunk
    words = data.decode().split()
    if words[0] != "OK":
        raise SystemExit(line + " failed")
    return words[1:]
def connect(path):
    for _ in range(400):
        try:
            s = socket.socket(socket.AF_UNIX); s.connect(path); return s
        except OSError:
            time.sleep(0.005)
    raise SystemExit("no service")
def first_write_after(sock, t0):
    while True:
        us = int(call(sock, "FIRSTWRITE")[0])
        if us and us / 1e6 >= t0:
            return (us / 1e6 - t0) * 1000
        time.sleep(0.0005)
mode, path = sys.argv[1], sys.argv[2]
s = connect(path)
if mode == "latency":
    call(s, "OPEN 3"); call(s, "STOP"); call(s, "SEEK 0")
    t0 = time.monotonic(); call(s, "PLAY")
    print("first %.1f" % first_write_after(s, t0))
    time.sleep(1.0)
    for target in (5000, 30000, 61000, 12345, 80000):
        t0 = time.monotonic(); call(s, "SEEK %d" % target)
        ms = first_write_after(s, t0)
        pos = int(call(s, "FRAMES")[0])
        print("seek %d %.1f %d" % (target, ms, pos))
        time.sleep(0.5)
    call(s, "STOP")
elif mode == "play":   # stands in for a panel: opens, plays, reads the clock every second
    call(s, "OPEN 3"); call(s, "SEEK 0"); call(s, "PLAY")
    for _ in range(int(sys.argv[3])):
        time.sleep(1.0)
        call(s, "TPOS"); call(s, "CURTRACK"); call(s, "STATUS")
    call(s, "STOP")
elif mode == "status":
    print(call(s, "STATUS")[0])
PY

cpu_seconds() { awk -v hz="$(getconf CLK_TCK)" '{print ($14 + $15) / hz}' "/proc/$1/stat"; }
peak_kib() { awk '/VmHWM/ {print $2}' "/proc/$1/status"; }
service_pid() { python3 - "$socket" <<'PY'
import socket, struct, sys
s = socket.socket(socket.AF_UNIX); s.connect(sys.argv[1])
pid, _, _ = struct.unpack("3i", s.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, 12))
print(pid)
PY
}

"$bin/spindle-cdd" & service=$!
python3 "$work/probe.py" latency "$socket" > "$work/latency.txt"

# 60 s of play: the real panel when it comes up and plays, else the protocol client above.
panel=""
if [ -x "$bin/spindle" ]; then
  (cd "$bin" && QT_QPA_PLATFORM=offscreen exec ./spindle PLAY) >/dev/null 2>&1 &
  panel=$!
  pids+=($panel)
  sleep 3
  if ! kill -0 "$panel" 2>/dev/null || [ "$(python3 "$work/probe.py" status "$socket")" != 2 ]; then
    kill "$panel" 2>/dev/null || true
    panel=""
  fi
fi
svc_cpu0=$(cpu_seconds "$service")
if [ -n "$panel" ]; then
  client_name="panel (build/bin/spindle PLAY)"
  panel_cpu0=$(cpu_seconds "$panel")
  sleep "$seconds"
  panel_cpu=$(awk -v a="$panel_cpu0" -v b="$(cpu_seconds "$panel")" 'BEGIN {print b - a}')
  panel_peak=$(peak_kib "$panel")
else
  client_name="protocol client standing in for the panel (the panel did not play)"
  python3 "$work/probe.py" play "$socket" "$seconds" &
  client=$!
  panel_cpu0=$(cpu_seconds "$client")
  sleep "$((seconds - 1))"
  panel_cpu=$(awk -v a="$panel_cpu0" -v b="$(cpu_seconds "$client")" 'BEGIN {print b - a}')
  panel_peak=$(peak_kib "$client")
  wait "$client"
fi
svc_cpu=$(awk -v a="$svc_cpu0" -v b="$(cpu_seconds "$service")" 'BEGIN {print b - a}')
svc_peak=$(peak_kib "$service")

echo "Played the demo disc for $seconds s through a null sink (paced)."
echo "  service spindle-cdd:  CPU $svc_cpu s, peak resident $((svc_peak / 1024)) MiB"
echo "  $client_name:  CPU $panel_cpu s, peak resident $((panel_peak / 1024)) MiB"
awk -v a="$svc_cpu" -v b="$panel_cpu" -v s="$seconds" 'BEGIN {printf "  together: %.3f s CPU per minute of audio (goal < 0.3)\n", (a + b) * 60 / s}'
awk '/^first/ {printf "  PlayCDAudio to first frame written: %.1f ms (goal < 50)\n", $2}' "$work/latency.txt"
awk '/^seek/ {printf "  seek to %d ms: first frame at the target after %.1f ms (goal < 50)\n", $2, $3}' "$work/latency.txt"
