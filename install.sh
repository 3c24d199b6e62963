#!/usr/bin/env bash
# Installs everything ostrel needs on a fresh Debian machine, builds the
# extension into ./.venv and shows it working.
set -euo pipefail
cd "$(dirname "$0")"

packages=(g++ cmake ninja-build ccache libstorm-dev libstb-dev libfmt-dev zlib1g-dev libbz2-dev
          libgtest-dev libssl-dev libsodium-dev clang-16 libfuzzer-16-dev libclang-rt-16-dev)
tools/install_packages.sh "${packages[@]}"

# A Python of 3.12 or later for the virtual environment.
pick_python() {
  for c in python3.13 python3.12 python3 /root/.pyenv/versions/3.13*/bin/python3 /root/.pyenv/versions/3.12*/bin/python3; do
    for exe in $(command -v "$c" 2>/dev/null || ls $c 2>/dev/null); do
      if "$exe" -c 'import sys; sys.exit(0 if sys.version_info >= (3, 12) else 1)' 2>/dev/null; then
        echo "$exe"; return 0
      fi
    done
  done
  return 1
}
if [ ! -x .venv/bin/python ]; then
  py=$(pick_python) || { echo "no Python 3.12 or later found" >&2; exit 1; }
  "$py" -m venv .venv
fi
.venv/bin/python -m pip install -q --upgrade pip
.venv/bin/python -m pip install -q "scikit-build-core>=0.10" "nanobind>=2.4" pytest numpy
source tools/build_env.sh
install_module
.venv/bin/python -c 'import ostrel; print(ostrel.__doc__.splitlines()[0]); print("ostrel is installed")'
