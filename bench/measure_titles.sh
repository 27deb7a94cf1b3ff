#!/usr/bin/env bash
# The playback figures with title lookups off and with lookups on against a local stand-in of
# the web service that accepts the request and never answers (the worst case: every lookup
# runs into its time limit), side by side. Nothing leaves this machine.
# Usage: bench/measure_titles.sh [build folder] [seconds per window, default 10]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
seconds="${2:-10}"
work="$(mktemp -d /tmp/spindle-titles-bench.XXXXXX)"
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Accepts connections on 127.0.0.1 and holds them without a word.
python3 - "$work/port" <<'PY' &
import socket, sys, time
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(16)
open(sys.argv[1], "w").write(str(s.getsockname()[1]))
held = []
while True:
    c, _ = s.accept()
    held.append(c)
PY
server=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
port=$(cat "$work/port")

run() {
  XDG_CACHE_HOME="$work/cache-$1" SPINDLE_MUSICBRAINZ="$2" \
    SPINDLE_MUSICBRAINZ_URL="http://127.0.0.1:$port" \
    bash "$here/measure_playback.sh" "$build" "$seconds"
}
run off off > "$work/off.txt"
run on on > "$work/on.txt"
echo "Lookups off | lookups on, the web service never answering:"
paste -d '|' <(grep -E 'first sound|aplay|spindle PLAY|PLAY request|idle:|playing:|Peak|first frame' "$work/off.txt") \
             <(grep -E 'first sound|aplay|spindle PLAY|PLAY request|idle:|playing:|Peak|first frame' "$work/on.txt") |
  awk -F'|' '{printf "%-72s | %s\n", $1, $2}'
