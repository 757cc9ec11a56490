#!/bin/sh
# Builds everything, then runs the main job on the ten-floor library.
set -e
cd "$(dirname "$0")/.."
./scripts/build.sh
./build/tests/korvel-run "$@"
