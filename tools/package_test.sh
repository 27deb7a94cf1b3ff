#!/usr/bin/env bash
# Builds the Debian package from build/, checks it with lintian (its words are printed; an error
# fails), installs it as a user's machine would (dpkg, then apt for what it depends on), plays the
# demo disc with the installed panel as an unprivileged user under a virtual display, and removes
# the package while that user's panel and service run: removal must end them, and only them.
# It installs and removes a package system-wide, so it runs only where that harms no one: under
# CI (CI=true, as .ci/run has it) or on a machine its owner throws away (SPINDLE_PACKAGE_TEST=1),
# as root. Anywhere else it says so and does nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${CI:-}" != true ] && [ "${SPINDLE_PACKAGE_TEST:-}" != 1 ]; then
  echo "package test: skipped: it installs and removes a system package, so it runs only under" \
    "CI (CI=true) or on a throwaway machine (SPINDLE_PACKAGE_TEST=1, as root)"
  exit 0
fi
[ "$(id -u)" -eq 0 ] || { echo "package test: needs root, for dpkg" >&2; exit 1; }
# One system package at a time: a second run on the same machine (another clone's CI, say) waits
# here rather than installing and removing the package under the first one's feet.
exec 9>/run/lock/spindle-package-test.lock
flock 9
fail() {
  echo "FAIL: $*" >&2
  for log in "$work"/*.log "$work"/runtime/logs/*.log; do
    [ -f "$log" ] && sed "s|^|$(basename "$log"): |" "$log" >&2
  done
  exit 1
}
work=$(mktemp -d /tmp/spindle-package-XXXXXX)
chmod 755 "$work"
runtime="$work/runtime"
pids=()
installed=""
program=/usr/lib/spindle
# This test's own processes of the package: run from the program folder, with this test's
# runtime folder. Anyone else's are left alone (until the removal under test ends them).
own_pids() {
  local exe pid
  for exe in /proc/[0-9]*/exe; do
    pid=${exe#/proc/}
    pid=${pid%/exe}
    case "$(readlink "$exe" 2>/dev/null)" in "$program"/spindle*) ;; *) continue ;; esac
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "XDG_RUNTIME_DIR=$runtime" && echo "$pid"
  done
  return 0
}
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in $(own_pids); do kill "$pid" 2>/dev/null || true; done
  # A run that stopped half-way leaves the machine without the package, as it found it.
  [ -n "$installed" ] && dpkg --purge spindle >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

