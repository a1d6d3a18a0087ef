#!/usr/bin/env bash
# Installs what is missing, builds, and opens the tester.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build
scripts/build.sh build -DBUILD_TESTING=OFF -DKELMO_BUILD_BENCH=OFF
exec build/app/kelmo-regex-tester
