#!/bin/sh
# Runs one test program inside a fresh temporary working directory with its own configuration home.
set -u
dir=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-test.XXXXXX") || exit 1
mkdir -p "$dir/config" "$dir/cache"
export XDG_CONFIG_HOME="$dir/config"
export XDG_CACHE_HOME="$dir/cache"
# Test programs built in the same second share "qrc:/main.qml" and its time stamp, so a compiled-QML cache
# entry of one would be taken for another's.
export QML_DISABLE_DISK_CACHE=1
cd "$dir" || exit 1
"$@"
rc=$?
cd / && rm -rf "$dir"
exit $rc
