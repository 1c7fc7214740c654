#!/usr/bin/env bash
# Seeds for fuzz_records: feed documents, payloads, ready and state files.
#   seeds/fuzz_records.sh CORPUS_DIR BUILD_DIR
set -euo pipefail
"${2:?build directory}/fuzz/make_verify_seeds" "${1:?corpus directory}" --records
