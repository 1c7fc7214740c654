#!/usr/bin/env bash
# The main job: a full publish-and-update cycle on loopback.
#
# As the publisher: make a key pair, build the updater with its public key
# and the feed address, make a game archive, sign release 2 and serve the
# feed and the archive over HTTPS. As the game: boot, check, stage (showing
# progress), boot into the new release on trial, acknowledge it, boot again.
# Every answer is printed decoded. Everything lives under build/demo.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

bash scripts/ensure_packages.sh

demo="$repo/build/demo"
rm -rf "$demo"
mkdir -p "$demo"/{publisher,www/updates,www/content,certs,save}

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

step() { printf '\n== %s\n' "$*"; }

# Decodes a result or progress file: key TAB escaped-value per line.
show() {
  python3 - "$1" <<'PY'
import sys, urllib.parse
for line in open(sys.argv[1], encoding="utf-8", errors="replace").read().splitlines():
    key, _, value = line.partition("\t")
    print(f"   {key:14} {urllib.parse.unquote_plus(value)!r}")
PY
}

step "1. Build the publisher tools (the same program, any configuration)"
cmake --preset release >/dev/null
cmake --build --preset release --target lumora-updater >/dev/null
tool="$repo/build/release/lumora-updater"

step "2. keygen: a new Ed25519 key pair (keep publisher.key secret, outside the repository)"
"$tool" keygen -key "$demo/publisher/publisher.key" -public "$demo/publisher/publisher.pub"
public_key=$(cat "$demo/publisher/publisher.pub")
echo "   public key: $public_key"

step "3. Start the release server (HTTPS on loopback, throwaway CA)"
python3 scripts/serve_release.py --root "$demo/www" --certs "$demo/certs" --ready-file "$demo/port" &
pids+=($!)
for _ in $(seq 100); do [ -s "$demo/port" ] && break; sleep 0.1; done
port=$(cat "$demo/port")
feed_url="https://127.0.0.1:$port/updates/stable.json"
echo "   feed: $feed_url"
export SSL_CERT_FILE="$demo/certs/ca.pem"

step "4. Build the updater that ships with the game: public key and feed address are compiled in"
cmake -S "$repo" -B "$demo/updater-build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMORA_BUILD_TESTS=OFF \
  -DLUMORA_PUBLIC_KEY="$public_key" -DLUMORA_FEED_URL="$feed_url" >/dev/null
cmake --build "$demo/updater-build" --target lumora-updater >/dev/null
updater="$demo/updater-build/lumora-updater"

step "5. Make the game content for release 2 (a .love archive)"
archive="$demo/www/content/lumora-0.3.0.love"
python3 - "$archive" <<'PY'
import random, sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as game:
    game.writestr("conf.lua", 'function love.conf(t) t.identity = "lumora" end\n')
    game.writestr("main.lua", 'function love.draw() love.graphics.print("Lumora 0.3.0", 10, 10) end\n')
    game.writestr("native_updates.lua", 'return { channel = "stable" }\n')
    game.writestr("assets/music.ogg", random.Random(3).randbytes(48 << 20), zipfile.ZIP_STORED)
PY
ls -l "$archive" | awk '{print "   " $5 " bytes"}'

step "6. sign: release 2 (version 0.3.0) becomes the feed document"
printf 'New island to explore.\nFaster loading.\n' >"$demo/publisher/notes.txt"
"$tool" sign -key "$demo/publisher/publisher.key" -public "$demo/publisher/publisher.pub" \
  -game "$archive" -url "https://127.0.0.1:$port/content/lumora-0.3.0.love" \
  -version 0.3.0 -sequence 2 -source demo -notes "$demo/publisher/notes.txt" \
  -out "$demo/www/updates/stable.json"
sed 's/^/   /' "$demo/www/updates/stable.json"

save="$demo/save"
printf 'player one' >"$save/savegame_slot1.dat"
job=0
request() {
  local word=$1
  shift
  job=$((job + 1))
  echo "-- $word $*"
  "$updater" "$word" -root "$save" -job "demo-$job" "$@" || true
  show "$save/.lumora-updates-v1/result-demo-$job.txt"
}

step "7. The game starts (a stand-in game process) and boots: the baseline content"
sleep 600 &
game=$!
pids+=($game)
request boot -pid "$game"

step "8. The game checks the feed"
request check

step "9. The game stages the release, watching the progress file"
job=$((job + 1))
progress="$save/.lumora-updates-v1/progress-demo-$job.txt"
"$updater" stage -root "$save" -job "demo-$job" &
stage=$!
last=""
while kill -0 "$stage" 2>/dev/null; do
  if [ -f "$progress" ] && [ "$(cat "$progress")" != "$last" ]; then
    last=$(cat "$progress")
    echo "   progress: $(tr '\t\n' '= ' <"$progress")"
  fi
  sleep 0.05
done
wait "$stage" || true
if [ -f "$progress" ] && [ "$(cat "$progress")" != "$last" ]; then
  echo "   progress: $(tr '\t\n' '= ' <"$progress")"
fi
show "$save/.lumora-updates-v1/result-demo-$job.txt"

step "10. The game restarts: the saves are backed up and release 2 runs on trial"
kill "$game"; wait "$game" 2>/dev/null || true
sleep 600 &
game=$!
pids+=($game)
request boot -pid "$game"
echo "   backups: $(ls "$save/.lumora-updates-v1/backups")"

step "11. Release 2 runs well: the game acknowledges it"
request ack -sequence 2

step "12. The next start keeps release 2, no longer on trial"
request boot -pid "$game"

result="$save/.lumora-updates-v1/result-demo-$job.txt"
if grep -q "^status	active" "$result" && ! grep -q "^trial" "$result"; then
  echo
  echo "demo complete: release 2 installed and confirmed"
else
  echo
  echo "demo FAILED: the last boot did not report release 2 as active" >&2
  exit 1
fi
