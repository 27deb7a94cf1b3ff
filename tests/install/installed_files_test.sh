#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a desktop needs of it: the command
# on the path, the program folder, a desktop file and metainfo that their validators accept and
# that name one identity, the icon at every size, the on-screen display's autostart entry, the
# compressed manual page, the licence and the guides.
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

for f in spindle spindle-osd; do
  [ -L "$prefix/bin/$f" ] || fail "bin/$f is not a link"
  [ "$(readlink -f "$prefix/bin/$f")" = "$(readlink -f "$program/$f")" ] ||
    fail "bin/$f does not lead to the program folder"
  case "$(readlink "$prefix/bin/$f")" in
    /*) fail "bin/$f is an absolute link, which breaks when the tree is moved" ;;
  esac
done
"$prefix/bin/spindle" --version | grep -q '^spindle (Quorva Spindle) ' || fail "bin/spindle --version"

desktop="$prefix/share/applications/$id.desktop"
metainfo="$prefix/share/metainfo/$id.metainfo.xml"
desktop-file-validate "$desktop" || fail "desktop-file-validate refused $desktop"
appstreamcli validate --no-net --pedantic "$metainfo" || fail "appstreamcli refused $metainfo"
grep -qx 'Exec=spindle PLAY %f' "$desktop" || fail "the desktop file does not start 'spindle PLAY %f'"
mimetypes=$(sed -n 's/^MimeType=//p' "$desktop")
for type in x-content/audio-cdda application/x-cue application/x-cdrdao-toc; do
  [[ ";$mimetypes" == *";$type;"* ]] || fail "the desktop file is not offered for $type: $mimetypes"
done
# One identity: the desktop file's name, the window class it expects, the AppStream id and the
# desktop file AppStream launches.
[ "$(sed -n 's/^StartupWMClass=//p' "$desktop")" = "$id" ] || fail "StartupWMClass is not $id"
grep -q "<id>$id</id>" "$metainfo" || fail "the AppStream id is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
  fail "AppStream does not launch $id.desktop"
grep -q '<project_license>GPL-3.0-or-later</project_license>' "$metainfo" ||
  fail "AppStream does not give the licence"
! grep -q '@[A-Z_]*@' "$metainfo" || fail "the metainfo has unfilled placeholders"

autostart="$prefix/etc/xdg/autostart/$id.osd.desktop"
desktop-file-validate "$autostart" || fail "desktop-file-validate refused $autostart"
grep -qx 'Exec=spindle-osd' "$autostart" || fail "the autostart entry does not start spindle-osd"
grep -qx 'X-GNOME-Autostart-enabled=false' "$autostart" || fail "the autostart entry is not off"
grep -q '<screenshot' "$metainfo" || fail "the metainfo has no screenshot"
grep -q '<release version="[0-9]' "$metainfo" || fail "the metainfo has no release"

icons="$prefix/share/icons/hicolor"
grep -q '<svg' "$icons/scalable/apps/$id.svg" || fail "no scalable icon"
for n in 16 22 24 32 48 64 128 256; do
  png="$icons/${n}x${n}/apps/$id.png"
  [ -f "$png" ] || fail "no ${n}x${n} icon"
  [ "$(identify -format '%wx%h' "$png")" = "${n}x${n}" ] || fail "$png is not ${n}x${n}"
done

manfolder="$prefix/share/man/man1"
[ -f "$manfolder/spindle.1.gz" ] && [ ! -e "$manfolder/spindle.1" ] || fail "no compressed manual page"
[ "$(readlink -f "$manfolder/spindle-osd.1.gz")" = "$(readlink -f "$manfolder/spindle.1.gz")" ] ||
  fail "spindle-osd has no manual page"
man="$prefix/page.1"
zcat "$manfolder/spindle.1.gz" >"$man"
! grep -q '@[A-Z_]*@' "$man" || fail "the manual page has unfilled placeholders"
grep -q "$prefix/lib/spindle/" "$man" || fail "the manual page does not name the program folder"
warnings=$(groff -man -ww -z "$man" 2>&1 || true)
[ -z "$warnings" ] || fail "the manual page does not format cleanly: $warnings"
for word in PLAY CLOSE DESTROY IMAGE spindle\\-osd autostart SPINDLE_DRIVE SPINDLE_DEBUG XDG_CONFIG_HOME; do
  grep -q "$word" "$man" || fail "the manual page does not mention $word"
done

doc="$prefix/share/doc/spindle"
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$doc/copyright" ||
  fail "the copyright file is not machine-readable"
grep -q '^License: GPL-3+' "$doc/copyright" || fail "the copyright file does not give the licence"
zcat "$doc/changelog.gz" | head -1 | grep -q "^spindle ($("$prefix/bin/spindle" --version | awk '{print $NF}'))" ||
  fail "the changelog's first entry is not this version"

for f in README.md skin-format.md remote-keys.md; do
  [ -f "$prefix/share/doc/spindle/$f" ] || fail "share/doc/spindle/$f is missing"
done
echo "installed tree in order"
