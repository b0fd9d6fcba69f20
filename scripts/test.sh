#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite: the normal build, the same suite under AddressSanitizer
# and UndefinedBehaviorSanitizer, the gateway library's tests under ThreadSanitizer, and a short run of every
# fuzz target.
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

    # ThreadSanitizer: the gateway library alone (Qt is not built for it), its units and its races.
    cmake -S "$here" -B "$here/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_TSAN=ON
    cmake --build "$here/build-tsan" --target gateway_tests --parallel "$jobs"
    (cd "$here/build-tsan" && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
        ctest --no-tests=error --output-on-failure -j "$jobs" -L gateway -LE nosanitize)

    CC=clang-14 CXX=clang++-14 cmake -S "$here" -B "$here/build-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DTARNWICK_FUZZ=ON
    cmake --build "$here/build-fuzz" --target fuzz_targets --parallel "$jobs"
    (cd "$here/build-fuzz" && ctest --no-tests=error --output-on-failure -j "$jobs" -L fuzz)
fi
