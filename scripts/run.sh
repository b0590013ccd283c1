#!/usr/bin/env bash
# The main job: installs what is missing, builds, registers the module for .zip files and
# lists every folder level of the bundled sample archive through the shell's path.
# The platform's state (registry hive) goes to build/home unless BUNDLESCOPE_HOME is set,
# so a user's own settings are left alone.
#
#   scripts/run.sh [ARCHIVE]      (default: tests/fixtures/sample.zip)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh normal
export BUNDLESCOPE_HOME=${BUNDLESCOPE_HOME:-$PWD/build/home}
mkdir -p "$BUNDLESCOPE_HOME"
build/bin/bundlescope setup
build/bin/bundlescope list -r "${1:-tests/fixtures/sample.zip}"
