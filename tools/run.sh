#!/usr/bin/env bash
# Builds the client and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DRURIVA_TESTS=OFF >/dev/null
cmake --build build/release -j"$(nproc)" --target ruriva-client
exec build/release/app/ruriva-client "$@"
