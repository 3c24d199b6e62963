/*
 * Turns a failed check into a message and an abort, and gives harnesses scratch files, input
 * splitting and a registry. Registration objects add themselves to that registry as they are
 * constructed. A harness can cut its input with sections, lay the pieces out under scratch_dir
 * through put_file and compare two results with expect_same_bytes. Broken checks and failed
 * scratch writes both end in finding, which does not return.
 */
#include "harness.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <unistd.h>

namespace ostrel::fuzz {

void finding(std::string_view what, std::string_view detail) {
  std::fprintf(stderr, "fuzz finding in %.*s: %.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(detail.size()), detail.data());
  std::fflush(stderr);
  std::abort();
}

void expect_same_bytes(std::span<const std::byte> first, std::span<const std::byte> second, std::string_view what) {
  // memcmp first: a byte loop here would be instrumented compare by compare.
  if (first.size() == second.size() && (first.empty() || std::memcmp(first.data(), second.data(), first.size()) == 0))
    return;
  const std::size_t common = std::min(first.size(), second.size());
  // With 5 and 3 bytes whose first three agree, at stops at 3, the shorter length, and byte 0x3 is
  // reported.
  std::size_t at = 0;
  while (at < common && first[at] == second[at]) ++at;
  finding(what, format("the second write differs from the first at byte {:#x} ({} and {} bytes written)", at,
                       first.size(), second.size()));
}

namespace {

struct Scratch {
  std::filesystem::path dir;
  Scratch() {
    std::error_code ec;
    auto base = std::filesystem::temp_directory_path(ec);
    // mkdtemp overwrites the X's in place, so pattern must be a writable buffer; afterwards it
    // holds the real path.
    std::string pattern = ((ec ? std::filesystem::path("/tmp") : base) / "ostrel-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) finding("scratch directory", "mkdtemp failed");
    dir = pattern;
    std::filesystem::create_directories(dir / "tmp");
    ::setenv("TMPDIR", (dir / "tmp").c_str(), 1);
  }
  // Runs at normal exit only: abort skips static destructors, so a finding leaves the directory on
  // disk.
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

}  // namespace

const std::filesystem::path& scratch_dir() {
  static Scratch scratch;
  return scratch.dir;
}

void put_file(const std::filesystem::path& path, std::span<const std::byte> bytes) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Flushing here surfaces write errors that the stream's destructor would swallow; a failed open
  // is caught here too.
  if (!out.flush()) finding("scratch directory", "cannot write " + path.string());
}

std::vector<std::byte> file_bytes(const std::filesystem::path& path) {
  // In one read: the save harness reads whole directory trees per input.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  // tellg gives -1 on failure, which would become a huge size without the clamp.
  std::vector<std::byte> out(static_cast<std::size_t>(std::max<std::streamoff>(0, in.tellg())));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
  out.resize(static_cast<std::size_t>(std::max<std::streamsize>(0, in.gcount())));
  return out;
}

std::vector<Input> sections(Input data, std::size_t limit) {
  std::vector<Input> out;
  std::size_t pos = 0;
  while (pos < data.size() && out.size() < limit) {
    u32 length = 0;
    const std::size_t head = std::min<std::size_t>(4, data.size() - pos);
    for (std::size_t i = 0; i < head; ++i) length |= static_cast<u32>(data[pos + i]) << (8 * i);
    pos += head;
    // A length of 5 with two bytes left gives a two-byte section. Both clamps keep pos within
    // data.size(), so the subtraction cannot wrap.
    const std::size_t n = std::min<std::size_t>(length, data.size() - pos);
    out.push_back(data.subspan(pos, n));
    pos += n;
  }
  return out;
}

// Stores this, so the object must stay at its address while the registry is in use.
Registration::Registration(const char* name, Harness run) : name(name), run(run) { registry().push_back(this); }

std::vector<const Registration*>& registry() {
  // Built on first use, since registrations in different source files have no fixed initialization
  // order.
  static std::vector<const Registration*> all;
  return all;
}

}  // namespace ostrel::fuzz
