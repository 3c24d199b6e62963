#pragma once
// Builds WDL images chunk by chunk; a MAOF chunk given without payload gets
// a 4096-slot table whose chosen slots point at the MARE chunks in order.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "support/bytes.h"

namespace ostrel::test {

struct WdlChunk {
  std::string id;
  Bytes payload;
  bool table = false;  // a MAOF whose slots are filled in by build()
};

inline WdlChunk chunk(std::string id, Bytes payload = {}) { return {std::move(id), std::move(payload), false}; }
inline WdlChunk mver_chunk(std::uint32_t v = 18) { return chunk("MVER", Bytes().u32(v)); }
inline WdlChunk maof_table() { return {"MAOF", Bytes(), true}; }
inline WdlChunk mare_chunk(std::uint8_t fill) {
  Bytes b;
  for (int i = 0; i < 1090; ++i) b.u8(static_cast<std::uint8_t>(fill + i));
  return chunk("MARE", b);
}
inline WdlChunk maho_chunk(std::uint8_t fill) {
  Bytes b;
  for (int i = 0; i < 32; ++i) b.u8(fill);
  return chunk("MAHO", b);
}
inline WdlChunk maoe_chunk(std::uint8_t fill) { return chunk("MAOE", Bytes().zeros(31).u8(fill)); }

// `slots`: the tile offset slots that are present, in ascending order.
inline Bytes wdl_file(const std::vector<WdlChunk>& chunks, const std::vector<std::size_t>& slots,
                      std::initializer_list<std::uint8_t> trailing = {}) {
  Bytes out;
  std::vector<std::size_t> mare, tables;
  for (const auto& c : chunks) {
    if (c.id == "MARE") mare.push_back(out.size());
    if (c.table) {
      tables.push_back(out.size() + 8);
      out.chunk_reversed(c.id, Bytes().zeros(4096 * 4));
    } else {
      out.chunk_reversed(c.id, c.payload);
    }
  }
  for (std::size_t t : tables)
    for (std::size_t i = 0; i < slots.size() && i < mare.size(); ++i) {
      auto v = static_cast<std::uint32_t>(mare[i]);
      std::memcpy(out.data.data() + t + slots[i] * 4, &v, 4);
    }
  out.bytes(trailing);
  return out;
}

}  // namespace ostrel::test
