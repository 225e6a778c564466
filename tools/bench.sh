#!/usr/bin/env bash
# Builds the benchmarks with optimisation and runs them; arguments go to
# Google Benchmark (e.g. --benchmark_filter=Crc).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DRURIVA_BENCH=ON -DRURIVA_TESTS=OFF >/dev/null
cmake --build build/bench -j"$(nproc)" --target ruriva-bench
QT_QPA_PLATFORM=offscreen exec build/bench/bench/ruriva-bench "$@"
