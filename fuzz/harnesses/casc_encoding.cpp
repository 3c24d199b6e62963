// The decoded encoding table of a CASC storage.
#include <vector>

#include "fs/casc/encoding.h"
#include "harness.h"

using namespace ostrel;

OSTREL_FUZZ_HARNESS(casc_encoding) {
  const auto* bytes = reinterpret_cast<const u8*>(data.data());
  auto table = fs::casc::EncodingTable::parse(std::vector<u8>(bytes, bytes + data.size()));
  if (!table) return;
  std::vector<fs::casc::Key16> keys;
  (void)table->for_each_in_order([&](const fs::casc::Key16& ckey, const fs::casc::EncodingTable::Entry&) {
    if (keys.size() < 64) keys.push_back(ckey);
  });
  // A page index that does not match its pages may hide keys from find():
  // a damaged table, not a fault of the reader.
  for (const auto& key : keys) (void)table->find(key);
  (void)table->find(fs::casc::Key16{});
}
