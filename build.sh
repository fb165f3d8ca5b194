#!/usr/bin/env bash
# One entry for a fresh Debian 12 machine:
#   ./build.sh run    installs what is missing, builds, and starts KESTRA
#   ./build.sh test   installs what is missing, builds, and runs every test
set -euo pipefail
cd "$(dirname "$0")"

build_dir=${KESTRA_BUILD_DIR:-build}
jobs=$(nproc 2>/dev/null || echo 2)

tools/install-deps.sh
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" -j "$jobs"

case "${1:-}" in
  run)
    exec "$build_dir/bin/kestra"
    ;;
  test)
    cd "$build_dir"
    QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs" --timeout 600
    ;;
  *)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
