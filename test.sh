#!/usr/bin/env bash
# Builds and runs every test: the C++ tests and the fuzz regressions, built
# with clang under AddressSanitizer and UndefinedBehaviorSanitizer (the build
# the fuzz harnesses share), under CTest; then the Python tests under pytest
# against the module installed from this tree.
set -euo pipefail
cd "$(dirname "$0")"
[ -x .venv/bin/python ] || { echo "run ./install.sh first" >&2; exit 1; }
source tools/build_env.sh
configure_check_build
cmake --build "$check_build"
ctest --test-dir "$check_build" --output-on-failure -j "$(nproc)"
install_module
.venv/bin/python -m pytest -q tests/python tests/tools
