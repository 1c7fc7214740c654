#!/usr/bin/env bash
# The updater's benchmarks, each measured side by side with its reference in
# the same run (bench/timing.py alternates the cases and prints medians):
#
#   1. start-up: `boot` with an empty store and `check` against the loopback
#      feed, against `true` and `curl -s` of the same feed;
#   2. `stage` of a small and of a large archive from the loopback HTTPS
#      server against `curl -o` of the same URL (the target's reference) and,
#      for comparison, `curl -o` followed by the digest and the flush that
#      stage also does; with peak memory;
#   3. `boot` with an active archive (small and large), against the bare
#      SHA-256 loop, `openssl dgst -sha256` and `sha256sum` over the same file;
#   4. validateArchive over 100,000 entries (bench_archive);
#   5. Engine::checkContent throughput against the bare loop (bench_content).
#
#   bash bench/run.sh
#
# Environment: BENCH_SIZE_MB (large archive, default 1024), BENCH_SMALL_MB
# (default 1), BENCH_RUNS (default 5), BENCH_BUILD (build directory, default
# build/bench-release). Everything else lives in a build/bench-work.* folder
# that is removed on exit, together with the server. Exits with status 1
# when a target is missed.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

size_mb=${BENCH_SIZE_MB:-1024}
small_mb=${BENCH_SMALL_MB:-1}
runs=${BENCH_RUNS:-5}
# Start-up cases take milliseconds and vary by several per cent from run to
# run on a shared machine; they get ten times the runs for a steady median.
startup_runs=$((runs * 10))
build=${BENCH_BUILD:-$repo/build/bench-release}
timing=(python3 "$repo/bench/timing.py")

bash scripts/ensure_packages.sh

