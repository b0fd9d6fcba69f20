#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite: the normal build, the same suite under AddressSanitizer
# and UndefinedBehaviorSanitizer, and a short run of every fuzz target.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

"$here/scripts/setup.sh" build
(cd "$here/build" && ctest --no-tests=error --output-on-failure -j "$jobs")

if [ "${TARNWICK_QUICK:-0}" != 1 ]; then
    "$here/scripts/setup.sh" build-asan -DTARNWICK_SANITIZE=ON
    (cd "$here/build-asan" && \
        ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
        ctest --no-tests=error --output-on-failure -j "$jobs" -LE nosanitize)

    CC=clang-14 CXX=clang++-14 "$here/scripts/setup.sh" build-fuzz -DTARNWICK_FUZZ=ON
    (cd "$here/build-fuzz" && ctest --no-tests=error --output-on-failure -j "$jobs" -L fuzz)
fi
