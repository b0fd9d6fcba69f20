#!/usr/bin/env bash
# Installs every Debian package that building, running and testing need (skipped when all are present),
# then configures and builds. Usage: scripts/setup.sh [build-dir] [extra cmake arguments...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
packages=$(grep -v '^#' "$here/scripts/packages.txt" | tr -s ' \n' ' ')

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
cmake --build "$here/$build" --parallel "$(nproc)"
