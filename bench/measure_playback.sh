#!/usr/bin/env bash
# Measures the panel and the playback service on the demo disc through a private sound server's
# null sink (paced like a sound card), the panel on a private Xvfb when there is one, all in one
# run:
#   - first sound at the sink's monitor (parec) after a cold `spindle PLAY` ("Use AUTOSHOW" 0, no
#     service running; five runs), after the PLAY request a click sends to the service, and
#     (on Xvfb, with xdotool) after a real click on the panel's Play button, beside aplay
#     through the same device;
#   - wake-ups per second and CPU of each process, idle (panel open, disc stopped) and playing;
#   - peak memory, and the threads of the idle panel and service with what each waits on;
#   - the service's own figures: PlayCDAudio to the first frame written, a seek to its target;
#   - the sound streams one PLAY and one STOP make at the sound server.
# Goals: idle, both together at most 5 wake-ups a second and 0.03 s CPU per 30 s; playing at
# most 40 a second and 0.1 s per 30 s; first sound cold at most aplay's + 50 ms, after a click at
# most aplay's + 30 ms; < 50 ms to the first frame written and for a seek.
# Usage: bench/measure_playback.sh [build folder] [seconds per window, default 30]
set -euo pipefail
build="$(cd "${1:-$(dirname "$0")/../build}" && pwd)"
seconds="${2:-30}"
for tool in pulseaudio parec aplay python3; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
done
[ -x "$build/bin/spindle-cdd" ] && [ -f "$build/bin/demo/demo.cue" ] || { echo "build $build first" >&2; exit 1; }

work="$(mktemp -d /tmp/spindle-bench.XXXXXX)"
chmod 700 "$work"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  [ -n "${service:-}" ] && kill "$service" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A copy of the program folder: the panel writes its settings file where it runs.
cp -a "$build/bin" "$work/prog"
bin="$work/prog"
printf '[System]\r\nUse AUTOSHOW=0\r\n' > "$bin/spindle.INI"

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
# The service answers the measuring requests (FIRSTWRITE, FRAMES) only when asked to.
export SPINDLE_DEBUG_VERBS=1
# Title lookups only where the caller asks for them (bench/measure_titles.sh points them at a
# local stand-in); the benchmark never asks the public web service.
export SPINDLE_MUSICBRAINZ="${SPINDLE_MUSICBRAINZ:-off}"
# The panel on a real X server of its own when Xvfb is there (as on a desktop: the window
# system's plugin, fonts and connection are part of a cold start), else, or when the caller sets
# QT_QPA_PLATFORM=offscreen, on Qt's offscreen platform.
if [ "${QT_QPA_PLATFORM:-}" != offscreen ] && command -v Xvfb >/dev/null; then
  Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$work/display" >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
  [ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$(head -1 "$work/display")"
  unset QT_QPA_PLATFORM WAYLAND_DISPLAY
  window_system="Xvfb $DISPLAY"
else
  export QT_QPA_PLATFORM=offscreen
  window_system="Qt's offscreen platform"
fi
socket="$XDG_RUNTIME_DIR/spindle/cdd.socket"
monitor=spindle_bench.monitor

# A tiny client of the service's line protocol.
cat > "$work/probe.py" <<'PY'
import socket, struct, sys, time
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
            s = socket.socket(socket.AF_UNIX); s.connect(path)
        except OSError:
            time.sleep(0.005)
            continue
        greeting = b""
        while not greeting.endswith(b"\n"):   # "HELLO version", before anything else
            chunk = s.recv(1)
            if not chunk:
                raise SystemExit("service hung up")
            greeting += chunk
        if not greeting.startswith(b"HELLO "):
            raise SystemExit("no greeting: %r" % greeting)
        return s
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
elif mode == "play":
    call(s, "PLAY")
elif mode == "stop":   # stopped at the disc's start, as a panel leaves it
    call(s, "STOP"); call(s, "SEEK 0")
elif mode == "status":
    print(call(s, "STATUS")[0])
elif mode == "pid":
    print(struct.unpack("3i", s.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, 12))[0])
elif mode == "quit":   # ends the service and waits until it has gone
    s.sendall(b"QUIT\n")
    while s.recv(256):
        pass
PY

