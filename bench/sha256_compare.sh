#!/usr/bin/env bash
# SHA-256 throughput side by side: libcrypto driven directly, our Sha256 at
# two buffer sizes (both from bench_sha256), `openssl dgst -sha256` and
# `sha256sum`. Every figure is the median of RUNS runs over a warm page
# cache, by wall-clock and by CPU time (user + system).
#
#   bench/sha256_compare.sh <path of bench_sha256> [file]
#
# Build the benchmark first, e.g.
#   cmake --build build/release --target bench_sha256
# Without a file, a 1 GiB file of random bytes is made and removed again.
set -euo pipefail

bench=${1:?usage: sha256_compare.sh <bench_sha256 binary> [file]}
file=${2:-}
runs=${RUNS:-3}
made=""
if [[ -z "$file" ]]; then
    file=$(mktemp "${TMPDIR:-/tmp}/lumora-sha256-compare.XXXXXX")
    made=$file
    trap 'rm -f "$made"' EXIT
    echo "creating $file (1 GiB)" >&2
    head -c $((1 << 30)) /dev/urandom >"$file"
fi
size=$(stat -c %s "$file")
cat "$file" >/dev/null  # warm the page cache

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Runs a command RUNS times; prints "<median wall> <median cpu>" in seconds.
timed() {
    local walls=() cpus=() out
    for ((i = 0; i < runs; i++)); do
        out=$( { TIMEFORMAT='%R %U %S'; time "$@" >/dev/null; } 2>&1 )
        read -r real user sys <<<"$out"
        walls+=("$real")
        cpus+=("$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')")
    done
    echo "$(printf '%s\n' "${walls[@]}" | median) $(printf '%s\n' "${cpus[@]}" | median)"
}

row() {  # name wall cpu
    awk -v n="$1" -v w="$2" -v c="$3" -v b="$size" \
        'BEGIN { m = b / 1048576; printf "%-28s %11.1f %11.1f\n", n, m / w, m / c }'
}

"$bench" "$file" "$runs" | cut -c1-52
row "openssl dgst -sha256" $(timed openssl dgst -sha256 "$file")
row "sha256sum" $(timed sha256sum "$file")
