#!/bin/sh
# Builds everything, then runs the building (options: korvel-run --help).
set -e
cd "$(dirname "$0")/.."
./scripts/build.sh
./build/tools/korvel-run/korvel-run "$@"
