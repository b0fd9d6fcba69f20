#!/usr/bin/env bash
# Cross-builds the gateway library as a 64-bit Windows DLL with mingw-w64.
# Usage: scripts/gateway-dll.sh [build-dir]   (default /tmp/gateway-dll-build)
# Prints the path of the DLL on its last line.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-/tmp/gateway-dll-build}"
if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1; then
    echo "x86_64-w64-mingw32-g++-posix not found (package g++-mingw-w64-x86-64)" >&2
    exit 77
fi
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
# Flags meant for the host compiler must not reach the cross compiler.
env -u CFLAGS -u CXXFLAGS -u LDFLAGS -u CPPFLAGS \
    cmake -S "$here/gateway" -B "$build" "${generator[@]}" \
      -DCMAKE_TOOLCHAIN_FILE="$here/gateway/cmake/mingw-w64-x86_64.cmake" \
      -DCMAKE_BUILD_TYPE=Release >/dev/null
env -u CFLAGS -u CXXFLAGS -u LDFLAGS -u CPPFLAGS cmake --build "$build" --target PYLONET_TCP -j "$(nproc)" >/dev/null
echo "$build/PYLONET_TCP.dll"
