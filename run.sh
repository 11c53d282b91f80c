#!/usr/bin/env bash
# Installs what is missing, builds Release and starts the client.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
qh_install_missing

build=${QH_BUILD_DIR:-build/release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQH_BUILD_TESTS=OFF -DQH_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target qinghe
exec "$build/src/app/qinghe" "$@"
