#!/usr/bin/env bash
# The installed panel run by a user who cannot write its program folder, as with any installed
# copy: the panel is moved and closed, its position lands in the user's own settings file, and
# the next start opens the panel where it was left.
#   installed_position_test.sh BUILD_FOLDER
set -euo pipefail
build=$1
for tool in Xvfb xdotool setpriv; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

work=$(mktemp -d /tmp/spindle-position-XXXXXX)
chmod 755 "$work"
prefix="$work/prefix"
home="$work/home"
runtime="$work/runtime"
xvfb=""
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  # The playback service the panels started ends when idle; one still there is this test's.
  # Only this test's own copy, known by its executable (a command line can say anything).
  for exe in /proc/[0-9]*/exe; do
    case "$(readlink "$exe" 2>/dev/null)" in
      "$prefix"/lib/spindle/spindle*) pid=${exe#/proc/} && kill "${pid%/exe}" 2>/dev/null || true ;;
    esac
  done
  chmod -R u+w "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  [ -f "$work/panel.log" ] && sed 's/^/panel: /' "$work/panel.log" >&2
  exit 1
}

cmake --install "$build" --prefix "$prefix" >/dev/null
mkdir -p "$home"
mkdir -m 700 "$runtime"
if [ "$(id -u)" -eq 0 ]; then
  # Root writes anywhere: the panel runs as the unprivileged user nobody instead.
  chown 65534:65534 "$home" "$runtime"
  as_user() { setpriv --reuid=65534 --regid=65534 --clear-groups -- "$@"; }
else
  chmod -R a-w "$prefix/lib/spindle"
  as_user() { "$@"; }
fi

# -noreset: a server whose last client leaves resets, refusing whoever connects meanwhile
# (the panel starting while an xdotool call ends).
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x1024x24 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
display=":$(head -1 "$work/display")"

panel() {
  as_user env -i PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$runtime" DISPLAY="$display" \
    QT_QPA_PLATFORM=xcb SPINDLE_DRIVE="$prefix/lib/spindle/demo/demo.cue" \
    SPINDLE_AUDIO_DEVICE=null SPINDLE_CDD_IDLE_MS=1000 SPINDLE_MUSICBRAINZ=off \
    "$prefix/bin/spindle" "$@"
}
x() { DISPLAY="$display" timeout 10 "$@"; }
find_window() {
  local w=""
  for _ in $(seq 120); do
    w=$(x xdotool search --name '^Quorva Spindle$' 2>/dev/null | head -1 || true)
    [ -n "$w" ] && break
    sleep 0.25
  done
  [ -n "$w" ] || fail "the panel's window did not appear"
  echo "$w"
}
position() { x xdotool getwindowgeometry "$1" | sed -n 's/^ *Position: \([-0-9]*\),\([-0-9]*\).*/\1 \2/p'; }
close_panel() {
  # Whether the panel closes is what counts; the closing start's own status is not checked
  # (a sanitizer build reports its leaks through it).
  panel CLOSE || true
  for _ in $(seq 100); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
  fail "the panel did not close"
}

panel >"$work/panel.log" 2>&1 &
first=$!
window=$(find_window)
x xdotool windowmove "$window" 300 200
for _ in $(seq 40); do [ "$(position "$window")" = "300 200" ] && break; sleep 0.1; done
[ "$(position "$window")" = "300 200" ] || fail "the panel could not be moved: $(position "$window")"
close_panel "$first"

settings="$home/.config/spindle/spindle.INI"
[ ! -e "$prefix/lib/spindle/spindle.INI" ] || fail "a settings file appeared in the program folder"
[ -f "$settings" ] || fail "no settings file in the user's configuration folder"
grep -q '^\[Panel Position\]' "$settings" || fail "no panel position in $settings"
x_saved=$(sed -n 's/^X=\([-0-9]*\).*/\1/p' "$settings")
[ -n "$x_saved" ] && [ "$x_saved" -gt 0 ] || fail "the saved X is not the moved panel's: $x_saved"
! grep -qi 'could not be saved' "$work/panel.log" || fail "the panel said it lost its position"

panel >"$work/panel.log" 2>&1 &
second=$!
window=$(find_window)
read -r px py < <(position "$window")
close_panel "$second"
# The position is kept in skin pixels, so scaling there and back may move it by a pixel.
[ $((px - 300)) -ge -2 ] && [ $((px - 300)) -le 2 ] && [ $((py - 200)) -ge -2 ] && [ $((py - 200)) -le 2 ] ||
  fail "the next start opened the panel at $px,$py instead of 300,200"
echo "position kept in $settings and read back: $px,$py"
