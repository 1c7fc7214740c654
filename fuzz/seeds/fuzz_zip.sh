#!/usr/bin/env bash
# Seeds for fuzz_zip: game archives written by make_zip_seeds.py.
#   seeds/fuzz_zip.sh CORPUS_DIR BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
python3 "$here/../make_zip_seeds.py" "${1:?corpus directory}"
