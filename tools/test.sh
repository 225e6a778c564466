#!/usr/bin/env bash
# Checks the layout of the C++ sources, builds the whole tree in Release
# without running anything, then builds everything and runs every test: a
# plain debug build, then the same suites under AddressSanitizer with
# UndefinedBehaviorSanitizer, then the threaded suites under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh

# The house layout (.clang-format) of every C++ source, before anything builds.
find app bench device emulator platform script systems tests tools \
  \( -name '*.cpp' -o -name '*.h' \) -print0 | xargs -0 clang-format --dry-run --Werror

# RURIVA_JOBS caps the parallelism where several builds share a machine.
jobs=${RURIVA_JOBS:-$(nproc)}
export QT_QPA_PLATFORM=offscreen
# Full unwinding, so that leaks inside Qt's plugins can be told by their module.
export LSAN_OPTIONS="suppressions=$PWD/tools/lsan.supp:print_suppressions=0:fast_unwind_on_malloc=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Qt is not instrumented; see tools/tsan.supp.
export TSAN_OPTIONS="suppressions=$PWD/tools/tsan.supp:ignore_noninstrumented_modules=1"

run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  ctest --test-dir "$dir" --output-on-failure -j"$jobs"
}

# Release: the optimiser warns about code that the debug builds pass, and
# warnings are errors. Everything must compile there, tests and benchmarks
# included; nothing is run.
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DRURIVA_BENCH=ON >/dev/null
cmake --build build/release -j"$jobs"

run_suite build/debug
run_suite build/asan -DRURIVA_SANITIZE=address,undefined

# ThreadSanitizer: only the suites labelled "threads" (each CTest entry is
# named after its executable, so those are the targets to build).
if [ -z "${RURIVA_SKIP_TSAN:-}" ]; then
  cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=Debug -DRURIVA_SANITIZE=thread >/dev/null
  mapfile -t threaded < <(ctest --test-dir build/tsan -N -L threads | sed -n 's/^ *Test *#[0-9]*: *//p')
  if [ ${#threaded[@]} -gt 0 ]; then
    cmake --build build/tsan -j"$jobs" --target "${threaded[@]}"
    ctest --test-dir build/tsan --output-on-failure -j"$jobs" -L threads
  fi
fi
