#!/usr/bin/env bash
# Installs what is missing, builds Corvane and runs it with the given arguments.
#   ./run.sh --ingest examples/sample-card --project Sample --into /tmp/corvane-sample
set -euo pipefail
here="$(pwd)"
root="$(cd "$(dirname "$0")" && pwd)"
cd "$root"
./scripts/install-deps
# A folder of its own, so that its switches (no tests, no benchmarks) never leak into test.sh's build.
cmake -S . -B build-run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_BENCH=OFF >&2
cmake --build build-run --target corvane >&2
# Relative paths in the arguments are the caller's.
cd "$here"
exec "$root/build-run/src/app/corvane" "$@"
