#!/usr/bin/env bash
# Seeds for fuzz_json: the record documents the program reads (state files
# with nested envelopes, ready files, feeds), whose shapes the fuzzed record
# mirrors.
#   seeds/fuzz_json.sh CORPUS_DIR BUILD_DIR
set -euo pipefail
"${2:?build directory}/fuzz/make_verify_seeds" "${1:?corpus directory}" --records
