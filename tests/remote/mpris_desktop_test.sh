#!/usr/bin/env bash
# The whole program on a private session bus, driven by a real media-player client: what a
# desktop widget reads and asks of the panel, a disc that plays on after the panel closed, and a
# flood of calls that must not bury the panel.
# Usage: dbus-run-session -- bash mpris_desktop_test.sh PROGRAM_FOLDER FLOOD_TOOL
set -uo pipefail

bin=$1 flood=$2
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
# The same audio cut into other tracks: a first track of 10 s where the demo's has 28 s.
printf 'TITLE "Other Album"\nFILE "demo.bin" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 01 00:10:00\n' \
  >"$work/bin/demo/other.cue"
mkdir -m 700 "$work/run" "$work/pulse"

# -noreset: a server whose last client leaves resets, refusing whoever connects meanwhile
# (the panel starting while an xdotool call ends).
Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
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
export SPINDLE_AUDIO_DEVICE=pulse SPINDLE_MIXER=pulse SPINDLE_CDD_IDLE_MS=8000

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

service_pid() {  # the name's owner, when that is the playback service
  local pid
  pid=$(owner_pid) && [ "$(basename "$(readlink "/proc/$pid/exe")")" = spindle-cdd ] && echo "$pid"
}

start_panel || { echo "FAIL: the panel did not appear on the bus"; exit 1; }
first_service=$(service_pid)
check "the playback service has the name, not the panel" test -n "$first_service"
check "the panel's library is linked: it can raise" until_true 50 is "boolean true" \
  prop org.mpris.MediaPlayer2 CanRaise
check "the track id is a path of our own" until_true 30 bash -c \
  "playerctl -p spindle metadata mpris:trackid | grep -qx \"'*/org/quorva/spindle/track/1'*\""
titles() { playerctl -p spindle metadata --format '{{xesam:title}}/{{xesam:artist}}/{{xesam:album}}'; }
check "the title and artist from the cue sheet" until_true 30 is 'First Light/Ann Player/Demo Album' titles
check "the desktop entry is the desktop file's id" \
  test "$(prop org.mpris.MediaPlayer2 DesktopEntry)" = 'string "com.quorva.spindle"'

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

# Volume: a quarter is the panel's level 2, heard at the sound server.
pc volume 0.25
check "volume 0.25 reads back" until_true 20 is 0.250000 pc volume
check "the mixer is at a quarter" until_true 20 bash -c \
  "pactl get-sink-volume spindle_null | grep -q ' 25%'"

# Seeking while playing: one Seeked for the position, one for the F8 step once it settled.
pc play
check "playing" until_true 30 is Playing pc status
sleep 1
seeks_before=$(grep -c 'member=Seeked' "$work/monitor")
pc position 10
check "position 10 lands within a second" until_true 20 bash -c \
  "awk -v v=\$(playerctl -p spindle position) 'BEGIN { exit !(v >= 9.5 && v <= 11) }'"
xdotool windowactivate --sync "$(window)" 2>/dev/null || xdotool windowfocus --sync "$(window)"
xdotool key F8
sleep 1.5
seeks=$(($(grep -c 'member=Seeked' "$work/monitor") - seeks_before))
check "one Seeked from the position and one from the F8 step (got $seeks)" test "$seeks" = 2

# Raise shows a minimised panel again.
xdotool windowminimize "$(window)"
until_true 20 bash -c "! xdotool search --onlyvisible --name 'Quorva Spindle' >/dev/null"
call() {
  timeout 5 dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.spindle \
    /org/mpris/MediaPlayer2 "$@" 2>&1
}
call org.mpris.MediaPlayer2.Raise >/dev/null
check "Raise restores the panel" until_true 30 bash -c \
  "xdotool search --onlyvisible --name 'Quorva Spindle' >/dev/null"

# Quit closes the panel while it plays; the disc plays on with the same face on the bus.
panel_pid=$panel
call org.mpris.MediaPlayer2.Quit >/dev/null
check "Quit closes the panel" until_true 50 bash -c "! kill -0 $panel_pid 2>/dev/null"
panel=
check "with the panel gone, spindle is still there and Playing" until_true 20 is Playing pc status
check "no panel: nothing to raise" until_true 30 is "boolean false" prop org.mpris.MediaPlayer2 CanRaise
check "the disc's titles without the panel" until_true 30 is 'First Light/Ann Player/Demo Album' titles
check "the loop status the panel left" test "$(pc loop)" = Playlist
check "the volume is the panel's: not writable without it" bash -c \
  "! timeout 5 playerctl -p spindle volume 0.5 2>/dev/null"
