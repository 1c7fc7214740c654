#!/usr/bin/env bash
# Seeds for fuzz_verify: signed feed documents and bare payloads.
#   seeds/fuzz_verify.sh CORPUS_DIR BUILD_DIR
set -euo pipefail
"${2:?build directory}/fuzz/make_verify_seeds" "${1:?corpus directory}"
