#pragma once
// What the client-database harnesses share: a read through one generated
// layout, then validation and the write-read-write fixed point under each
// encrypted-section policy (one policy refusing the write says nothing of
// the other).
#include "db/table_core.h"
#include "harness.h"

namespace ostrel::fuzz {

template <class T>
void table_fixed_point(Input data, std::string_view what) {
  T first;
  if (!first.core.read(data)) return;
  (void)first.core.validate();
  for (auto policy : {db::EncryptedPolicy::Preserve, db::EncryptedPolicy::Drop}) {
    auto written = first.core.write(policy);
    if (!written) continue;
    T second;
    if (auto r = second.core.read(*written); !r)
      finding(what, "the written bytes do not read back: " + r.error().message);
    auto rewritten = second.core.write(policy);
    if (!rewritten) finding(what, "the re-read table does not write: " + rewritten.error().message);
    expect_same_bytes(*written, *rewritten, what);
  }
}

}  // namespace ostrel::fuzz
