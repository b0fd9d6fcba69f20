#!/usr/bin/env bash
# Sets up, builds and starts the configurator. It runs in the folder of its executable, where it keeps
# "log.txt" and looks for "codeDefine.inf".
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh" build
cd "$here/build/src/app"
exec ./Tarnwick "$@"
