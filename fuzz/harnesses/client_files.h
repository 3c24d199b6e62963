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

// read(entity, fs, key) and write(entity, fs, key) return Expected<>.
template <class T, class Read, class Write>
void files_fixed_point(FakeFileSystem& client, const FileKey& key, Read read, Write write, std::string_view what) {
  T first;
  if (!read(first, client, key)) return;
  if constexpr (requires { first.validate(); }) (void)first.validate();
  FakeFileSystem written = empty_client(client.casc);
  if (!write(first, written, key)) return;
  T second;
  if (auto r = read(second, written, key); !r)
    finding(what, "the written files do not read back: " + r.error().message);
  FakeFileSystem rewritten = empty_client(client.casc);
  if (auto r = write(second, rewritten, key); !r) finding(what, "the re-read entity does not write: " + r.error().message);
  if (rewritten.add_order != written.add_order)
    finding(what, format("the rewrite stores {} files, the write {}", rewritten.add_order.size(),
                         written.add_order.size()));
  for (const auto& [path, bytes] : written.added)
    expect_same_bytes(bytes, rewritten.added.at(path), std::string(what) + ": " + path);
}

}  // namespace ostrel::fuzz
