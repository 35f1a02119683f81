#!/usr/bin/env bash
# Installs what is missing, builds Corvane and runs it with the given arguments.
#   ./run.sh --ingest examples/sample-card --project Sample --into /tmp/corvane-sample
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_BENCH=OFF >&2
cmake --build build --target corvane >&2
exec ./build/src/app/corvane "$@"
