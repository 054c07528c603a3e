#!/usr/bin/env bash
# Installs what is missing, builds the release client and starts it; arguments go to vyn_client.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DZENTH_TESTS=OFF -DZENTH_BENCH=OFF >/dev/null
cmake --build build --target vyn_client vyn_stream_preview
exec ./build/bin/vyn_client "$@"
