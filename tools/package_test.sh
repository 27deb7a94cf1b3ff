#!/usr/bin/env bash
# Builds the Debian package from build/, installs it as a user's machine would (dpkg, then apt for
# what it depends on), plays the demo disc with the installed panel as an unprivileged user under
# a virtual display, and removes the package, checking that nothing of it is left. Needs root;
# run by .ci/run after the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || { echo "package test: needs root, for dpkg" >&2; exit 1; }
fail() {
  echo "FAIL: $*" >&2
  for log in "$work"/*.log "$work"/runtime/logs/*.log; do
    [ -f "$log" ] && sed "s|^|$(basename "$log"): |" "$log" >&2
  done
  exit 1
}
work=$(mktemp -d /tmp/spindle-package-XXXXXX)
chmod 755 "$work"
pids=()
installed=""
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in $(pgrep -f '^/usr/lib/spindle/spindle' || true); do kill "$pid" 2>/dev/null || true; done
  # A run that stopped half-way leaves the machine without the package, as it found it.
  [ -n "$installed" ] && dpkg --purge spindle >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

rm -f build/spindle_*.deb
(cd build && cpack -G DEB >"$work/cpack.log" 2>&1) || fail "cpack could not build the package"
deb=$(ls build/spindle_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
for need in qt6-wayland libqt6widgets6 libcdio; do
  [[ "$depends" == *"$need"* ]] || fail "the package does not depend on $need: $depends"
done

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
runtime="$work/runtime"
mkdir -p "$home" && mkdir -m 700 "$runtime" "$runtime/pulse" "$runtime/logs"
chown -R 65534:65534 "$home" "$runtime"
as_nobody() {
  setpriv --reuid=65534 --regid=65534 --clear-groups -- env -i PATH=/usr/bin:/bin HOME="$home" \
    XDG_RUNTIME_DIR="$runtime" "$@"
}
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$work/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
display=":$(head -1 "$work/display")"
as_nobody pulseaudio --daemonize=no -n --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes \
  -L "module-null-sink sink_name=spindle_null" \
  -L "module-native-protocol-unix socket=$runtime/pulse/native auth-anonymous=1" \
  >"$work/pulse.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -S "$runtime/pulse/native" ] && break; sleep 0.1; done
[ -S "$runtime/pulse/native" ] || fail "the sound server did not start"

cat >"$work/play.sh" <<'PLAY'
set -u
mpris() {
  dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.spindle /org/mpris/MediaPlayer2 "$@"
}
status() {
  mpris org.freedesktop.DBus.Properties.Get string:org.mpris.MediaPlayer2.Player \
    string:PlaybackStatus 2>/dev/null | sed -n 's/.*string "\(.*\)".*/\1/p'
}
spindle PLAY >"$LOGS/panel.log" 2>&1 &
panel=$!
state=""
for _ in $(seq 120); do
  state=$(status)
  [ "$state" = Playing ] && break
  sleep 0.25
done
echo "status: $state"
mpris org.mpris.MediaPlayer2.Player.Stop >/dev/null 2>&1
spindle CLOSE
for _ in $(seq 100); do kill -0 "$panel" 2>/dev/null || break; sleep 0.1; done
kill -0 "$panel" 2>/dev/null && echo "the panel did not close"
[ "$state" = Playing ]
PLAY
result=$(cd "$home" && as_nobody DISPLAY="$display" QT_QPA_PLATFORM=xcb LOGS="$runtime/logs" \
  SPINDLE_DRIVE=/usr/lib/spindle/demo/demo.cue SPINDLE_AUDIO_DEVICE=pulse SPINDLE_MUSICBRAINZ=off \
  PULSE_SERVER="unix:$runtime/pulse/native" SPINDLE_CDD_IDLE_MS=1000 \
  timeout 120 dbus-run-session -- bash "$work/play.sh" 2>&1) || fail "the installed panel did not play the demo disc ($result)"
echo "installed panel: $result"

for _ in $(seq 50); do pgrep -f '^/usr/lib/spindle/spindle' >/dev/null || break; sleep 0.1; done
dpkg --purge spindle >"$work/remove.log" 2>&1 || fail "the package could not be removed"
installed=""
! dpkg-query -W spindle >/dev/null 2>&1 || fail "dpkg still knows the package: $(dpkg-query -W -f='${Status}' spindle)"
for left in /usr/bin/spindle /usr/lib/spindle /usr/share/applications/com.quorva.spindle.desktop \
  /usr/share/man/man1/spindle.1 /usr/share/doc/spindle; do
  [ ! -e "$left" ] || fail "$left is left after removal"
done
echo "package installed, played and removed cleanly"
