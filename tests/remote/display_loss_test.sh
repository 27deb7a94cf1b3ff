#!/usr/bin/env bash
# The X server going away under a playing panel, as at a logout: the panel ends by itself with
# an exit status (never a signal), and the disc is left as "Stop CDAudio When AP Closed" says.
# Usage: dbus-run-session -- bash display_loss_test.sh PROGRAM_FOLDER
set -uo pipefail

src=$1
for tool in playerctl Xvfb pulseaudio; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
done
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || { echo "FAIL: run under dbus-run-session"; exit 1; }

work=$(mktemp -d /tmp/display-loss-XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  [ -n "${panel:-}" ] && kill "$panel" 2>/dev/null
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null
  timeout 5 playerctl -p spindle stop 2>/dev/null
  sleep 0.3
  rm -rf "$work"
}
trap cleanup EXIT

failures=0 passes=0
check() {  # check "what" command...: passes when the command succeeds
  local what=$1; shift
  if "$@"; then
    echo "ok: $what"; passes=$((passes + 1))
  else
    echo "FAIL: $what"; failures=$((failures + 1))
  fi
}
until_true() {  # waits up to $1 tenths of a second for the command to succeed
  local tenths=$1; shift
  for ((i = 0; i < tenths; i++)); do "$@" && return 0; sleep 0.1; done
  return 1
}
pc() { timeout 5 playerctl -p spindle "$@" 2>/dev/null; }
is() { local want=$1; shift; [ "$("$@")" = "$want" ]; }

# The panel writes beside itself: a copy of the program folder.
cp -r "$src" "$work/bin"
mkdir -m 700 "$work/run" "$work/pulse"
HOME=$work/pulse XDG_RUNTIME_DIR=$work/pulse PULSE_RUNTIME_PATH=$work/pulse PULSE_STATE_PATH=$work/pulse \
  pulseaudio --daemonize=no -n --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes \
  --log-target=file:"$work/pulse/log" -L "module-null-sink sink_name=spindle_null" \
  -L "module-native-protocol-unix socket=$work/pulse/native auth-anonymous=1" &
pids+=($!)
until_true 100 test -S "$work/pulse/native" || { echo "FAIL: the sound server did not start"; exit 1; }
export PULSE_SERVER=unix:$work/pulse/native XDG_RUNTIME_DIR=$work/run QT_QPA_PLATFORM=xcb
export SPINDLE_DRIVE=$work/bin/demo/demo.cue SPINDLE_AUDIO_DEVICE=pulse SPINDLE_MUSICBRAINZ=off
export SPINDLE_CDD_IDLE_MS=20000

for stop in 1 0; do
  want=$([ "$stop" = 1 ] && echo Stopped || echo Playing)
  printf '[System]\nStop CDAudio When AP Closed=%s\n' "$stop" >"$work/bin/spindle.INI"
  rm -f "$work/display"
  # -noreset: a server whose last client leaves resets, refusing whoever connects meanwhile
  # (the panel starting while an xdotool call ends).
  Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
  xvfb=$!
  until_true 100 test -s "$work/display" || { echo "FAIL: Xvfb did not start"; exit 1; }
  DISPLAY=":$(cat "$work/display")" "$work/bin/spindle" >"$work/panel.log" 2>&1 &
  panel=$!
  until_true 100 bash -c "playerctl -p spindle status >/dev/null 2>&1" &&
    until_true 50 is "boolean true" bash -c "timeout 5 dbus-send --session --print-reply \
      --dest=org.mpris.MediaPlayer2.spindle /org/mpris/MediaPlayer2 org.freedesktop.DBus.Properties.Get \
      string:org.mpris.MediaPlayer2 string:CanRaise | sed -n 's/^ *variant *//p'"
  pc play
  check "playing under the panel (setting $stop)" until_true 50 is Playing pc status
  kill "$xvfb"; wait "$xvfb" 2>/dev/null; xvfb=
  until_true 100 bash -c "! kill -0 $panel 2>/dev/null"
  wait "$panel"; status=$?; panel=
  check "the panel ended by itself with an exit status, not a signal (got $status)" \
    test "$status" -lt 128
  check "the disc is $want after the display went (setting $stop)" until_true 30 is "$want" pc status
  pc stop
done

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
