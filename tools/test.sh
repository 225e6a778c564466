#!/usr/bin/env bash
# Builds everything and runs every test: a plain debug build, then the same
# suites under AddressSanitizer with UndefinedBehaviorSanitizer, then the
# threaded suites under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
export LSAN_OPTIONS="suppressions=$PWD/tools/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" ${CTEST_ARGS:-}
}

run_suite build/debug
run_suite build/asan -DRURIVA_SANITIZE=address,undefined
if [ -z "${RURIVA_SKIP_TSAN:-}" ]; then
  CTEST_ARGS="-L threads" run_suite build/tsan -DRURIVA_SANITIZE=thread
fi