rm -f build/spindle_*.deb build/spindle-dbgsym_*.ddeb
(cd build && cpack -G DEB >"$work/cpack.log" 2>&1) || fail "cpack could not build the package"
deb=$(ls build/spindle_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
for need in qt6-wayland libqt6widgets6 libcdio; do
  [[ "$depends" == *"$need"* ]] || fail "the package does not depend on $need: $depends"
done
ls build/spindle-dbgsym_*.ddeb >/dev/null 2>&1 || fail "no package of debugging symbols beside $deb"

# lintian as an ordinary user would run it, on a copy it can read.
mkdir -m 755 "$work/lintian"
cp "$deb" "$work/lintian/" && chmod 644 "$work/lintian/"*.deb
lint_status=0
lint=$(cd /tmp && setpriv --reuid=65534 --regid=65534 --clear-groups -- env -i PATH=/usr/bin:/bin \
  HOME="$work/lintian" lintian --fail-on error --display-info "$work/lintian/$(basename "$deb")" 2>&1) ||
  lint_status=$?
echo "lintian on $(basename "$deb"):"
if [ -n "$lint" ]; then sed 's/^/  /' <<<"$lint"; else echo "  (nothing to say)"; fi
[ "$lint_status" -eq 0 ] && ! grep -q '^E: ' <<<"$lint" || fail "lintian found errors in the package"

export DEBIAN_FRONTEND=noninteractive
installed=yes
if ! dpkg -i "$deb" >"$work/dpkg.log" 2>&1; then
  apt-get install -f -y -q --no-install-recommends >"$work/apt.log" 2>&1 ||
    fail "apt could not bring in the package's dependencies"
fi
dpkg-query -W -f='${Status}' spindle | grep -q 'install ok installed' || fail "the package is not installed"
[ "$(readlink -f /usr/bin/spindle)" = /usr/lib/spindle/spindle ] || fail "/usr/bin/spindle does not lead to the program folder"

# The user: nobody, with a home, a runtime folder, a virtual display, a sound server with a
# null sink and a session bus of its own.
home="$work/home"
mkdir -p "$home" && mkdir -m 700 "$runtime" "$runtime/pulse" "$runtime/logs"
chown -R 65534:65534 "$home" "$runtime"
# Replaces the shell it runs in, so it is used only in a subshell: the PID a background one leaves
# in $! is then the program's own, which the clean-up ends.
as_nobody() {
  exec setpriv --reuid=65534 --regid=65534 --clear-groups -- env -i PATH=/usr/bin:/bin HOME="$home" \
    XDG_RUNTIME_DIR="$runtime" "$@"
}
# -noreset: a server whose last client leaves resets, refusing whoever connects meanwhile
# (the panel starting while an xdotool call ends).
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x1024x24 3>"$work/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
display=":$(head -1 "$work/display")"
# In a subshell of its own, so that $! is the server's PID and the clean-up ends it.
(as_nobody pulseaudio --daemonize=no -n --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes \
  -L "module-null-sink sink_name=spindle_null" \
  -L "module-native-protocol-unix socket=$runtime/pulse/native auth-anonymous=1" \
  >"$work/pulse.log" 2>&1) &
pids+=($!)
for _ in $(seq 100); do [ -S "$runtime/pulse/native" ] && break; sleep 0.1; done
[ -S "$runtime/pulse/native" ] || fail "the sound server did not start"

# The session scripts: status reads the player's state on the session bus.
cat >"$work/bus.sh" <<'BUS'
status() {
  dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.spindle /org/mpris/MediaPlayer2 \
    org.freedesktop.DBus.Properties.Get string:org.mpris.MediaPlayer2.Player \
    string:PlaybackStatus 2>/dev/null | sed -n 's/.*string "\(.*\)".*/\1/p'
}
BUS
# The demo disc opened as an image from the command line, as a file manager hands it over.
cat >"$work/play.sh" <<'PLAY'
set -u
. "$WORK/bus.sh"
spindle PLAY /usr/lib/spindle/demo/demo.cue >"$LOGS/panel.log" 2>&1 &
panel=$!
state=""
for _ in $(seq 120); do
  state=$(status)
  [ "$state" = Playing ] && break
  sleep 0.25
done
echo "status: $state"
# Asked as a media widget asks, waiting for the answer. The bus hands Stop to the panel on its own
# way: closed before it arrives, the panel would leave the disc playing, and the service would stay.
dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.spindle /org/mpris/MediaPlayer2 \
  org.mpris.MediaPlayer2.Player.Stop >/dev/null 2>&1
for _ in $(seq 40); do [ "$(status)" = Stopped ] && break; sleep 0.25; done
spindle CLOSE
for _ in $(seq 100); do kill -0 "$panel" 2>/dev/null || break; sleep 0.1; done
kill -0 "$panel" 2>/dev/null && echo "the panel did not close"
[ "$state" = Playing ]
PLAY
session() {
  (cd "$home" && as_nobody DISPLAY="$display" QT_QPA_PLATFORM=xcb LOGS="$runtime/logs" WORK="$work" \
    SPINDLE_AUDIO_DEVICE=pulse SPINDLE_MUSICBRAINZ=off PULSE_SERVER="unix:$runtime/pulse/native" "$@")
}
result=$(session SPINDLE_CDD_IDLE_MS=1000 timeout 120 dbus-run-session -- bash "$work/play.sh" 2>&1) ||
  fail "the installed panel did not play the demo disc ($result)"
echo "installed panel: $result"
for _ in $(seq 50); do [ -z "$(own_pids)" ] && break; sleep 0.1; done

# Removal while the user's panel plays, and beside a process of another program whose command
# line only looks like the service's.
cat >"$work/stay.sh" <<'STAY'
set -u
. "$WORK/bus.sh"
spindle PLAY /usr/lib/spindle/demo/demo.cue >"$LOGS/staying.log" 2>&1 &
for _ in $(seq 120); do
  [ "$(status)" = Playing ] && { echo playing >"$HOME/playing"; break; }
  sleep 0.25
done
wait
STAY
session dbus-run-session -- bash "$work/stay.sh" >/dev/null 2>&1 &
pids+=($!)
bash -c "exec -a $program/spindle-cdd sleep 600" &
decoy=$!
pids+=("$decoy")
for _ in $(seq 120); do [ -f "$home/playing" ] && break; sleep 0.25; done
[ -f "$home/playing" ] || fail "the user's panel did not play before the removal"
package_processes() {
  local exe
  for exe in /proc/[0-9]*/exe; do
    case "$(readlink "$exe" 2>/dev/null)" in "$program"/spindle*) echo "${exe%/exe}" ;; esac
  done
  return 0
}
before=$(package_processes | wc -l)
[ "$before" -ge 2 ] || fail "the panel and its service are not both running ($before of the package's processes)"

# Root's own panel keeps its settings beside itself, in the program folder: purge takes it too.
printf '[Panel Position]\nX=100\nY=100\n' >"$program/spindle.INI"

dpkg --purge spindle >"$work/remove.log" 2>&1 || fail "the package could not be removed"
installed=""
! dpkg-query -W spindle >/dev/null 2>&1 || fail "dpkg still knows the package: $(dpkg-query -W -f='${Status}' spindle)"
left=$(package_processes)
[ -z "$left" ] || fail "the package's processes outlived its removal: $left"
kill -0 "$decoy" 2>/dev/null || fail "the removal ended a process that is not the package's"
for left in /usr/bin/spindle /usr/bin/spindle-osd /usr/lib/spindle \
  /usr/share/applications/com.quorva.spindle.desktop /etc/xdg/autostart/com.quorva.spindle.osd.desktop \
  /usr/share/man/man1/spindle.1.gz /usr/share/doc/spindle; do
  [ ! -e "$left" ] || fail "$left is left after removal"
done
echo "package installed, played and removed cleanly; removal ended the $before running processes of it"
