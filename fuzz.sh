#!/usr/bin/env bash
# Builds the libFuzzer harnesses (clang-16, AddressSanitizer and
# UndefinedBehaviorSanitizer; the build test.sh shares, build/check) and runs
# each for the given seconds (default 60), two at a time, from its seeds, its
# regression inputs and the corpus of earlier runs. Prints executions,
# coverage and findings per harness and exits non-zero on any finding; each
# finding and its minimised input are left in build/check/findings/<harness>/
# (the build's own tree for an optimised run) until the next run of that
# harness.
#   ./fuzz.sh [seconds] [harness...]      OSTREL_FUZZ_PARALLEL=N runs N at a time
# For long campaigns, OSTREL_FUZZ_LEVEL=-O1 builds the same harnesses
# optimised, in a tree of their own (build/fuzz-O1): the library compiles
# two and a half times longer, and harnesses that reach much of it, such as
# the audit, run seven to twelve times as many inputs per second.
set -euo pipefail
cd "$(dirname "$0")"
seconds="${1:-60}"
shift || true
parallel="${OSTREL_FUZZ_PARALLEL:-2}"

packages=(clang-16 libfuzzer-16-dev libclang-rt-16-dev cmake ninja-build ccache libstorm-dev libstb-dev libfmt-dev libgtest-dev
          zlib1g-dev libbz2-dev libssl-dev libsodium-dev)
tools/install_packages.sh "${packages[@]}"

source tools/build_env.sh
level="${OSTREL_FUZZ_LEVEL:-}"
if [ -n "$level" ]; then
  build="build/fuzz$level"
  configure_check_build "$build" "$level"
else
  build="$check_build"
  configure_check_build
fi
cmake --build "$build" --target fuzzers

harnesses=("$@")
if [ ${#harnesses[@]} -eq 0 ]; then
  for src in fuzz/harnesses/*.cpp; do harnesses+=("$(basename "$src" .cpp)"); done
fi
logs="$build/logs" findings="$build/findings"
rm -rf "$logs"
mkdir -p "$logs" "$findings"
# The harnesses that lay their input out as files work in the temporary
# directory: memory-backed where there is one.
tmp_base="$PWD/$build"
[ -d /dev/shm ] && [ -w /dev/shm ] && tmp_base=/dev/shm
# Where the caller named a place for temporaries, they go there.
[ -n "${TMPDIR:-}" ] && [ -d "$TMPDIR" ] && tmp_base=$TMPDIR
TMPDIR=$(mktemp -d "$tmp_base/ostrel-fuzz-tmp.XXXXXX")
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT

# The largest input a harness is given. Left to libFuzzer (0), it is 4 KiB
# or the largest seed, too small for the readers that hold a file to a budget
# which grows with its size: M2 offset images decode to at most 16 MiB plus
# 16 bytes per input byte (overlapping arrays pass that from about 24 KiB),
# a tile parses at most 4,096 chunks and a whole WMO reserves at most 1,024
# groups (32 KiB and more of chunks or group records), table strings decode
# to at most 256 MiB of text plus 16 bytes per input byte (shared strings
# pass it from about 64 KiB), and WDC copy tables clone at most 64 MiB plus
# 8 bytes per input byte of records (for the widest layout, Map, from about
# 3 MiB). Each of these harnesses gets room enough for its budgets; the
# mutations still start at the size of the seeds and grow as coverage stalls.
# The seeds built just past each budget (fuzz/seeds/budget_seeds.cpp; the
# largest, Map's copy-table clones, about 3.1 MiB) must fit these limits,
# since libFuzzer cuts every input to -max_len.
# listfile_writers reads a script, settings and up to three faults and 48
# acts: 107 bytes at most, which it is given whole from the start
# (-len_control=0). libFuzzer otherwise lengthens its mutations only as
# coverage stalls, from the largest seed's length: an hour stayed near 36
# bytes, too few to combine several faults and acts, while a run without that
# control found in 60 seconds what the hour had not.
max_len_of() {
  case "$1" in
    listfile_writers) echo 107 ;;
    db_wdc) echo $((4 << 20)) ;;
    m2_* | adt_* | wmo_whole | wmo_files | db_* | audit) echo $((1 << 20)) ;;
    *) echo 0 ;;
  esac
}
export -f max_len_of

# The mutants of a seed at a budget fall just within it as often as not, and
# decode all it allows (256 MiB of table text, 64 MiB of cloned records):
# seconds a run under the sanitisers, up to some 20 for the clones, and a
# peak of about 1 GiB. Where the seeds hold such files (budget-*), libFuzzer
# picks inputs less often the slower they run, so that the harness's other
# inputs keep their share of the time; a run may take a minute before it
# counts as a finding; and AddressSanitizer holds back 32 MiB of freed
# memory rather than 256, which next to such runs would pass the memory
# limit.
has_budget_seeds() { compgen -G "$2/fuzz/seeds/$1/budget-*" > /dev/null; }
export -f has_budget_seeds

run_one() {
  local name="$1" seconds="$2" build="$3"
  local corpus="$build/corpus/$name" out="$build/findings/$name"
  local max_len flags=(-timeout=20) asan="$ASAN_OPTIONS"
  max_len=$(max_len_of "$name")
  if has_budget_seeds "$name" "$build"; then
    flags=(-timeout=60 -entropic_scale_per_exec_time=1)
    asan="$asan:quarantine_size_mb=32"
  fi
  [ "$name" = listfile_writers ] && flags+=(-len_control=0)
  rm -rf "$out"
  mkdir -p "$corpus" "$out"
  local inputs=("$corpus" "$build/fuzz/seeds/$name")
  [ -d "fuzz/regressions/$name" ] && inputs+=("fuzz/regressions/$name")
  local status=0
  ASAN_OPTIONS="$asan" "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -max_len="$max_len" -rss_limit_mb=2048 \
      -malloc_limit_mb=2048 "${flags[@]}" -print_final_stats=1 -artifact_prefix="$out/" "${inputs[@]}" \
      > "$build/logs/$name.log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    for crash in "$out"/crash-* "$out"/leak-* "$out"/timeout-* "$out"/oom-*; do
      [ -f "$crash" ] || continue
      case "$crash" in *.min) continue ;; esac
      ASAN_OPTIONS="$asan" "$build/fuzz/fuzz_$name" -minimize_crash=1 -max_total_time=60 -max_len="$max_len" \
          -rss_limit_mb=2048 -malloc_limit_mb=2048 -exact_artifact_path="$crash.min" "$crash" \
          >> "$build/logs/$name.minimise.log" 2>&1 || true
    done
  fi
  echo "$status" > "$build/logs/$name.status"
}
export -f run_one
printf '%s\n' "${harnesses[@]}" | xargs -P "$parallel" -I{} bash -c 'run_one "$@"' _ {} "$seconds" "$build"

failed=0
printf '%-22s %14s %8s %8s  %s\n' harness executions coverage features findings
for name in "${harnesses[@]}"; do
  log="$logs/$name.log"
  execs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || true)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || true)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || true)
  status=$(cat "$logs/$name.status" 2>/dev/null || echo 1)
  found=none
  if [ "$status" -ne 0 ]; then
    failed=1
    found=$(ls "$findings/$name" 2>/dev/null | grep -v '\.min$' | tr '\n' ' ' || true)
    [ -n "$found" ] || found="exit $status (see $log)"
  fi
  printf '%-22s %14s %8s %8s  %s\n' "$name" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$found"
done
if [ "$failed" -ne 0 ]; then
  echo "findings in $findings/<harness>/ (minimised: *.min); logs in $logs/" >&2
  exit 1
fi
