#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a desktop needs of it: the command
# on the path, the program folder, a desktop file and metainfo that their validators accept, the
# icon at every size, the manual page and the guides.
#   installed_files_test.sh BUILD_FOLDER
set -euo pipefail
build=$1
prefix=$(mktemp -d /tmp/spindle-install-XXXXXX)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

id=com.quorva.spindle
program="$prefix/lib/spindle"
for f in spindle spindle-cdd spindle-osd; do
  [ -x "$program/$f" ] || fail "$program/$f is not an installed program"
done
for f in libKvxRmt32.so Spindle.BRC demo/demo.cue demo/demo.bin; do
  [ -f "$program/$f" ] || fail "$program/$f is missing"
done
[ -d "$program/Spindle" ] && [ -n "$(ls "$program/Spindle")" ] || fail "the skin's bitmaps are missing"
[ ! -e "$program/spindle.INI" ] || fail "a settings file was installed"

[ -L "$prefix/bin/spindle" ] || fail "bin/spindle is not a link"
[ "$(readlink -f "$prefix/bin/spindle")" = "$(readlink -f "$program/spindle")" ] ||
  fail "bin/spindle does not lead to the program folder"
case "$(readlink "$prefix/bin/spindle")" in
  /*) fail "bin/spindle is an absolute link, which breaks when the tree is moved" ;;
esac
"$prefix/bin/spindle" --version | grep -q '^spindle (Quorva Spindle) ' || fail "bin/spindle --version"

desktop="$prefix/share/applications/$id.desktop"
metainfo="$prefix/share/metainfo/$id.metainfo.xml"
desktop-file-validate "$desktop" || fail "desktop-file-validate refused $desktop"
appstreamcli validate --no-net --pedantic "$metainfo" || fail "appstreamcli refused $metainfo"
grep -qx 'Exec=spindle PLAY' "$desktop" || fail "the desktop file does not start 'spindle PLAY'"
grep -qx 'MimeType=x-content/audio-cdda;' "$desktop" || fail "the desktop file is not offered for audio CDs"
grep -q '<screenshot' "$metainfo" || fail "the metainfo has no screenshot"
grep -q '<release version="[0-9]' "$metainfo" || fail "the metainfo has no release"

icons="$prefix/share/icons/hicolor"
grep -q '<svg' "$icons/scalable/apps/$id.svg" || fail "no scalable icon"
for n in 16 22 24 32 48 64 128 256; do
  png="$icons/${n}x${n}/apps/$id.png"
  [ -f "$png" ] || fail "no ${n}x${n} icon"
  [ "$(identify -format '%wx%h' "$png")" = "${n}x${n}" ] || fail "$png is not ${n}x${n}"
done

man="$prefix/share/man/man1/spindle.1"
[ -f "$man" ] || fail "no manual page"
! grep -q '@[A-Z_]*@' "$man" || fail "the manual page has unfilled placeholders"
grep -q "$prefix/lib/spindle/" "$man" || fail "the manual page does not name the program folder"
warnings=$(groff -man -ww -z "$man" 2>&1 || true)
[ -z "$warnings" ] || fail "the manual page does not format cleanly: $warnings"
for word in PLAY CLOSE DESTROY SPINDLE_DRIVE SPINDLE_DEBUG XDG_CONFIG_HOME; do
  grep -q "$word" "$man" || fail "the manual page does not mention $word"
done

for f in README.md skin-format.md remote-keys.md; do
  [ -f "$prefix/share/doc/spindle/$f" ] || fail "share/doc/spindle/$f is missing"
done
echo "installed tree in order"
