#!/usr/bin/env bash
# Installs what is missing, builds Ondrel and starts it with any paths given.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j"$(nproc)"
if [ -x build/bin/ondrel ]; then
    exec build/bin/ondrel "$@"
fi
exec build/bin/ondrel-cli --help
