#!/usr/bin/env bash
# Installs what building and running need, builds the configurator and starts it. It runs in the folder of
# its executable, where it keeps "log.txt" and looks for "codeDefine.inf".
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
TARNWICK_RUN_ONLY=1 "$here/scripts/setup.sh" build
cd "$here/build/src/app"
exec ./Tarnwick "$@"
