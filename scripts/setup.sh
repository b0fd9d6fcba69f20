#!/usr/bin/env bash
# Installs the Debian packages that are missing, then configures and builds.
# Usage: scripts/setup.sh [build-dir] [extra cmake arguments...]
# By default it installs what building, running and testing need (packages-run.txt and packages.txt) and
# builds everything. With TARNWICK_RUN_ONLY=1 it installs only what building and running need and builds
# only the configurator.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
lists="$here/scripts/packages-run.txt"
[ "${TARNWICK_RUN_ONLY:-0}" = 1 ] || lists="$lists $here/scripts/packages.txt"
# shellcheck disable=SC2086
packages=$(cat $lists | grep -v '^#' | tr -s ' \n' ' ')

missing=$(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' $packages 2>/dev/null | awk '$1 != "ii" {print $2}' || true)
# dpkg-query prints nothing for packages it has never heard of, so count as well.
installed=$(dpkg-query -W -f='${db:Status-Abbrev}\n' $packages 2>/dev/null | grep -c '^ii' || true)
wanted=$(echo $packages | wc -w)
if [ -n "$missing" ] || [ "$installed" -ne "$wanted" ]; then
    sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get -o DPkg::Lock::Timeout=300 update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=300 install -y -qq \
        --no-install-recommends $packages
fi

build=${1:-build}
shift || true
cmake -S "$here" -B "$here/$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
if [ "${TARNWICK_RUN_ONLY:-0}" = 1 ]; then
    cmake --build "$here/$build" --parallel "$(nproc)" --target Tarnwick
else
    cmake --build "$here/$build" --parallel "$(nproc)"
fi
