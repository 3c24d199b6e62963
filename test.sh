#!/usr/bin/env bash
# Builds and runs every test: the C++ tests and the fuzz regressions, built
# with clang under AddressSanitizer and UndefinedBehaviorSanitizer (the build
# the fuzz harnesses share), under CTest; beside them the Python tests under
# pytest against the module installed from this tree.
set -euo pipefail
cd "$(dirname "$0")"
[ -x .venv/bin/python ] || { echo "run ./install.sh first" >&2; exit 1; }
source tools/build_env.sh
configure_check_build
cmake --build "$check_build"
install_module
# pytest keeps one core busy while CTest's longest tests leave the others
# idle; its report follows CTest's.
pytest_log="$check_build/pytest.log"
.venv/bin/python -m pytest -q tests/python tests/tools > "$pytest_log" 2>&1 &
pytest_pid=$!
ctest_status=0
ctest --test-dir "$check_build" --output-on-failure -j "$(nproc)" || ctest_status=$?
pytest_status=0
wait "$pytest_pid" || pytest_status=$?
cat "$pytest_log"
[ "$ctest_status" -eq 0 ] && [ "$pytest_status" -eq 0 ]
