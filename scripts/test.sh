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
  # The Firebird client loads its engine and plugins with dlopen; they hold thread-local storage
  # and are unloaded at shutdown, which leaves the sanitizer's record of dynamic TLS pointing at
  # freed memory, and the leak check at exit then crashes. intercept_tls_get_addr=0 stops that
  # record (static TLS, stacks, globals and the heap are still scanned).
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0}
  export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp:print_suppressions=0}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  (cd build-sanitize && ctest --output-on-failure -j 2)
fi
