#!/usr/bin/env bash
# Measures a disc played from a CD drive -- the test drive at the kernel boundary, with libcdio
# and paranoia on top as they are -- beside the same disc as an image, through a private sound
# server's null sink, in one run, and the same drive played by a peer, Audacious's CD plugin, with
# the same disc and drive settings (4x, no disc-title look-ups), where it is installed.
#
# For each program and drive:
#   - first sound: from the play request to the first sound at the sink's monitor, and at 4x from
#     the program's start with the disc in the drive (the service started, the disc opened and
#     played at once; the peer started with the disc's address);
#   - silences of 20 ms or more inside the audio heard: a drive as fast as it can, one streaming at
#     4x, the same with a slow stretch (300 ms more per read over 2 s of disc, 10 s in), the same
#     with a 3.5 s spin-up;
#   - music lost around 38 unreadable sectors (10 s in): every frame of the disc carries its own
#     number, so the frames never heard are counted, and whether they are just the 38 x 588 frames
#     that cannot be read; frames of silence put in their place are counted too;
#   - the tray opened by the drive's button while playing: from then until the last read of the
#     drive, and until the sound stops;
#   - the drive's calls per second while the program holds the disc, stopped, over 10 s from 1 s
#     after the stop and over the last 5 s of those (the test drive's log), opens and status
#     queries alike.
# Goals for the service: first sound at 4x within 3 s of the PLAY; no silence of 20 ms or more;
# only the unreadable sectors lost; the sound stops within 0.5 s of the tray opening; at most one
# call a second to an idle drive.
# Each figure is the median of the runs (3 unless told); the longest silence is the longest of all.
# Usage: bench/measure_drive.sh [build folder] [seconds of play per run, default 20] [runs, default 3]
#   SPINDLE_BENCH_ROWS=pattern keeps only the rows whose names the Python regular expression finds;
#   SPINDLE_BENCH_KEEP=1 keeps the work folder (each program's drive log and standard error).
#   The peer needs `tools/setup.sh --bench` (audacious and its plugins); without it, the table
#   says so.
set -euo pipefail
build="$(cd "${1:-$(dirname "$0")/../build}" && pwd)"
seconds="${2:-20}"
runs="${3:-3}"
preload="$build/tests/test_drive/libspindle_test_drive.so"
for tool in pulseaudio parec python3; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
done
[ -x "$build/bin/spindle-cdd" ] && [ -f "$preload" ] || { echo "build $build first, tests included" >&2; exit 1; }
[ "$seconds" -ge 15 ] || { echo "needs at least 15 s of play: the unreadable sectors are 10 s in" >&2; exit 1; }
peer=""
if command -v audacious >/dev/null && command -v audtool >/dev/null && command -v dbus-daemon >/dev/null &&
  [ -f /usr/share/dbus-1/session.conf ]; then
  peer=audacious
fi

work="$(mktemp -d /tmp/spindle-drive-bench.XXXXXX)"
chmod 700 "$work"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  if [ -n "${SPINDLE_BENCH_KEEP:-}" ]; then echo "kept $work" >&2; else rm -rf "$work"; fi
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

# The peer is driven through its remote-control bus: a private one, so that no other session's
# player answers.
if [ -n "$peer" ]; then
  dbus-daemon --config-file=/usr/share/dbus-1/session.conf --nofork --nopidfile \
    --address="unix:path=$work/bus" >/dev/null 2>"$work/bus.log" &
  pids+=($!)
  for _ in $(seq 200); do [ -S "$work/bus" ] && break; sleep 0.02; done
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus"
fi

