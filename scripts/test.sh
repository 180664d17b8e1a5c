#!/usr/bin/env bash
# Installs what is needed, builds and runs every test. Non-zero on any failure.
# SANITIZE=1 also builds and runs the whole suite with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-sanitize/.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
export ISC_USER=${ISC_USER:-SYSDBA}
export ISC_PASSWORD=${ISC_PASSWORD:-masterkey}

scripts/build.sh
(cd build && ctest --output-on-failure -j 2)

if [ "${SANITIZE:-0}" = 1 ]; then
  BUILD_DIR=build-sanitize BUILD_TYPE=Debug CMAKE_EXTRA_ARGS=-DREPORTPLIM_SANITIZE=ON scripts/build.sh
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
  export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp:print_suppressions=0}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  (cd build-sanitize && ctest --output-on-failure -j 2)
fi
