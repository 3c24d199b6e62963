/*
 * Decodes and encodes two liquid payloads: MH2O, whose 256 cell entries lead through offsets to
 * records, attributes and vertex arrays, and MCLQ, which has a fixed layout. MH2O is read in two
 * passes: the first checks the record ranges and collects the block offsets, the second decodes,
 * using the sorted offsets to tell where a vertex block ends. Writing puts out all records first
 * with zero offsets, then appends the data and patches each offset in. Reader and writer depend on
 * each other here, since the vertex layout is inferred from the distance between blocks.
 */
#include "formats/adt/liquid.h"

#include <algorithm>
#include <cstring>

#include "core/format.h"
#include "formats/adt/adt_common.h"

namespace ostrel::formats::adt {

namespace cd = ostrel::formats::detail;

using chunks::LiquidVertexFormat;
using chunks::UVMapEntry;

namespace {

// A cell entry is three u32 values: offset of the first record, number of records, offset of the
// attributes. That makes 256 * 12 = 3072 bytes.
constexpr u64 header_bytes = MH2OData::cell_count * 12;
constexpr u64 record_bytes = 24;

// Copies through memcpy because payload offsets need not be aligned for T. There is no range
// check: the caller must have shown that at + sizeof(T) lies within p.
template <class T>
T load(std::span<const std::byte> p, u64 at) {
  T v;
  std::memcpy(&v, p.data() + at, sizeof(T));
  return v;
}

// Overwrites bytes that are already in the buffer and never grows it, so room for the field must
// have been appended before.
template <class T>
void store(std::vector<std::byte>& out, std::size_t at, const T& v) {
  std::memcpy(out.data() + at, &v, sizeof(T));
}

bool has_heights(LiquidVertexFormat f) { return f != LiquidVertexFormat::depth_only; }
bool has_uv(LiquidVertexFormat f) {
  return f == LiquidVertexFormat::height_uv || f == LiquidVertexFormat::height_uv_depth;
}
bool has_depth(LiquidVertexFormat f) { return f != LiquidVertexFormat::height_uv; }
// Gives 5 for height_depth, 8 for height_uv, 1 for depth_only and 9 for height_uv_depth. The four
// sums differ, which lets read() recover the layout from a block's size.
u64 bytes_per_vertex(LiquidVertexFormat f) {
  return (has_heights(f) ? 4 : 0) + (has_uv(f) ? 4 : 0) + (has_depth(f) ? 1 : 0);
}

// A field above 3 is no layout number and falls back to depth_only, the layout with the smallest
// need.
LiquidVertexFormat format_of_field(u16 field) {
  return field <= 3 ? static_cast<LiquidVertexFormat>(field) : LiquidVertexFormat::depth_only;
}

// One bit per tile, rounded up to whole bytes: 8 x 8 tiles take 8 bytes, 3 x 3 tiles take (9 + 7)
// / 8 = 2, and a zero width or height takes none.
std::size_t exists_bytes(const LiquidInstance& in) { return (std::size_t(in.width) * in.height + 7) / 8; }

// Appends exactly n elements of v, padding with default values; callers
// refuse longer arrays, except for MCLQ, whose layout keeps the first ones.
template <class T>
void append_exact(std::vector<std::byte>& out, const std::vector<T>& v, std::size_t n) {
  std::size_t have = std::min(v.size(), n);
  cd::append_bytes(out, v.data(), have * sizeof(T));
  out.resize(out.size() + (n - have) * sizeof(T), std::byte{0});
}

}  // namespace

bool MH2OData::empty() const {
  return std::all_of(cells.begin(), cells.end(), [](const MapChunkLiquid& c) { return c.empty(); });
}

bool MH2OData::has_content() const {
  std::size_t n = std::min(cells.size(), cell_count);
  for (std::size_t c = 0; c < n; ++c)
    if (!cells[c].empty() || cells[c].has_attributes) return true;
  return false;
}

// Counts 16 attribute bytes for every cell and the largest layout, 9 bytes, for every vertex. A
// default 8 x 8 instance without oversized arrays adds 24 + 8 + 81 * 9 = 761 bytes.
std::size_t MH2OData::payload_size() const {
  std::size_t n = header_bytes;
  for (std::size_t c = 0; c < std::min(cells.size(), cell_count); ++c) {
    n += 16;
    for (const LiquidInstance& in : cells[c].instances)
      n += record_bytes + std::max(exists_bytes(in), in.exists_bitmap.size()) +
           std::max(in.vertex_count(), std::max({in.heightmap.size(), in.uvmap.size(), in.depthmap.size()})) * 9;
  }
  return n;
}

Expected<> MH2OData::read(std::span<const std::byte> payload) {
  const u64 size = payload.size();
  if (size < header_bytes)
    return std::unexpected(adt_truncated_error(fmt::format("MH2O needs {} header bytes, got {}", header_bytes, size)));
  // From here on the old contents are gone; a later error leaves the cells decoded so far.
  cells.assign(cell_count, MapChunkLiquid{});

  // Cells may share records and arrays, so what one payload can make us
  // decode is held to a budget of twice its size.
  u64 budget = 2 * size;
  // Compares before subtracting, so the unsigned budget cannot wrap around.
  auto spend = [&](u64 n, std::size_t cell) -> Expected<> {
    if (n > budget)
      return std::unexpected(adt_truncated_error(
          fmt::format("MH2O liquid of cell {} references more data than the chunk holds", cell)));
    budget -= n;
    return {};
  };

  std::vector<u64> offsets;
  for (std::size_t c = 0; c < cell_count; ++c) {
    // Widened to u64 so that first + 24 * count cannot overflow, whatever 32-bit values the entry
    // holds.
    u64 first = load<u32>(payload, c * 12), count = load<u32>(payload, c * 12 + 4);
    u64 attributes = load<u32>(payload, c * 12 + 8);
    if (attributes != 0) offsets.push_back(attributes);
    if (count == 0) continue;
    // The second pass loads records without checking again and relies on this test.
    if (first + record_bytes * count > size)
      return std::unexpected(adt_truncated_error(fmt::format("MH2O instance of cell {} overruns the chunk", c)));
    // Cells that point at the same records pay for them each time, which also bounds the reserve()
    // in the second pass.
    if (auto r = spend(record_bytes * count, c); !r) return r;
    for (u64 k = 0; k < count; ++k) {
      u64 rec = first + record_bytes * k;
      if (u32 o = load<u32>(payload, rec + 16)) offsets.push_back(o);
      if (u32 o = load<u32>(payload, rec + 20)) offsets.push_back(o);
    }
  }
  // Duplicates may stay, since upper_bound below steps over equal values.
  std::sort(offsets.begin(), offsets.end());

  for (std::size_t c = 0; c < cell_count; ++c) {
    MapChunkLiquid& cell = cells[c];
    u64 first = load<u32>(payload, c * 12), count = load<u32>(payload, c * 12 + 4);
    u64 attributes = load<u32>(payload, c * 12 + 8);
    if (attributes != 0) {
      // The block is two u64 masks. It is not charged to the budget, as 256 cells can hold no more
      // than 4096 bytes of them.
      if (attributes + 16 > size)
        return std::unexpected(adt_truncated_error(fmt::format("MH2O attributes of cell {} overrun", c)));
      cell.fishable = load<u64>(payload, attributes);
      cell.deep = load<u64>(payload, attributes + 8);
      cell.has_attributes = true;
    }
    cell.instances.reserve(count);
    for (u64 k = 0; k < count; ++k) {
      u64 rec = first + record_bytes * k;
      LiquidInstance in;
      in.liquid_type = load<u16>(payload, rec);
      in.liquid_object_or_lvf = load<u16>(payload, rec + 2);
      in.min_height = load<f32>(payload, rec + 4);
      in.max_height = load<f32>(payload, rec + 8);
      in.x_offset = load<u8>(payload, rec + 12);
      in.y_offset = load<u8>(payload, rec + 13);
      in.width = load<u8>(payload, rec + 14);
      in.height = load<u8>(payload, rec + 15);
      u64 exists = load<u32>(payload, rec + 16), vertices = load<u32>(payload, rec + 20);

      if (exists != 0) {
        u64 b = exists_bytes(in);
        if (exists + b > size)
          return std::unexpected(adt_truncated_error(fmt::format("MH2O exists mask of cell {} overruns", c)));
        if (auto r = spend(b, c); !r) return r;
        auto p = reinterpret_cast<const u8*>(payload.data() + exists);
        in.exists_bitmap.assign(p, p + b);
      }

      // Without vertex data there is no span to measure, so the format comes from the record's
      // field and the arrays stay empty.
      if (vertices == 0) {
        in.vertex_format = format_of_field(in.liquid_object_or_lvf);
      } else {
        // At least 1 even for a zero-sized rectangle, so the modulo and division below are
        // defined.
        u64 n = in.vertex_count();
        // The block is taken to run up to the next larger collected offset inside the payload, or
        // else to the payload's end. With 81 vertices at 4000 and the next offset at 4405, the
        // span is 405 = 81 * 5, hence height_depth.
        auto next = std::upper_bound(offsets.begin(), offsets.end(), vertices);
        u64 end = (next != offsets.end() && *next < size) ? *next : size;
        // An offset at or past the end gives a span of 0, which matches no layout; the range check
        // below then refuses it.
        u64 span = end > vertices ? end - vertices : 0;
        bool decided = false;
        if (span % n == 0) {
          switch (span / n) {
            case 5: in.vertex_format = LiquidVertexFormat::height_depth; decided = true; break;
            case 8: in.vertex_format = LiquidVertexFormat::height_uv; decided = true; break;
            case 1: in.vertex_format = LiquidVertexFormat::depth_only; decided = true; break;
            case 9: in.vertex_format = LiquidVertexFormat::height_uv_depth; decided = true; break;
            default: break;
          }
        }
        // Padding or a gap after the block makes the span inconclusive: 408 bytes for 81 vertices
        // leave a remainder of 3, so the record's field decides.
        if (!decided) in.vertex_format = format_of_field(in.liquid_object_or_lvf);
        u64 need = n * bytes_per_vertex(in.vertex_format);
        if (vertices + need > size)
          return std::unexpected(adt_truncated_error(fmt::format("MH2O vertex data of cell {} overruns", c)));
        if (auto r = spend(need, c); !r) return r;
        u64 at = vertices;
        // The arrays lie one after another, heights, then UVs, then depths, and `at` moves only
        // past those present. write() must append them in the same order.
        if (has_heights(in.vertex_format)) {
          in.heightmap.resize(n);
          std::memcpy(in.heightmap.data(), payload.data() + at, n * 4);
          at += n * 4;
        }
        if (has_uv(in.vertex_format)) {
          in.uvmap.resize(n);
          std::memcpy(static_cast<void*>(in.uvmap.data()), payload.data() + at, n * 4);
          at += n * 4;
        }
        if (has_depth(in.vertex_format)) {
          auto p = reinterpret_cast<const u8*>(payload.data() + at);
          in.depthmap.assign(p, p + n);
        }
      }
      cell.instances.push_back(std::move(in));
    }
  }
  return {};
}

Expected<> MH2OData::write(std::vector<std::byte>& out) const {
  // The buffer may already hold other data; stored offsets count from this position.
  const std::size_t base = out.size();
  const std::size_t n_cells = std::min(cells.size(), cell_count);
  // Entries left at zero read back as cells without instances or attributes, which covers cells
  // missing from a short vector.
  out.resize(base + header_bytes, std::byte{0});

  auto offset_here = [&]() -> Expected<u32> {
    std::size_t off = out.size() - base;
    if (off > 0xFFFFFFFFull)
      return std::unexpected(
          cd::entity_state_error(fmt::format("MH2O payload offset {} does not fit a 32-bit field", off)));
    return static_cast<u32>(off);
  };

  // Absolute positions in the buffer, unlike the stored offsets. Cells without instances keep 0,
  // which is never used.
  std::vector<std::size_t> records(n_cells, 0);
  for (std::size_t c = 0; c < n_cells; ++c) {
    const auto& inst = cells[c].instances;
    if (inst.empty()) continue;
    if (inst.size() > 0xFFFFFFFFull)
      return std::unexpected(cd::entity_state_error(fmt::format("MH2O cell {} holds too many instances", c)));
    auto off = offset_here();
    if (!off) return std::unexpected(off.error());
    records[c] = out.size();
    store<u32>(out, base + c * 12, *off);
    store<u32>(out, base + c * 12 + 4, static_cast<u32>(inst.size()));
    for (const LiquidInstance& in : inst) {
      cd::append_value(out, in.liquid_type);
      cd::append_value(out, in.liquid_object_or_lvf);
      cd::append_value(out, in.min_height);
      cd::append_value(out, in.max_height);
      const u8 rect[4] = {in.x_offset, in.y_offset, in.width, in.height};
      cd::append_bytes(out, rect, 4);
      // Placeholder for the mask offset at record byte 16 and the vertex offset at byte 20; 0
      // means the block is absent.
      out.resize(out.size() + 8, std::byte{0});
    }
  }

  // Data starts only after the last record. read() does not collect record offsets as block ends,
  // so a record between two blocks would be counted into a vertex span and spoil the inferred
  // layout.
  for (std::size_t c = 0; c < n_cells; ++c) {
    const MapChunkLiquid& cell = cells[c];
    if (cell.has_attributes) {
      auto off = offset_here();
      if (!off) return std::unexpected(off.error());
      store<u32>(out, base + c * 12 + 8, *off);
      cd::append_value(out, cell.fishable);
      cd::append_value(out, cell.deep);
    }
    for (std::size_t k = 0; k < cell.instances.size(); ++k) {
      const LiquidInstance& in = cell.instances[k];
      const std::size_t rec = records[c] + record_bytes * k;
      // The rectangle sizes every array; what lies past it has no place.
      auto longer = [&](std::string_view member, std::size_t count, std::size_t room) -> Expected<> {
        if (count <= room) return {};
        return std::unexpected(cd::entity_state_error(fmt::format(
            "MH2O cell {} instance {}: {} holds {} entries; its layout has room for {}", c, k, member, count, room)));
      };
      const std::size_t n = in.vertex_count();
      for (auto r : {longer("exists_bitmap", in.exists_bitmap.size(), exists_bytes(in)),
                     longer("heightmap", in.heightmap.size(), n), longer("uvmap", in.uvmap.size(), n),
                     longer("depthmap", in.depthmap.size(), n)})
        if (!r) return r;
      // The reader takes the mask length from the rectangle, so that is
      // the length written.
      if (std::size_t b = exists_bytes(in); b != 0 && !in.exists_bitmap.empty()) {
        auto off = offset_here();
        if (!off) return std::unexpected(off.error());
        store<u32>(out, rec + 16, *off);
        append_exact(out, in.exists_bitmap, b);
      }
      // The reader infers the layout from the span of the vertex data, so the
      // arrays are laid out as one of the four layouts, vertex_count() each.
      bool h = !in.heightmap.empty(), uv = !in.uvmap.empty(), d = !in.depthmap.empty();
      if (!h && !uv && !d) continue;
      // The layout follows from the arrays held, not from in.vertex_format. UVs without heights
      // get zero heights, and heights alone get zero depths, so 81 heights take 81 * 5 = 405
      // bytes.
      LiquidVertexFormat f = uv  ? (d ? LiquidVertexFormat::height_uv_depth : LiquidVertexFormat::height_uv)
                             : h ? LiquidVertexFormat::height_depth
                                 : LiquidVertexFormat::depth_only;
      auto off = offset_here();
      if (!off) return std::unexpected(off.error());
      store<u32>(out, rec + 20, *off);
      if (has_heights(f)) append_exact(out, in.heightmap, n);
      if (has_uv(f)) append_exact(out, in.uvmap, n);
      if (has_depth(f)) append_exact(out, in.depthmap, n);
    }
  }
  return {};
}

// The layout is 8 bytes of range, 81 * 8 = 648 of vertices up to 656, 64 tiles up to 720, the flow
// count up to 724, then two flow slots of 40 bytes.
void MCLQData::read(std::span<const std::byte> payload) {
  const std::size_t n = payload.size();
  if (n < fixed_size) return;
  std::memcpy(&height_range, payload.data(), 8);
  vertices.resize(vertex_count);
  std::memcpy(static_cast<void*>(vertices.data()), payload.data() + 8, vertex_count * 8);
  auto t = reinterpret_cast<const u8*>(payload.data() + 656);
  tiles.assign(t, t + tile_count);
  u32 count = load<u32>(payload, 720);
  flows.clear();
  for (u32 i = 0; i < 2 && i < count; ++i) {
    // Flow i ends at 764 + 40 * i. With a count of 2 and 780 bytes, the first flow is kept and the
    // second, which would end at 804, is dropped.
    if (n < 764 + 40 * std::size_t(i)) break;
    chunks::SWFlowv f;
    std::memcpy(static_cast<void*>(&f), payload.data() + 724 + 40 * i, sizeof f);
    flows.push_back(f);
  }
}

// Appends 8 + 648 + 64 + 4 + 80 = 804 bytes whatever the vectors hold, since both flow slots are
// filled even when unused.
Expected<> MCLQData::write(std::vector<std::byte>& out) const {
  cd::append_value(out, height_range);
  append_exact(out, vertices, vertex_count);
  append_exact(out, tiles, tile_count);
  // The count says how many of the two slots hold a flow.
  const u32 written = static_cast<u32>(std::min<std::size_t>(flows.size(), 2));
  cd::append_value(out, written);
  for (u32 i = 0; i < 2; ++i) {
    if (i < written)
      cd::append_value(out, flows[i]);
    else
      out.resize(out.size() + sizeof(chunks::SWFlowv), std::byte{0});
  }
  return {};
}

}  // namespace ostrel::formats::adt