# The disc: one audio track a little longer than a run. Every frame is loud and carries its own
# number (left 4000 + n mod 16384, right 4000 + n div 16384), so any silence in the recording is a
# gap and any frame never heard is known by its number.
python3 - "$work/disc" "$((seconds + 10))" <<'PY'
import array, sys
stem, secs = sys.argv[1], int(sys.argv[2])
frames = secs * 75 * 588
samples = array.array("h", bytes(4 * frames))
samples[0::2] = array.array("h", (4000 + f % 16384 for f in range(frames)))
samples[1::2] = array.array("h", (4000 + f // 16384 for f in range(frames)))
open(stem + ".bin", "wb").write(samples.tobytes())
open(stem + ".cue", "w").write('FILE "disc.bin" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n')
PY

cat > "$work/bench.py" <<'PY'
import array, os, re, select, shutil, socket, statistics, subprocess, sys, threading, time

work, prog, preload, seconds, runs, peer = sys.argv[1:7]
seconds, runs = float(seconds), int(runs)
MONITOR = "spindle_bench.monitor"
RATE, SECTOR = 44100, 588
GAP = RATE // 50                    # 20 ms of frames
BAD_FIRST, BAD_COUNT = 760, 38      # the unreadable sectors, 10 s in
TRAY_AFTER, TRAY_WATCH = 5.0, 4.0   # play before the tray opens, and the watch after it
IDLE = 10.0
COLD = 8.0                          # watched after a cold start
DRIVE = "/dev/sr7"


def now_ms():
    return time.monotonic() * 1000.0  # the drive's log uses the same clock


class Recorder:
    """The sink's monitor, read on a thread of its own, each chunk kept with the time it arrived."""

    def __init__(self):
        self.rec = subprocess.Popen(["parec", "--device=" + MONITOR, "--raw", "--format=s16le",
                                     "--rate=%d" % RATE, "--channels=2", "--latency-msec=5"],
                                    stdout=subprocess.PIPE, bufsize=0)
        self.chunks, self.keep, self.done = [], False, False
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()
        # Longer than the null sink's largest latency: what it held from before is gone.
        time.sleep(2.5)
        self.keep = True

    def read(self):
        fd = self.rec.stdout.fileno()
        while not self.done:
            r, _, _ = select.select([fd], [], [], 0.05)
            if r:
                data = os.read(fd, 65536)
                if not data:
                    return
                if self.keep:
                    self.chunks.append((time.monotonic(), data))

    def close(self):
        self.done = True
        self.reader.join()
        self.rec.kill()
        self.rec.wait()

    def analyse(self):
        """Frames heard, with the arrival time of the first and the last loud one."""
        data = b"".join(c for _, c in self.chunks)
        data = data[: len(data) // 4 * 4]
        samples = array.array("h")
        samples.frombytes(data)
        left, right = samples[0::2], samples[1::2]
        ends, total = [], 0
        for t, c in self.chunks:
            total += len(c) // 4
            ends.append((total, t))
        def arrival(frame):
            for end, t in ends:
                if frame < end:
                    return t
            return ends[-1][1]
        loud = [i for i in range(len(left)) if left[i] or right[i]]
        out = {"first": None, "last": None, "gaps": 0, "longest": 0, "silent": 0, "numbers": []}
        if not loud:
            return out
        out["first"], out["last"] = arrival(loud[0]), arrival(loud[-1])
        run = 0
        numbers, odd = [], 0
        for i in range(loud[0], loud[-1] + 1):
            l, r = left[i], right[i]
            if l or r:
                if run:
                    out["silent"] += run
                    if run >= GAP:
                        out["gaps"] += 1
                        out["longest"] = max(out["longest"], run)
                run = 0
                if 4000 <= l < 4000 + 16384 and r >= 4000:
                    numbers.append(l - 4000 + (r - 4000) * 16384)
                else:
                    odd += 1
            else:
                run += 1
        out["numbers"], out["odd"] = numbers, odd
        return out


def lost_ranges(numbers):
    """The frames between the first and the last heard that were never heard, as ranges."""
    if not numbers:
        return []
    heard = bytearray(max(numbers) + 1)
    for n in numbers:
        heard[n] = 1
    ranges, start = [], None
    for n in range(min(numbers), len(heard)):
        if not heard[n] and start is None:
            start = n
        elif heard[n] and start is not None:
            ranges.append((start, n - start))
            start = None
    return ranges


def write_control(path, lines):
    with open(path + ".new", "w") as f:
        f.write("".join(l + "\n" for l in lines))
    os.rename(path + ".new", path)  # the drive never reads half of it


def drive_log(path):
    calls = []
    try:
        with open(path) as f:
            for line in f:
                stamp, _, what = line.rstrip("\n").partition(" ")
                if what.startswith(("control changed", "disc ", "tray ", "spin-up")):
                    continue
                calls.append((float(stamp), what.split(" -> ")[0]))
    except FileNotFoundError:
        pass
    return calls


def wait_for(test, secs, what):
    end = time.monotonic() + secs
    while time.monotonic() < end:
        if test():
            return
        time.sleep(0.05)
    raise RuntimeError(what)


class Spindle:
    name = "spindle-cdd"

    def __init__(self, folder, drive_env, cold=False):
        env = dict(os.environ, XDG_RUNTIME_DIR=folder + "/xdg", XDG_CACHE_HOME=folder + "/cache",
                   SPINDLE_AUDIO_DEVICE="pulse", SPINDLE_CDD_IDLE_MS="120000",
                   SPINDLE_MUSICBRAINZ="off", **drive_env)
        os.makedirs(folder + "/xdg", mode=0o700)
        self.err = open(folder + "/stderr", "w")
        self.proc = subprocess.Popen([prog + "/spindle-cdd"], env=env, stderr=self.err)
        path = folder + "/xdg/spindle/cdd.socket"
        self.sock = self.connect(path)
        # A panel's subscription, read as a panel reads it: the service sees what it serves.
        self.pushes = self.connect(path)
        self.call(self.pushes, "SUBSCRIBE")
        threading.Thread(target=self.drain, daemon=True).start()
        wait_for(lambda: self.answer("KIND") in (["OK", "1"], ["OK", "2"]), 30,
                 "the disc never became ready")
        if self.answer("OPEN 3")[0] != "OK":
            raise RuntimeError("OPEN failed")
        if cold:
            self.play()

    def connect(self, path):
        for _ in range(3000):
            try:
                s = socket.socket(socket.AF_UNIX)
                s.connect(path)
            except OSError:
                time.sleep(0.01)
                continue
            greeting = b""
            while not greeting.endswith(b"\n"):  # "HELLO version", before anything else
                chunk = s.recv(1)
                if not chunk:
                    raise RuntimeError("service hung up")
                greeting += chunk
            return s
        raise RuntimeError("no service")

    def drain(self):
        try:
            while self.pushes.recv(4096):
                pass
        except OSError:
            pass

    @staticmethod
    def call(sock, line):
        sock.sendall((line + "\n").encode())
        data = b""
        while not data.endswith(b"\n"):
            chunk = sock.recv(256)
            if not chunk:
                raise RuntimeError("service hung up")
            data += chunk
        return data.decode().split()

    def answer(self, line):
        return self.call(self.sock, line)

    def play(self):
        self.answer("PLAY")

    def stop(self):
        self.answer("STOP")

    def close(self):
        for s in (self.sock, self.pushes):
            s.close()
        self.proc.kill()
        self.proc.wait()
        self.err.close()


class Audacious:
    name = "audacious"

    def __init__(self, folder, drive_env, cold=False):
        # A home of its own: nothing kept from an earlier run (no playlist, no resumed song), the
        # drive and its speed in the CD plugin's section, no disc-title look-ups.
        config = folder + "/config/audacious"
        os.makedirs(config)
        with open(config + "/config", "w") as f:
            f.write("[audacious]\nresume_playback_on_startup=FALSE\n\n"
                    "[CDDA]\ndevice=%s\ndisc_speed=4\nuse_cddb=FALSE\nuse_cdtext=FALSE\n" % DRIVE)
        env = dict(os.environ, HOME=folder, XDG_CONFIG_HOME=folder + "/config",
                   XDG_DATA_HOME=folder + "/data", XDG_CACHE_HOME=folder + "/cache",
                   XDG_RUNTIME_DIR=folder, **drive_env)
        self.err = open(folder + "/stderr", "w")
        # One player answers on the bus: a new one that finds an old one still leaving hands its
        # files to it and ends, so it is started again.
        for _ in range(3):
            wait_for(lambda: self.tool("version") is None, 10, "an earlier peer is still running")
            # Headless, the disc's tracks put in the playlist, played at once from a cold start.
            self.proc = subprocess.Popen(
                ["audacious", "-H"] + ([] if cold else ["-e"]) + ["cdda://"], env=env,
                stdout=self.err, stderr=self.err)
            if cold:
                return
            try:
                wait_for(lambda: self.proc.poll() is not None or
                         self.tool("playlist-song-filename", "1") == "cdda://?1", 30,
                         "the peer never listed the disc")
            except RuntimeError:
                self.close()
                raise
            if self.proc.poll() is None:
                return
            time.sleep(0.5)
        raise RuntimeError("the peer ended at its start three times")

    def tool(self, *words):
        r = subprocess.run(["audtool"] + list(words), capture_output=True, text=True)
        return r.stdout.strip() if r.returncode == 0 else None

    def play(self):
        self.tool("playback-play")

    def stop(self):
        self.tool("playback-stop")

    def close(self):
        self.tool("shutdown")
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.err.close()


def start(program, folder, kind, control, cold=False):
    os.makedirs(folder)
    if kind == "image":
        return program(folder, {"SPINDLE_DRIVE": work + "/disc.cue"}, cold)
    write_control(folder + "/drive.control", ["disc " + work + "/disc.cue"] + control)
    return program(folder, {"LD_PRELOAD": preload, "SPINDLE_TEST_DRIVE": DRIVE,
                            "SPINDLE_DRIVE": DRIVE,
                            "SPINDLE_TEST_DRIVE_CONTROL": folder + "/drive.control",
                            "SPINDLE_TEST_DRIVE_LOG": folder + "/drive.log"}, cold)


def play_run(p, folder, control, tray=False):
    """Plays from the start; returns the recording's analysis with the play's start time, and for a
    tray run the time the tray opened."""
    rec = Recorder()
    try:
        t0 = time.monotonic()
        p.play()
        opened = None
        if tray:
            time.sleep(TRAY_AFTER)
            opened = time.monotonic()
            write_control(folder + "/drive.control",
                          ["disc " + work + "/disc.cue", "tray open"] + control)
            time.sleep(TRAY_WATCH)
        else:
            time.sleep(seconds)
        p.stop()
    finally:
        rec.close()
    return rec.analyse(), t0, opened


results = {}  # (row, program) -> list of per-run dicts


def note(row, program, value):
    results.setdefault((row, program), []).append(value)


def measure(row, program, kind, control, what, n):
    # Letters, digits and dashes only: the test drive takes its paths as comma-separated lists.
    folder = "%s/%s-%s-%d" % (work, program.name, re.sub(r"[^A-Za-z0-9-]+", "_", row), n)
    p = None
    try:
        if what == "cold":
            rec = Recorder()
            try:
                t0 = time.monotonic()
                p = start(program, folder, kind, control, cold=True)
                time.sleep(COLD)
            finally:
                rec.close()
            a = rec.analyse()
            note(row, program.name, {"first": (a["first"] - t0) * 1000 if a["first"] else None,
                                     "gaps": a["gaps"], "longest": a["longest"] * 1000 / RATE})
            return
        p = start(program, folder, kind, control)
        if what == "idle":
            p.play()
            time.sleep(2)
            p.stop()
            time.sleep(1)
            t1 = now_ms()
            time.sleep(IDLE)
            calls = [c for c in drive_log(folder + "/drive.log") if t1 <= c[0] < t1 + IDLE * 1000]
            kinds = {}
            for _, c in calls:
                kinds[c] = kinds.get(c, 0) + 1
            late = [c for c in calls if c[0] >= t1 + IDLE * 500]
            note(row, program.name, {"rate": len(calls) / IDLE, "late": len(late) / (IDLE / 2),
                                     "kinds": kinds})
            return
        a, t0, opened = play_run(p, folder, control, tray=(what == "tray"))
        v = {"first": (a["first"] - t0) * 1000 if a["first"] else None,
             "gaps": a["gaps"], "longest": a["longest"] * 1000 / RATE}
        if what == "unreadable":
            ranges = lost_ranges(a["numbers"])
            v["lost"] = sum(n for _, n in ranges)
            v["silent"] = a["silent"]
            v["exact"] = ranges == [(BAD_FIRST * SECTOR, BAD_COUNT * SECTOR)]
            v["ranges"] = ranges
            # Frames that carry no number: a sound path that changes the samples.
            v["changed"] = a.get("odd", 0) > len(a["numbers"]) // 100
        if what == "tray":
            reads = [t for t, c in drive_log(folder + "/drive.log")
                     if ("READ_CD" in c or c.startswith(("read", "pread"))) and t >= opened * 1000]
            last = max(reads) if reads else None
            v["reads_after"] = len(reads)
            v["read_stop"] = (last - opened * 1000) if last else 0.0
            v["still_reading"] = bool(last and last > (opened + TRAY_WATCH - 0.5) * 1000)
            v["sound_stop"] = (a["last"] - opened) * 1000 if a["last"] else None
            v["still_sounding"] = bool(a["last"] and a["last"] > opened + TRAY_WATCH - 0.5)
        note(row, program.name, v)
    except (RuntimeError, OSError) as e:
        note(row, program.name, {"error": str(e)})
    finally:
        if p:
            p.close()


ROWS = [
    ("image", "image", [], "play"),
    ("drive, instant", "drive", [], "play"),
    ("drive at 4x", "drive", ["stream"], "play"),
    ("4x, from the program's start", "drive", ["stream"], "cold"),
    ("4x, slow stretch", "drive", ["stream", "slow 750 150 300"], "play"),
    ("4x, 3.5 s spin-up", "drive", ["stream", "spinup 3500 1000"], "play"),
    ("4x, 38 unreadable sectors", "drive", ["stream", "unreadable %d %d" % (BAD_FIRST, BAD_COUNT)],
     "unreadable"),
    ("4x, tray opened by button", "drive", ["stream"], "tray"),
    ("idle, stopped with a disc", "drive", ["stream"], "idle"),
]
only = os.environ.get("SPINDLE_BENCH_ROWS", "")
ROWS = [r for r in ROWS if re.search(only, r[0])]
programs = [Spindle] + ([Audacious] if peer else [])
for n in range(runs):
    for row, kind, control, what in ROWS:
        for program in programs:
            if kind == "image" and program is not Spindle:
                continue
            measure(row, program, kind, control, what, n)


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def cell(row, name, what):
    got = results.get((row, name))
    if got is None:
        return "-"
    errors = [g["error"] for g in got if "error" in g]
    got = [g for g in got if "error" not in g]
    if not got:
        return "failed: " + errors[0]
    failed = " [%d of %d runs failed: %s]" % (len(errors), len(errors) + len(got),
                                              errors[0]) if errors else ""
    return measured(got, what) + failed


def each(got, key, form="%.0f"):
    return "/".join(form % g[key] if g[key] is not None else "-" for g in got)


def measured(got, what):
    if what == "idle":
        return "%.1f calls/s (%.1f/s in its last %g s)" % (
            median([g["rate"] for g in got]), median([g["late"] for g in got]), IDLE / 2)
    first = median([g["first"] for g in got])
    text = "first %s ms" % ("%.0f" % first if first is not None else "none")
    gaps = median([g["gaps"] for g in got])
    longest = max(g["longest"] for g in got)
    text += ", %g gaps" % gaps + (" (longest %.0f ms)" % longest if longest else "")
    if what == "unreadable" and any(g["changed"] for g in got):
        return "the frames heard are not the disc's samples: nothing counted"
    if what == "unreadable":
        lost = median([g["lost"] for g in got])
        silent = median([g["silent"] for g in got])
        exact = sum(g["exact"] for g in got)
        text = "lost %d frames (%.2f x the %d unreadable), %d frames of silence, exactly the " \
               "unreadable ones in %d of %d runs" % (lost, lost / (BAD_COUNT * SECTOR),
                                                     BAD_COUNT * SECTOR, silent, exact, len(got))
    if what == "tray":
        rs = median([g["read_stop"] for g in got])
        ss = median([g["sound_stop"] for g in got])
        reading = sum(g["still_reading"] for g in got)
        sounding = sum(g["still_sounding"] for g in got)
        text = "last read %s, sound stops %s, %d reads after (runs: %s ms, %s ms)" % (
            "still reading at %.1f s in %d run(s)" % (TRAY_WATCH, reading) if reading
            else "%.0f ms" % rs,
            "still sounding at %.1f s in %d run(s)" % (TRAY_WATCH, sounding) if sounding
            else ("%.0f ms" % ss if ss is not None else "no sound"),
            median([g["reads_after"] for g in got]), each(got, "read_stop"),
            each(got, "sound_stop"))
    return text


names = [p.name for p in programs]
print("The same disc through a private sound server's null sink, %g s of play from the play "
      "request unless the row says; median of %d run(s):" % (seconds, runs))
for row, kind, control, what in ROWS:
    print("  %s" % row)
    for name in names:
        if kind == "image" and name != Spindle.name:
            continue
        print("    %-12s %s" % (name, cell(row, name, what)))
if not peer:
    print("  (audacious: not installed; tools/setup.sh --bench installs it)")
print("Calls to the idle drive in %g s, by kind (the last run):" % IDLE)
for name in names:
    got = results.get(("idle, stopped with a disc", name), [])
    if got and "kinds" in got[-1]:
        kinds = sorted(got[-1]["kinds"].items(), key=lambda kv: -kv[1])
        print("    %-12s %s" % (name, ", ".join("%s %d" % kv for kv in kinds) or "none"))
for name in names:
    got = results.get(("4x, 38 unreadable sectors", name), [])
    for g in got:
        if "ranges" in g and not g["exact"]:
            print("  %s, never heard around the unreadable sectors (first frame, frames): %s"
                  % (name, " ".join("%d+%d" % r for r in g["ranges"][:6]) or "none"))
            break
print("Goals for spindle-cdd: at 4x first sound within 3000 ms; no silence of 20 ms or more; only "
      "the %d unreadable frames lost; sound stops within 500 ms of the tray opening; at most 1 "
      "call/s to an idle drive." % (BAD_COUNT * SECTOR))
PY

python3 "$work/bench.py" "$work" "$work/prog" "$preload" "$seconds" "$runs" "$peer"
