#!/usr/bin/env bash
# The installed panel on a virtual display with a session bus of its own: the names a desktop
# matches it by are one. The window's class (both halves of WM_CLASS) is the desktop file's
# StartupWMClass, and the media player's DesktopEntry is the desktop file's id.
#   installed_identity_test.sh BUILD_FOLDER
set -euo pipefail
build=$1
for tool in Xvfb xdotool xprop dbus-run-session dbus-send setpriv; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

work=$(mktemp -d /tmp/spindle-identity-XXXXXX)
chmod 755 "$work"
prefix="$work/prefix"
xvfb=""
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  # Only this test's own copy, known by its executable (a command line can say anything).
  for exe in /proc/[0-9]*/exe; do
    case "$(readlink "$exe" 2>/dev/null)" in
      "$prefix"/lib/spindle/spindle*) pid=${exe#/proc/} && kill "${pid%/exe}" 2>/dev/null || true ;;
    esac
  done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  [ -f "$work/home/panel.log" ] && sed "s/^/panel: /" "$work/home/panel.log" >&2
  exit 1
}

cmake --install "$build" --prefix "$prefix" >/dev/null
mkdir -p "$work/home" && mkdir -m 700 "$work/runtime"
as_user() { "$@"; }
if [ "$(id -u)" -eq 0 ]; then
  chown 65534:65534 "$work/home" "$work/runtime"
  as_user() { setpriv --reuid=65534 --regid=65534 --clear-groups -- "$@"; }
fi

# -noreset: a server whose last client leaves resets, refusing whoever connects meanwhile
# (the panel starting while an xdotool call ends).
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x1024x24 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
display=":$(head -1 "$work/display")"

cat >"$work/session.sh" <<'SESSION'
set -u
"$PREFIX/bin/spindle" >"$HOME/panel.log" 2>&1 &
panel=$!
window=""
for _ in $(seq 120); do
  window=$(xdotool search --name '^Quorva Spindle$' 2>/dev/null | head -1 || true)
  [ -n "$window" ] && break
  sleep 0.25
done
if [ -n "$window" ]; then
  echo "class: $(xprop -id "$window" WM_CLASS)"
  entry=""
  for _ in $(seq 40); do
    entry=$(dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.spindle \
      /org/mpris/MediaPlayer2 org.freedesktop.DBus.Properties.Get \
      string:org.mpris.MediaPlayer2 string:DesktopEntry 2>/dev/null |
      sed -n 's/.*string "\(.*\)".*/\1/p')
    [ -n "$entry" ] && break
    sleep 0.25
  done
  echo "entry: $entry"
fi
"$PREFIX/bin/spindle" CLOSE
for _ in $(seq 100); do kill -0 "$panel" 2>/dev/null || break; sleep 0.1; done
SESSION
result=$(cd "$work/home" && as_user env -i PATH=/usr/bin:/bin HOME="$work/home" \
  XDG_RUNTIME_DIR="$work/runtime" DISPLAY="$display" QT_QPA_PLATFORM=xcb PREFIX="$prefix" \
  SPINDLE_DRIVE="$prefix/lib/spindle/demo/demo.cue" SPINDLE_AUDIO_DEVICE=null \
  SPINDLE_CDD_IDLE_MS=1000 SPINDLE_MUSICBRAINZ=off \
  timeout 120 dbus-run-session -- bash "$work/session.sh" 2>&1) || true

desktop=$(ls "$prefix"/share/applications/*.desktop)
[ "$(echo "$desktop" | wc -l)" -eq 1 ] || fail "more than one desktop file: $desktop"
id=$(basename "$desktop" .desktop)
wmclass=$(sed -n 's/^StartupWMClass=//p' "$desktop")
[ -n "$wmclass" ] || fail "$desktop has no StartupWMClass"
class=$(sed -n 's/^class: //p' <<<"$result")
[ -n "$class" ] || fail "the panel's window did not appear ($result)"
[ "$class" = "WM_CLASS(STRING) = \"$wmclass\", \"$wmclass\"" ] ||
  fail "the window's class is not the desktop file's StartupWMClass $wmclass: $class"
entry=$(sed -n 's/^entry: //p' <<<"$result")
[ "$entry" = "$id" ] || fail "the media player's DesktopEntry '$entry' is not the desktop file's id $id"
echo "one identity: $id, $class, DesktopEntry $entry"