mkdir -p "$repo/build"
work=$(mktemp -d "$repo/build/bench-work.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

say() { printf '%s\n' "$*" >&2; }
load() { printf 'load average %s, %s cores' "$(cut -d' ' -f1-3 /proc/loadavg)" "$(nproc)"; }

say "benchmark: large archive ${size_mb} MiB, small ${small_mb} MiB, ${runs} runs; $(load)"

# --- Build: the publisher tools first, then the updater with this run's key
# and feed address compiled in (only the settings unit is rebuilt).
cmake --preset release -B "$build" -DLUMORA_BUILD_TESTS=OFF -DLUMORA_PUBLIC_KEY= >/dev/null
cmake --build "$build" --target lumora-updater bench_sha256 bench_archive bench_content >/dev/null
mkdir -p "$work"/{publisher,www/updates,www/content,certs,stores}
"$build/lumora-updater" keygen -key "$work/publisher/key" -public "$work/publisher/pub"

python3 scripts/serve_release.py --root "$work/www" --certs "$work/certs" --ready-file "$work/port" &
pids+=($!)
for _ in $(seq 200); do [ -s "$work/port" ] && break; sleep 0.05; done
[ -s "$work/port" ] || { say "the release server did not start"; exit 1; }
port=$(cat "$work/port")
base="https://127.0.0.1:$port"
feed="$base/updates/stable.json"
export SSL_CERT_FILE="$work/certs/ca.pem"

cmake --preset release -B "$build" -DLUMORA_BUILD_TESTS=OFF \
  -DLUMORA_PUBLIC_KEY="$(cat "$work/publisher/pub")" -DLUMORA_FEED_URL="$feed" >/dev/null
cmake --build "$build" --target lumora-updater >/dev/null
updater="$build/lumora-updater"

# --- Releases: a game archive of the three Lua files and one stored asset.
make_archive() {  # path MiB
  python3 - "$1" "$2" <<'PY'
import os, sys, zipfile
path, mib = sys.argv[1], int(sys.argv[2])
block = os.urandom(1 << 20)
with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as game:
    game.writestr("conf.lua", 'function love.conf(t) t.identity = "lumora" end\n')
    game.writestr("main.lua", 'function love.draw() love.graphics.print("Lumora", 10, 10) end\n')
    game.writestr("native_updates.lua", 'return { channel = "stable" }\n')
    with game.open("assets/blob.bin", "w", force_zip64=True) as asset:
        for _ in range(mib):
            asset.write(block)
PY
}
printf 'Benchmark release.\n' >"$work/publisher/notes"
sign() {  # name MiB
  make_archive "$work/www/content/$1.love" "$2"
  "$updater" sign -key "$work/publisher/key" -public "$work/publisher/pub" \
    -game "$work/www/content/$1.love" -url "$base/content/$1.love" -version 0.3.0 -sequence 2 \
    -source bench -notes "$work/publisher/notes" -out "$work/www/updates/$1.json" >/dev/null
}
say "making and signing the archives"
sign small "$small_mb"
sign large "$size_mb"
# The archives just written must reach the device before anything is timed,
# or their write-back lands in the measurements (every flush the updater
# makes would wait for it).
sync
small_bytes=$(stat -c %s "$work/www/content/small.love")
large_bytes=$(stat -c %s "$work/www/content/large.love")
publish() { cp "$work/www/updates/$1.json" "$work/www/updates/stable.json.tmp" && mv "$work/www/updates/stable.json.tmp" "$work/www/updates/stable.json"; }

sleep 3600 &
game=$!
pids+=($game)

results="$work/results.jsonl"
tab=$'\t'  # result files hold one "key TAB value" line per entry
store() { printf '%s/stores/%s' "$work" "$1"; }
answer() { printf '%s/.lumora-updates-v1/result-%s.txt' "$(store "$1")" "$2"; }
request() {  # store job word args...: one request, which must succeed
  local name=$1 job=$2
  shift 2
  mkdir -p "$(store "$name")"
  "$updater" "$1" -root "$(store "$name")" -job "$job" "${@:2}" || { cat "$(answer "$name" "$job")" >&2; exit 1; }
}

# --- 1. Start-up cost: empty store.
publish small
mkdir -p "$(store empty)"
"${timing[@]}" --title "start-up: empty-store boot and check against the loopback feed" \
  --runs "$startup_runs" --results "$results" \
  --case "true=true" \
  --case "boot=$updater boot -root $(store empty) -job boot -pid $game" \
  --verify "boot=grep -q '^status${tab}baseline' $(answer empty boot)" \
  --case "check=$updater check -root $(store empty) -job check" \
  --verify "check=grep -q '^status${tab}available' $(answer empty check)" \
  --case "curl-s=curl -s --cacert $SSL_CERT_FILE $feed" \
  --check "boot:wall<=10" --check "check:wall<=1.00*curl-s"

# --- 2 and 3, for each archive size.
measure_size() {  # name bytes ratio-targets(yes/no)
  local name=$1 bytes=$2 root content stage_ratio=() boot_ratio=()
  if [ "$3" = yes ]; then
    stage_ratio=(--check "stage:wall<=1.25*curl-o")
    boot_ratio=(--check "boot:wall<=1.10*bare-sha256" --check "boot:cpu<=1.10*bare-sha256")
  fi
  root=$(store "$name")
  mkdir -p "$root"
  publish "$name"
  content="$root/.lumora-updates-v1/content/$(python3 -c 'import json,base64,sys; print(json.loads(base64.b64decode(json.load(open(sys.argv[1]))["payload"]))["sha256"])' "$work/www/updates/$name.json").love"
  cat "$work/www/content/$name.love" >/dev/null
  # Each run starts on a quiet device: the previous run's file is deleted
  # and the deletion committed (a flushed file's blocks are freed and
  # discarded at the next commit, which would otherwise land in whichever
  # case runs next).
  "${timing[@]}" --title "stage of the $name archive ($((bytes >> 20)) MiB) from the loopback HTTPS server" \
    --runs "$runs" --bytes "$bytes" --results "$results" \
    --prep "stage=rm -f $root/.lumora-updates-v1/content/*.love $root/.lumora-updates-v1/ready.json && sync" \
    --case "stage=$updater stage -root $root -job stage" \
    --verify "stage=grep -q '^status${tab}ready' $(answer "$name" stage) && test -f $content" \
    --prep "curl-o=rm -f $work/curl.out && sync" \
    --case "curl-o=curl -s --cacert $SSL_CERT_FILE -o $work/curl.out $base/content/$name.love" \
    "${stage_ratio[@]}" --check "stage:rss<=16"
  rm -f "$work/curl.out"
  # For comparison only, in a group of its own so that it cannot disturb the
  # target's pair: the same work done by the standard tools in sequence.
  "${timing[@]}" --title "for comparison: curl -o of the $name archive, then openssl dgst -sha256 and sync -d" \
    --runs "$runs" --bytes "$bytes" --results "$results" \
    --prep "curl-o-sha-sync=rm -f $work/curl.out && sync" \
    --case "curl-o-sha-sync=sh -c 'curl -s --cacert $SSL_CERT_FILE -o $work/curl.out $base/content/$name.love && openssl dgst -sha256 $work/curl.out >/dev/null && sync -d $work/curl.out'"
  rm -f "$work/curl.out" && sync

  # Promote the staged release and confirm it, so that every later boot
  # checks an active archive.
  request "$name" promote boot -pid "$game"
  grep -q "^trial${tab}yes" "$(answer "$name" promote)" || { say "boot did not promote the $name release"; exit 1; }
  request "$name" ack ack -sequence 2

  "${timing[@]}" --title "boot with the active $name archive ($((bytes >> 20)) MiB), page cache warm" \
    --runs "$runs" --bytes "$bytes" --results "$results" \
    --case "boot=$updater boot -root $root -job boot -pid $game" \
    --verify "boot=grep -q '^status${tab}active' $(answer "$name" boot) && ! grep -q '^message' $(answer "$name" boot)" \
    --case "bare-sha256=$build/bench/bench_sha256 --bare $content" \
    --case "openssl-dgst=openssl dgst -sha256 $content" \
    --case "sha256sum=sha256sum $content" \
    "${boot_ratio[@]}" --check "boot:rss<=16"
}
# The ratio targets hold for the large archive; the small one shows that
# memory stays flat (its times are mostly start-up and connections).
measure_size small "$small_bytes" no
measure_size large "$large_bytes" yes

# --- 4. validateArchive over 100,000 entries.
echo
echo "== validateArchive, 100,000 entries (bench_archive)"
(cd "$work" && "$build/bench/bench_archive") | sed 's/^/   /'

# --- 5. checkContent throughput.
echo
echo "== Engine::checkContent against the bare SHA-256 loop (bench_content)"
"$build/bench/bench_content" "$work/www/content/large.love" "$runs" | sed 's/^/   /'

echo
echo "== Machine: $(load) at the end"
"${timing[@]}" --summary "$results"
