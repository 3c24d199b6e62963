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
  for (const auto& key : keys)
    if (!table->find(key)) fuzz::finding("encoding table", "a content key listed in order is not found");
  (void)table->find(fs::casc::Key16{});
}