# Times from an action to the first sound at the sink's monitor. The recording runs first and
# settles; then the action: a command started ("run CMD...") or a PLAY request ("request SOCKET").
# With nobody recording, the null sink renders up to its largest latency (2 s) of silence ahead,
# and once a recorder asks for a short latency it can take back only that much: whatever is
# heard next lands behind what is left of that silence. So the recording settles for longer than
# the sink's largest latency, or a run reads anything from nothing to a second late, aplay too.
cat > "$work/listen.py" <<'PY'
import array, os, select, socket, subprocess, sys, time
monitor, mode, rest = sys.argv[1], sys.argv[2], sys.argv[3:]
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
pid = 0
if mode == "request":
    s = socket.socket(socket.AF_UNIX); s.connect(rest[0]); s.sendall(b"PLAY\n"); s.recv(64)
else:
    pid = subprocess.Popen(rest, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).pid
heard = None
while heard is None and time.monotonic() - t0 < 10:
    data = read_some(0.1)
    samples = array.array("h")
    samples.frombytes(data[: len(data) // 2 * 2])
    if samples and max(map(abs, samples)) > 256:
        heard = time.monotonic()
rec.kill()
print(pid, "%.1f" % ((heard - t0) * 1000) if heard else "none")
PY

# A second of tone for aplay, loud from its first sample, and the demo disc's own quiet lead-in.
python3 - "$work/tone.wav" "$bin/demo/demo.bin" > "$work/leadin.txt" <<'PY'
import array, math, sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(44100)
    frames = array.array("h")
    for i in range(44100):
        v = int(12000 * math.sin(2 * math.pi * 440 * i / 44100)) or 12000
        frames.extend((v, v))
    w.writeframes(frames.tobytes())
samples = array.array("h")
samples.frombytes(open(sys.argv[2], "rb").read(44100 * 4))
first = next((i for i, s in enumerate(samples) if abs(s) > 256), 0)
print("%.1f" % (first / 2 / 44.1))
PY
leadin=$(cat "$work/leadin.txt")

cpu_seconds() { awk -v hz="$(getconf CLK_TCK)" '{print ($14 + $15) / hz}' "/proc/$1/stat"; }
peak_kib() { awk '/VmHWM/ {print $2}' "/proc/$1/status"; }
# Voluntary context switches of every thread: each is the thread going to sleep and waking
# again (preemption on a busy machine is not counted).
switches() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches/ {n += $2} END {print n + 0}'; }
threads() {
  for t in /proc/"$1"/task/*; do
    printf '    %-16s waits in %s\n' "$(cat "$t/comm")" "$(cat "$t/wchan" 2>/dev/null || echo '?')"
  done
}
# Runs a window of $seconds and prints "cpu wakeups-per-second" for each pid given.
window() {
  local -a c0 w0
  local i=0
  for p in "$@"; do c0[i]=$(cpu_seconds "$p"); w0[i]=$(switches "$p"); i=$((i + 1)); done
  sleep "$seconds"
  i=0
  for p in "$@"; do
    awk -v a="${c0[i]}" -v b="$(cpu_seconds "$p")" -v x="${w0[i]}" -v y="$(switches "$p")" -v s="$seconds" \
      'BEGIN {printf "%.3f %.1f\n", b - a, (y - x) / s}'
    i=$((i + 1))
  done
}
# A session bus of the run's own, ended with it, for the panel's media-player interface.
if command -v dbus-daemon >/dev/null; then
  dbus-daemon --session --fork --print-address=3 --print-pid=4 3>"$work/bus.address" 4>"$work/bus.pid"
  pids+=("$(cat "$work/bus.pid")")
  DBUS_SESSION_BUS_ADDRESS="$(cat "$work/bus.address")"
  export DBUS_SESSION_BUS_ADDRESS
fi

# aplay first, on the same device, with nothing else playing; once unmeasured, as the sink's
# very first stream is slow to start whoever plays it.
python3 "$work/listen.py" "$monitor" run aplay -q -D "$SPINDLE_AUDIO_DEVICE" "$work/tone.wav" >/dev/null
sleep 1.5
aplay_runs=()
for _ in 1 2 3; do
  read -r _ ms < <(python3 "$work/listen.py" "$monitor" run aplay -q -D "$SPINDLE_AUDIO_DEVICE" "$work/tone.wav")
  aplay_runs+=("$ms")
  sleep 1.5
done

# Cold starts: no service runs; the panel starts it and plays. Between runs the panel closes
# and the service ends; the last run's panel and service stay for what follows.
cd "$bin"
cold_runs=()
for run in 1 2 3 4 5; do
  read -r launcher ms < <(python3 "$work/listen.py" "$monitor" run ./spindle PLAY)
  cold_runs+=("$ms")
  pids+=("$launcher")
  sleep 2
  [ "$run" = 5 ] && break
  ./spindle CLOSE
  python3 "$work/probe.py" quit "$socket"
  sleep 1
done
panel=""
for p in $(pgrep -x spindle); do [ "$(readlink "/proc/$p/cwd")" = "$bin" ] && panel=$p; done
[ -n "$panel" ] || { echo "the panel did not come up" >&2; exit 1; }
pids+=("$panel")
service=$(python3 "$work/probe.py" pid "$socket")

read -r play_panel_cpu play_panel_wake play_svc_cpu play_svc_wake < <(window "$panel" "$service" | tr '\n' ' '; echo)

python3 "$work/probe.py" stop "$socket"
sleep 3  # the panel's clock sees the stop and ends
read -r idle_panel_cpu idle_panel_wake idle_svc_cpu idle_svc_wake < <(window "$panel" "$service" | tr '\n' ' '; echo)
panel_threads=$(threads "$panel")
service_threads=$(threads "$service")

# A click's own path: the PLAY request the panel sends on a click, straight to the service, with
# the disc open and stopped (a running panel takes no PLAY word from a second start).
# Three times: an action that starts play (listen.py's arguments), timed, then a stop at the
# disc's start. Prints the three times.
three_plays() {
  for _ in 1 2 3; do
    read -r _ ms < <(python3 "$work/listen.py" "$monitor" "$@")
    echo "$ms"
    sleep 1
    python3 "$work/probe.py" stop "$socket"
    sleep 1.5
  done
}
mapfile -t click_runs < <(three_plays request "$socket")
# And a real click on the panel's Play button, on a real X server.
real_click_runs=()
if [ -n "${DISPLAY:-}" ] && command -v xdotool >/dev/null; then
  panel_window=$(xdotool search --name '^Quorva Spindle$' | head -1)
  # The Play button's centre, in the skin's pixels scaled to the (stretched) window.
  read -r play_x play_y < <(python3 - "$bin/Spindle.BRC" \
    $(xdotool getwindowgeometry "$panel_window" | sed -n 's/^ *Geometry: \([0-9]*\)x\([0-9]*\)/\1 \2/p') <<'PY'
import configparser, os, struct, sys
skin = configparser.ConfigParser(strict=False, interpolation=None)
skin.read(sys.argv[1], encoding="latin-1")
folder = os.path.join(os.path.dirname(sys.argv[1]), skin["System"].get("SubDirectory", ""))
def size(name):
    with open(os.path.join(folder, name), "rb") as f:
        w, h = struct.unpack("<ii", f.read(26)[18:26])
    return w, abs(h)
button = next(skin[s] for s in skin.sections()
              if s.startswith("Button") and skin[s].get("Command") == "PLAY/PAUSE")
width, height = size(button["Bitmap"])
skin_w, skin_h = size(skin["Main"]["Background"])
fx, fy = int(sys.argv[2]) / skin_w, int(sys.argv[3]) / skin_h
x = int(button["X"]) + width // int(button.get("States", "1")) // 2
y = int(button["Y"]) + height // 2
print(int(x * fx), int(y * fy))
PY
  )
  mapfile -t real_click_runs < <(three_plays run \
    xdotool mousemove --window "$panel_window" "$play_x" "$play_y" click 1)
fi
for _ in 1 2 3; do
  read -r _ ms < <(python3 "$work/listen.py" "$monitor" run aplay -q -D "$SPINDLE_AUDIO_DEVICE" "$work/tone.wav")
  aplay_runs+=("$ms")
  sleep 1.5
done
python3 "$work/probe.py" latency "$socket" > "$work/latency.txt"
# Sound streams made by one PLAY and by the STOP after it, as the sound server announces them.
pactl subscribe > "$work/streams.txt" 2>/dev/null &
pids+=($!)
sleep 0.5
new_streams() { grep -c "'new' on sink-input" "$work/streams.txt" || true; }
python3 "$work/probe.py" play "$socket"
sleep 1
play_streams=$(new_streams)
python3 "$work/probe.py" stop "$socket"
sleep 1
stop_streams=$(( $(new_streams) - play_streams ))
panel_peak=$(peak_kib "$panel")
svc_peak=$(peak_kib "$service")
cd - >/dev/null

median() { printf '%s\n' "$@" | grep -v none | sort -n | awk '{v[NR] = $1} END {if (NR) print v[int((NR + 1) / 2)]; else print "none"}'; }
aplay_ms=$(median "${aplay_runs[@]}")
click_ms=$(median "${click_runs[@]}")
cold_ms=$(median "${cold_runs[@]}")
less_leadin() { awk -v a="$1" -v l="$leadin" 'BEGIN {if (a == "none") print "none"; else printf "%.1f", a - l}'; }
cold=$(less_leadin "$cold_ms")
click=$(less_leadin "$click_ms")
echo "Demo disc through a private sound server's null sink, the panel on $window_system; windows of $seconds s."
echo "First sound at the sink's monitor (the disc's own ${leadin} ms of quiet lead-in taken off):"
echo "  aplay, same device:                    $aplay_ms ms (median of ${aplay_runs[*]})"
awk -v c="$cold" -v a="$aplay_ms" -v r="${cold_runs[*]}" 'BEGIN {printf "  cold spindle PLAY (AUTOSHOW 0):        %s ms  (aplay %+.1f ms; goal at most +50; median of %s)\n", c, c - a, r}'
awk -v c="$click" -v a="$aplay_ms" -v r="${click_runs[*]}" 'BEGIN {printf "  PLAY request to the service (a click): %s ms  (aplay %+.1f ms; goal at most +30; median of %s)\n", c, c - a, r}'
if [ ${#real_click_runs[@]} -gt 0 ]; then
  real_click=$(less_leadin "$(median "${real_click_runs[@]}")")
  awk -v c="$real_click" -v a="$aplay_ms" -v r="${real_click_runs[*]}" 'BEGIN {printf "  click on Play (xdotool, from its start): %s ms  (aplay %+.1f ms; goal at most +30; median of %s)\n", c, c - a, r}'
fi
echo "Wake-ups per second and CPU per $seconds s:"
printf '  idle:    panel %5.1f/s %.3f s   service %5.1f/s %.3f s\n' "$idle_panel_wake" "$idle_panel_cpu" "$idle_svc_wake" "$idle_svc_cpu"
awk -v a="$idle_panel_wake" -v b="$idle_svc_wake" -v c="$idle_panel_cpu" -v d="$idle_svc_cpu" \
  'BEGIN {printf "           together %.1f/s (goal at most 5), %.3f s (goal at most 0.03)\n", a + b, c + d}'
printf '  playing: panel %5.1f/s %.3f s   service %5.1f/s %.3f s\n' "$play_panel_wake" "$play_panel_cpu" "$play_svc_wake" "$play_svc_cpu"
awk -v a="$play_panel_wake" -v b="$play_svc_wake" -v c="$play_panel_cpu" -v d="$play_svc_cpu" \
  'BEGIN {printf "           together %.1f/s (goal at most 40), %.3f s (goal at most 0.1)\n", a + b, c + d}'
awk -v p="$panel_peak" -v s="$svc_peak" 'BEGIN {printf "Peak resident memory: panel %.1f MiB, service %.1f MiB\n", p / 1024, s / 1024}'
echo "Threads of the idle panel:"
echo "$panel_threads"
echo "Threads of the idle service:"
echo "$service_threads"
echo "Sound streams: a PLAY made $play_streams (goal 1), the STOP after it $stop_streams (goal 0)"
awk '/^first/ {printf "PlayCDAudio to first frame written: %.1f ms (goal < 50)\n", $2}' "$work/latency.txt"
awk '/^seek/ {printf "Seek to %d ms: first frame at the target after %.1f ms (goal < 50)\n", $2, $3}' "$work/latency.txt"
