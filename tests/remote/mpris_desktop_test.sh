#!/usr/bin/env bash
# The whole program on a private session bus, driven by a real media-player client: what a
# desktop widget reads and asks of the panel, and a disc that plays on after the panel closed.
# Usage: dbus-run-session -- bash mpris_desktop_test.sh PROGRAM_FOLDER
set -uo pipefail

bin=$1
for tool in playerctl Xvfb xdotool pulseaudio pactl dbus-monitor dbus-send import compare; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
done
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || { echo "FAIL: run under dbus-run-session"; exit 1; }

work=$(mktemp -d /tmp/mpris-desktop-XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  [ -n "${panel:-}" ] && kill "$panel" 2>/dev/null
  # The service may outlive a panel; it ends with its runtime folder's socket gone.
  pkill -TERM -f "^$work/bin/spindle-cdd" 2>/dev/null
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
is() {  # is VALUE COMMAND...: the command prints VALUE
  local want=$1; shift
  [ "$("$@")" = "$want" ]
}
# Waits up to $1 tenths of a second for the command to succeed.
until_true() {
  local tenths=$1; shift
  for ((i = 0; i < tenths; i++)); do "$@" && return 0; sleep 0.1; done
  return 1
}

# A copy of the program folder: the panel writes its settings file beside itself.
cp -r "$bin" "$work/bin"
printf '[System]\nStop CDAudio When AP Closed=0\n' > "$work/bin/spindle.INI"
# The demo disc with titles of its own, as a cue sheet writes them.
{
  printf 'TITLE "Demo Album"\nPERFORMER "The Demo Band"\n'
  sed 's/^\(  TRACK 01 AUDIO\)$/\1\n    TITLE "First Light"\n    PERFORMER "Ann Player"/' "$bin/demo/demo.cue"
} >"$work/bin/demo/titled.cue"
mkdir -m 700 "$work/run" "$work/pulse"

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
until_true 100 test -s "$work/display" || { echo "FAIL: Xvfb did not start"; exit 1; }
export DISPLAY=":$(cat "$work/display")"

HOME=$work/pulse XDG_RUNTIME_DIR=$work/pulse PULSE_RUNTIME_PATH=$work/pulse PULSE_STATE_PATH=$work/pulse \
  pulseaudio --daemonize=no -n --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes \
  --log-target=file:"$work/pulse/log" -L "module-null-sink sink_name=spindle_null" \
  -L "module-native-protocol-unix socket=$work/pulse/native auth-anonymous=1" &
pids+=($!)
until_true 100 test -S "$work/pulse/native" || { echo "FAIL: the sound server did not start"; exit 1; }
export PULSE_SERVER=unix:$work/pulse/native
export XDG_RUNTIME_DIR=$work/run QT_QPA_PLATFORM=xcb SPINDLE_DRIVE=$work/bin/demo/titled.cue
export SPINDLE_MUSICBRAINZ=off
export SPINDLE_AUDIO_DEVICE=pulse SPINDLE_MIXER=pulse SPINDLE_CDD_IDLE_MS=2000

pc() { timeout 5 playerctl -p spindle "$@" 2>/dev/null; }
prop() {  # prop INTERFACE NAME: the property's value as dbus-send prints it
  timeout 5 dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.spindle \
    /org/mpris/MediaPlayer2 org.freedesktop.DBus.Properties.Get string:"$1" string:"$2" |
    sed -n 's/^ *variant *//p'
}
owner_pid() {
  timeout 5 dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.GetConnectionUnixProcessID string:org.mpris.MediaPlayer2.spindle 2>/dev/null |
    awk '/uint32/ {print $2}'
}
start_panel() {
  "$work/bin/spindle" >/dev/null 2>&1 &
  panel=$!
  until_true 100 pc status >/dev/null
}
window() { xdotool search --name 'Quorva Spindle' 2>/dev/null | head -1; }
has_window() { [ -n "$(window)" ]; }
shot() { import -window "$(window)" "png:$work/$1.png"; }
same() { compare -metric AE "$work/$1.png" "$work/$2.png" null: 2>&1; }
near() {  # near VALUE LOW HIGH
  awk -v v="$1" -v lo="$2" -v hi="$3" 'BEGIN { exit !(v >= lo && v <= hi) }'
}

dbus-monitor --session "type='signal',interface='org.mpris.MediaPlayer2.Player',member='Seeked'" \
  "type='signal',sender='org.freedesktop.DBus',member='NameOwnerChanged',arg0='org.mpris.MediaPlayer2.spindle'" \
  >"$work/monitor" 2>/dev/null &
pids+=($!)

start_panel || { echo "FAIL: the panel did not appear on the bus"; exit 1; }
check "the track id is a path of our own" until_true 30 bash -c \
  "playerctl -p spindle metadata mpris:trackid | grep -qx \"'*/org/quorva/spindle/track/1'*\""
check "the title and artist from the cue sheet" until_true 30 bash -c \
  "[ \"\$(playerctl -p spindle metadata --format '{{xesam:title}}/{{xesam:artist}}/{{xesam:album}}')\" = \
     'First Light/Ann Player/Demo Album' ]"
check "the desktop entry" test "$(prop org.mpris.MediaPlayer2 DesktopEntry)" = 'string "spindle"'
check "can raise and quit" test "$(prop org.mpris.MediaPlayer2 CanRaise)$(prop org.mpris.MediaPlayer2 CanQuit)" = \
  "boolean trueboolean true"

# Loop status, while stopped so that the panel's face holds still: the LCD shows what was set.
until_true 30 has_window
sleep 0.5
shot none
pc loop Playlist
check "Playlist reads back" until_true 20 is Playlist pc loop
sleep 0.3
shot repeat
check "Playlist lights REP on the LCD" test "$(same none repeat)" != 0
pc loop Track
check "Track reads back" until_true 20 is Track pc loop
pc loop None
check "None reads back" until_true 20 is None pc loop
pc loop Playlist
sleep 0.3
shot repeat-again
check "the LCD shows the same REP again, SINGLE out" test "$(same repeat repeat-again)" = 0
pc loop None

# Volume: a quarter is the panel's level 2, heard at the sound server.
pc volume 0.25
check "volume 0.25 reads back" until_true 20 is 0.250000 pc volume
check "the mixer is at a quarter" until_true 20 bash -c \
  "pactl get-sink-volume spindle_null | grep -q ' 25%'"

# Seeking while playing: one Seeked for the position, one for the F8 step once it settled.
pc play
check "playing" until_true 30 is Playing pc status
sleep 1
: >"$work/monitor.mark"; seeks_before=$(grep -c 'member=Seeked' "$work/monitor")
pc position 10
check "position 10 lands within a second" until_true 20 bash -c \
  "awk -v v=\$(playerctl -p spindle position) 'BEGIN { exit !(v >= 9.5 && v <= 11) }'"
xdotool windowactivate --sync "$(window)" 2>/dev/null || xdotool windowfocus --sync "$(window)"
xdotool key F8
sleep 1
seeks=$(($(grep -c 'member=Seeked' "$work/monitor") - seeks_before))
check "one Seeked from the position and one from the F8 step (got $seeks)" test "$seeks" = 2

# Raise shows a minimised panel again.
xdotool windowminimize "$(window)"
until_true 20 bash -c "! xdotool search --onlyvisible --name 'Quorva Spindle' >/dev/null"
dbus-send --session --type=method_call --dest=org.mpris.MediaPlayer2.spindle /org/mpris/MediaPlayer2 org.mpris.MediaPlayer2.Raise
check "Raise restores the panel" until_true 30 bash -c \
  "xdotool search --onlyvisible --name 'Quorva Spindle' >/dev/null"

# Quit closes the panel; the disc plays on, and the service has the name at once.
panel_pid=$panel
dbus-send --session --type=method_call --dest=org.mpris.MediaPlayer2.spindle /org/mpris/MediaPlayer2 org.mpris.MediaPlayer2.Quit
check "Quit closes the panel" until_true 50 bash -c "! kill -0 $panel_pid 2>/dev/null"
panel=
check "with the panel gone, spindle is still there and Playing" until_true 20 is Playing pc status
service_pid=$(owner_pid)
check "the service holds the name" test -n "$service_pid" -a "$service_pid" != "$panel_pid"

# A new panel takes the name over without a moment of no owner.
start_panel
check "a new panel takes the name over" until_true 150 is "$panel" owner_pid
# Each change of owner: the name, the old owner, the new one; "" is none.
changes() { awk '/member=NameOwnerChanged/ {n = 3; next} n && /string/ {printf "%s ", $2; if (--n == 0) print ""}' "$work/monitor"; }
check "never without an owner since the first panel" test "$(changes | grep -c '"" *$')" = 0
check "the new panel shows the disc playing" test "$(pc status)" = Playing

# It closes again; the service takes the name back, and Stop sends it away.
kill "$panel"; wait "$panel" 2>/dev/null; panel=
check "back with the service" until_true 30 is "$service_pid" owner_pid
raise() {
  dbus-send --session --type=method_call --dest=org.mpris.MediaPlayer2.spindle \
    /org/mpris/MediaPlayer2 "org.mpris.MediaPlayer2.$1"
}
raise Raise
raised_owns() {
  local raised
  raised=$(pgrep -f "^$work/bin/spindle\$") && [ "$raised" = "$(owner_pid)" ]
}
check "Raise on the service starts a panel, which takes the name" until_true 150 raised_owns
raise Quit
check "that panel closes, and the service has the name again" until_true 100 bash -c \
  "! pgrep -f '^$work/bin/spindle\$' >/dev/null"
check "the service" until_true 30 is "$service_pid" owner_pid
pc stop
check "stopped, the name goes away" until_true 50 bash -c \
  "! playerctl -l 2>/dev/null | grep -qx spindle"
check "and only then" test "$(changes | grep -c '"" *$')" = 1
# For the record (the playback benchmark has the figures): the service's peak with the bus in it.
service_peak=$(awk '/VmHWM/ {print $2, $3}' "/proc/$service_pid/status" 2>/dev/null)
echo "note: the playback service's peak memory: ${service_peak:-unknown}"

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
