/*
 * Completes the tile offset table of a serialised WDL and holds the explicit instantiations that
 * the header declares extern. Chunk positions are known only once the bytes are laid out, so the
 * after_write hook passes the finished buffer to restamp_tile_offsets, which patches the table in
 * place. The FileSystem overloads forward to read_from and write_to, which lets the header manage
 * with a forward declaration of FileSystem.
 */
#include "formats/wdl/wdl.h"

#include "fs/file_system.h"

namespace ostrel::formats::wdl::detail {

// Stamped offsets count from `base`, not from the start of `out`: with base 100, a chunk at 1100
// is stored as 1000. A late failure can leave some slots already stamped.
Expected<> restamp_tile_offsets(std::vector<std::byte>& out, std::size_t base, std::span<const WrittenChunk> chunks) {
  constexpr u32 id_maof = fourcc("MAOF"), id_mare = fourcc("MARE");
  std::vector<std::size_t> mare;
  mare.reserve(4096);
  std::optional<std::size_t> maof_at;
  u32 maof_size = 0;
  for (const WrittenChunk& c : chunks) {
    const std::size_t p = c.offset - base;
    if (c.id == id_maof && !maof_at) {
      // The 8 bytes skipped are the chunk's id and size.
      maof_at = p + 8;
      maof_size = formats::detail::load_u32(out, c.offset + 4);
    } else if (c.id == id_mare) {
      mare.push_back(p);
    }
  }
  if ((!maof_at || maof_size == 0) && mare.empty()) return {};
  if (!maof_at) return fail(ErrorCode::InvalidEntityState, "heightmap chunks without a MAOF table to point at them");
  if (maof_size != 4096 * 4)
    return fail(ErrorCode::InvalidEntityState,
                fmt::format("the written MAOF table holds {} bytes, not 64*64 offsets \u2014 resize tile_offsets to {}",
                            maof_size, 4096));
  std::size_t next = 0, nonzero = 0;
  std::byte* table = out.data() + base + *maof_at;
  // The old value of a slot only says that the tile exists. If slots 5 and 70 are nonzero, they
  // receive the positions of the first and second MARE.
  for (std::size_t slot = 0; slot < 4096; ++slot) {
    u32 v;
    std::memcpy(&v, table + slot * 4, 4);
    if (v == 0) continue;
    ++nonzero;
    if (next == mare.size())
      return fail(ErrorCode::InvalidEntityState,
                  fmt::format("more nonzero tile_offsets slots than the {} written heightmaps", mare.size()));
    std::size_t at = mare[next++];
    if (at > 0xFFFFFFFFull)
      return fail(ErrorCode::InvalidEntityState,
                  fmt::format("heightmap chunk at offset {:#x} lies beyond what a MAOF offset can hold", at));
    u32 stamped = static_cast<u32>(at);
    std::memcpy(table + slot * 4, &stamped, 4);
  }
  if (next != mare.size())
    return fail(ErrorCode::InvalidEntityState,
                fmt::format("{} written heightmaps but only {} nonzero tile_offsets slots", mare.size(), nonzero));
  return {};
}

template <ClientVersion V>
Expected<> WDL<V>::read(fs::FileSystem& fs, const FileKey& key) {
  return read_from(fs, key);
}

template <ClientVersion V>
Expected<> WDL<V>::write(fs::FileSystem& fs, const FileKey& key) const {
  return write_to(fs, key);
}

template struct WDL<versions::vanilla>;
template struct WDL<versions::tbc>;
template struct WDL<versions::legion>;
template struct WDL<versions::bfa>;
template struct WDL<versions::shadowlands>;
template struct WDL<versions::the_war_within>;

}  // namespace ostrel::formats::wdl::detail

namespace ostrel::formats::detail {
OSTREL_WDL_WALKS()
}  // namespace ostrel::formats::detail
