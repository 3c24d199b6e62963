#!/usr/bin/env bash
# Builds and runs every test: the C++ tests under CTest, then the Python tests
# under pytest against the module built from this tree.
set -euo pipefail
cd "$(dirname "$0")"
[ -x .venv/bin/python ] || { echo "run ./install.sh first" >&2; exit 1; }
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
# Paths inside the clone are hashed relative to the build directory, so the
# wheel build and the test build (two build trees) share their objects.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
# The same compiler name in both builds lets the second hit the cache.
export CC="${CC:-gcc}" CXX="${CXX:-g++}"
build=build/dev
mkdir -p build
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSTREL_BUILD_TESTS=ON -DOSTREL_BUILD_PYTHON=ON \
      -DPython_EXECUTABLE="$PWD/.venv/bin/python" > "$build.configure.log" 2>&1 || { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
PYTHONPATH="$PWD/$build/python" .venv/bin/python -m pytest -q tests/python tests/tools
