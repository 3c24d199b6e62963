#pragma once
// What the harnesses of entities saved as several files share: the entity is
// read from an in-memory client, validated, written to a fresh client, read
// back from what was written and written again to another fresh client; the
// second write must store the same files with the same bytes.
#include <string>

#include "harness.h"
#include "wdt/fake_file_system.h"

namespace ostrel::fuzz {

using test::FakeFileSystem;

inline FakeFileSystem empty_client(bool casc) {
  FakeFileSystem fs;
  fs.casc = casc;
  return fs;
}

// read(entity, fs, key) and write(entity, fs, key) return Expected<>. The
// clients written to are empty, or, with `same_listfile`, know the paths of
// the FileDataIDs the client read from knows (a key of only an id must name
// a path to be saved).
template <class T, class Read, class Write>
void files_fixed_point(FakeFileSystem& client, const FileKey& key, Read read, Write write, std::string_view what,
                       bool same_listfile = false) {
  auto fresh = [&] {
    FakeFileSystem fs = empty_client(client.casc);
    if (same_listfile) fs.listfile = client.listfile;
    return fs;
  };
  T first;
  if (!read(first, client, key)) return;
  if constexpr (requires { first.validate(); }) (void)first.validate();
  FakeFileSystem written = fresh();
  if (!write(first, written, key)) return;
  T second;
  if (auto r = read(second, written, key); !r)
    finding(what, "the written files do not read back: " + r.error().message);
  FakeFileSystem rewritten = fresh();
  if (auto r = write(second, rewritten, key); !r) finding(what, "the re-read entity does not write: " + r.error().message);
  if (rewritten.add_order != written.add_order)
    finding(what, format("the rewrite stores {} files, the write {}", rewritten.add_order.size(),
                         written.add_order.size()));
  for (const auto& [path, bytes] : written.added)
    expect_same_bytes(bytes, rewritten.added.at(path), std::string(what) + ": " + path);
}

}  // namespace ostrel::fuzz