# Seeking without the panel, also by offsets at the ends of their range.
pc position 5
check "position 5 without the panel" until_true 20 bash -c \
  "awk -v v=\$(playerctl -p spindle position) 'BEGIN { exit !(v >= 4.5 && v <= 7) }'"
call org.mpris.MediaPlayer2.Player.Seek int64:-9223372036854775808 >/dev/null
check "Seek(INT64_MIN) goes to the track's start" until_true 20 bash -c \
  "awk -v v=\$(playerctl -p spindle position) 'BEGIN { exit !(v < 2) }'"
call org.mpris.MediaPlayer2.Player.Seek int64:9223372036854775807 >/dev/null
check "Seek(INT64_MAX) goes on to the next track" until_true 20 bash -c \
  "[ \"\$(playerctl -p spindle metadata xesam:trackNumber)\" = 2 ]"
check "the service is the one it was" test "$(service_pid)" = "$first_service"

pc stop
check "stopped" until_true 20 is Stopped pc status
sleep 2
check "after playerctl stop the player is still on the bus" bash -c \
  "playerctl -l 2>/dev/null | grep -qx spindle"
pc play
check "and playerctl play plays again" until_true 20 is Playing pc status
# Each change of owner: the name, the old owner, the new one; "" is none.
changes() { awk '/member=NameOwnerChanged/ {n = 3; next} n && /string/ {printf "%s ", $2; if (--n == 0) print ""}' "$work/monitor"; }
check "one owner all along, since the service started" test "$(changes | wc -l)" = 1

# A flood of calls from a runaway client: the panel keeps up, and CLOSE right after is honoured.
start_panel
check "a new panel links up" until_true 50 is "boolean true" prop org.mpris.MediaPlayer2 CanRaise

# OpenUri makes an image the disc and plays it, and the panel follows it onto its LCD. Stopped
# by a call that asks for no answer, as media-key daemons send it (dbus-send sends a method call
# without --print-reply only when told its type), the LCD holds still for the pictures.
open_uri() { call org.mpris.MediaPlayer2.Player.OpenUri "string:file://$work/bin/demo/$1"; }
stop_unanswered() {
  dbus-send --session --type=method_call --dest=org.mpris.MediaPlayer2.spindle \
    /org/mpris/MediaPlayer2 org.mpris.MediaPlayer2.Player.Stop
}
check "OpenUri of a missing image fails with the reason" bash -c \
  "$(declare -f call open_uri); work=$work; open_uri missing.cue | grep -q 'missing'"
until_true 30 has_window
pc stop
until_true 20 is Stopped pc status
open_uri titled.cue >/dev/null
check "OpenUri plays the image it opened" until_true 50 is Playing pc status
stop_unanswered
check "a Stop that asks for no answer stops it" until_true 30 is Stopped pc status
sleep 2
shot first-disc
open_uri other.cue >/dev/null
check "the service plays the other disc" until_true 50 bash -c \
  "[ \"\$(playerctl -p spindle metadata xesam:album)\" = 'Other Album' ] && [ \"\$(playerctl -p spindle status)\" = Playing ]"
stop_unanswered
check "and stops it when asked without an answer" until_true 30 is Stopped pc status
sleep 2
shot other-disc
check "the panel shows the other disc" test "$(same first-disc other-disc)" != 0
open_uri titled.cue >/dev/null
until_true 50 is Playing pc status
stop_unanswered
until_true 30 is Stopped pc status
sleep 2
shot first-again
check "and the first disc again, as it showed it" test "$(same first-disc first-again)" = 0

flood_out=$("$flood" 10000 1000)
check "the flood was answered ($flood_out)" test -n "$flood_out"
close_started=$(date +%s%N)
"$work/bin/spindle" CLOSE >/dev/null 2>&1
close_status=$?
check "spindle CLOSE after the flood succeeds (status $close_status)" test "$close_status" = 0
check "and the panel closes" until_true 100 bash -c "! kill -0 $panel 2>/dev/null"
echo "note: CLOSE after the flood took $((($(date +%s%N) - close_started) / 1000000)) ms"
panel=
pc stop

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
