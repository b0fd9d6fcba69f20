#!/bin/sh
# Runs one test program inside a fresh temporary working directory with its own configuration home.
set -u
dir=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-test.XXXXXX") || exit 1
mkdir -p "$dir/config"
export XDG_CONFIG_HOME="$dir/config"
cd "$dir" || exit 1
"$@"
rc=$?
cd / && rm -rf "$dir"
exit $rc
