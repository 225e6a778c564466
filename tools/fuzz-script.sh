#!/usr/bin/env bash
# Fuzzes the script engine (compiler and interpreter) with libFuzzer.
#
# Opt-in and bounded: runs for FUZZ_SECONDS (default 60) and stops.
# Requires clang and libFuzzer's runtime (Debian: clang, libclang-rt-14-dev).
# Crashes are written to build-fuzz/crashes/; keep each one as a regression
# case in tests/script/ once it is fixed.
#
#   tools/fuzz-script.sh [seconds]
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-${FUZZ_SECONDS:-60}}"
build="$root/build-fuzz"

command -v clang++ >/dev/null || { echo "clang++ not found (apt-get install clang libclang-rt-14-dev)" >&2; exit 1; }

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" \
  -DRURIVA_SANITIZE=address,undefined -DRURIVA_FUZZ=ON >/dev/null
cmake --build "$build" -j"${RURIVA_JOBS:-$(nproc)}" --target fuzz_script

corpus="$build/corpus"
mkdir -p "$corpus" "$build/crashes"
# Seed with the scripts the tests use and a few hand-written ones.
cp -n "$root"/tests/fuzz/seeds/*.nut "$corpus"/ 2>/dev/null || true

"$build/tests/fuzz/fuzz_script" "$corpus" \
  -dict="$root/tests/fuzz/script.dict" \
  -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$build/crashes/"
