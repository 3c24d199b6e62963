# Sourced by install.sh, test.sh and fuzz.sh: the compiler cache lives outside
# the clone, and paths inside the clone are hashed relative to the build
# directory, so a fresh clone or a second build tree reuses earlier objects.
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
# The test executables precompile their common headers; the cache keeps what
# is compiled against them only when it may ignore the headers' timestamps.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

# The sanitised clang build that the C++ tests and the fuzz harnesses share
# (build/check): AddressSanitizer and UndefinedBehaviorSanitizer, every report
# fatal, libFuzzer's coverage hooks compiled in. At -O0: with the sanitizers,
# -O1 costs two and a half times the compile time, for tests that run in
# seconds and harnesses that CI runs for seconds each. The same build at
# another level goes to a tree of its own: configure_check_build DIR LEVEL.
check_build=build/check
configure_check_build() {
  local dir="${1:-$check_build}" level="${2:--O0}"
  mkdir -p build
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_CXX_FLAGS_DEBUG="$level -gline-tables-only" -DCMAKE_C_FLAGS_DEBUG="$level -gline-tables-only" \
        -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
        -DOSTREL_BUILD_FUZZERS=ON -DOSTREL_BUILD_TESTS=ON -DOSTREL_BUILD_PYTHON=OFF \
        > "$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; exit 1; }
}
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

# Builds the module with g++ into the kept wheel build tree (build/<wheel tag>)
# and installs it into .venv: after the first time, only what changed compiles.
install_module() {
  CC="${CC:-gcc}" CXX="${CXX:-g++}" .venv/bin/python -m pip install -q --no-build-isolation .
}
