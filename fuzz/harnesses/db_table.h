#pragma once
// What the client-database harnesses share: a read through one generated
// layout, then validation and the write-read-write fixed point under each
// encrypted-section policy (one policy refusing the write says nothing of
// the other).
#include <optional>

#include "db/table_core.h"
#include "harness.h"

namespace ostrel::fuzz {

template <class T>
void table_fixed_point(Input data, std::string_view what) {
  constexpr db::EncryptedPolicy policies[] = {db::EncryptedPolicy::Preserve, db::EncryptedPolicy::Drop};
  // Both writes are made before either is read back, and the table read
  // goes first: a file at its readers' budgets decodes to some 256 MiB of
  // text, which two tables at once would hold twice.
  std::optional<Expected<std::vector<std::byte>>> writes[std::size(policies)];
  {
    T first;
    if (!first.core.read(data)) return;
    (void)first.core.validate();
    for (std::size_t i = 0; i < std::size(policies); ++i) writes[i] = first.core.write(policies[i]);
  }
  for (std::size_t i = 0; i < std::size(policies); ++i) {
    const auto& written = *writes[i];
    if (!written) continue;
    T second;
    if (auto r = second.core.read(*written); !r)
      finding(what, "the written bytes do not read back: " + r.error().message);
    auto rewritten = second.core.write(policies[i]);
    if (!rewritten) finding(what, "the re-read table does not write: " + rewritten.error().message);
    expect_same_bytes(*written, *rewritten, what);
  }
}

}  // namespace ostrel::fuzz
