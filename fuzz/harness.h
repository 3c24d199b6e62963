#pragma once
// What every harness shares: the entry macro, and the checks that turn a
// broken promise into an abort, which the fuzzer reports like a crash.
//
// A harness is written once as
//   OSTREL_FUZZ_HARNESS(name) { ... data ... }
// and registers itself under its name: its own libFuzzer executable runs the
// one harness it links (libfuzzer_main.cpp), the replay executable that runs
// fuzz/regressions/<name>/ under CTest finds each by name.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/cpu_paths.h"
#include "core/error.h"
#include "core/format.h"

namespace ostrel::fuzz {

using Input = std::span<const std::byte>;
using Harness = void (*)(Input);

// Prints what broke and aborts.
[[noreturn]] void finding(std::string_view what, std::string_view detail);

// The first offset at which the two writes differ, in the finding.
void expect_same_bytes(std::span<const std::byte> first, std::span<const std::byte> second, std::string_view what);

// A private directory of this process, removed at exit, for harnesses that
// lay their input out as files. TMPDIR points into it, so that whatever the
// code under test puts in the temporary directory stays there too.
const std::filesystem::path& scratch_dir();
// Creates the parent directories; aborts when the file cannot be written.
void put_file(const std::filesystem::path& path, std::span<const std::byte> bytes);
std::vector<std::byte> file_bytes(const std::filesystem::path& path);

// An input cut into sections, each a little-endian u32 length and that many
// bytes; a length past the end takes the rest, and a short last length reads
// as far as it goes. At most `limit` sections.
std::vector<Input> sections(Input data, std::size_t limit);

struct Registration {
  const char* name;
  Harness run;
  Registration(const char* name, Harness run);
};
// Every harness of the replay executable, in registration order.
std::vector<const Registration*>& registry();

// Reads data into a fresh entity; when that succeeds, validates it (where the
// entity validates), writes it, reads the written bytes into another fresh
// entity and writes that: the two writes must be equal, and what was written
// must read again.
template <class T>
void chunked_fixed_point(Input data, std::string_view what) {
  T first;
  if (!first.read(data)) return;
  if constexpr (requires { first.validate(); }) (void)first.validate();
  auto written = first.write();
  if (!written) return;
  T second;
  if (auto r = second.read(*written); !r) finding(what, "the written bytes do not read back: " + r.error().message);
  auto rewritten = second.write();
  if (!rewritten) finding(what, "the re-read entity does not write: " + rewritten.error().message);
  expect_same_bytes(*written, *rewritten, what);
}

}  // namespace ostrel::fuzz

#define OSTREL_FUZZ_HARNESS(name)                                                                       \
  static void ostrel_fuzz_##name(ostrel::fuzz::Input data);                                             \
  static const ostrel::fuzz::Registration ostrel_fuzz_registration_##name{#name, &ostrel_fuzz_##name}; \
  static void ostrel_fuzz_##name(ostrel::fuzz::Input data)
