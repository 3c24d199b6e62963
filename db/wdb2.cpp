// WDB2: a 48-byte header, an optional id-index block, fixed-size records, a
// string block and a copy table. Index and copy table travel as bytes.
#include <array>
#include <cstring>

#include "core/format.h"
#include "db/inline_codec.h"
#include "db/table_core.h"

namespace ostrel::db {

namespace {

// Converts between a WDB2 file image and a table's records plus a TableState. Reading checks the
// header against the schema and the exact file size, hands the record and string spans to
// read_inline_table, and only then stores header, index, copy table and ids in the state. Writing
// goes the other way: it takes those kept blocks from the state, lets write_inline_table lay out
// the body, and puts the header in last, since the string block size is known only then.
constexpr std::size_t header_size = 48;

// Copies the four bytes out, so `pos` needs no alignment; the value comes in host byte order.
// There is no bounds check: callers make sure that pos + 4 lies within the data.
u32 u32_at(std::span<const std::byte> data, std::size_t pos) {
  u32 v;
  std::memcpy(&v, data.data() + pos, 4);
  return v;
}

void put_u32(std::span<std::byte> out, std::size_t pos, u32 v) { std::memcpy(out.data() + pos, &v, 4); }

}  // namespace

Expected<> read_wdb2(const TableInfo& info, std::span<const std::byte> data, RecordSink& sink, TableState& state) {
  // Must come before the header reads, the last of which takes bytes 44 to 47.
  if (data.size() < header_size)
    return fail(ErrorCode::TableTruncated, format("{}: {} bytes is too small for a WDB2 header", info.name, data.size()));
  const u32 record_count = u32_at(data, 4), field_count = u32_at(data, 8), record_size = u32_at(data, 12),
            string_block_size = u32_at(data, 16), min_id = u32_at(data, 32), max_id = u32_at(data, 36),
            copy_table_size = u32_at(data, 44);
  const u64 stride = detail::schema_stride(info.columns);
  if (record_size != stride)
    return fail(ErrorCode::SchemaMismatch,
                format("{}: file record_size {} disagrees with the generated schema stride {}", info.name, record_size,
                       stride));
  // A max_id of 0 means there is no index block, whatever min_id holds. Otherwise the block has 6
  // bytes for every id in the closed range, used or not: ids 10 to 12 give 3 * 6 = 18 bytes. The
  // order check keeps the unsigned subtraction from wrapping.
  u64 index_size = 0;
  if (max_id != 0) {
    if (max_id < min_id)
      return fail(ErrorCode::TableTruncated, format("{}: WDB2 max_id {} below min_id {}", info.name, max_id, min_id));
    index_size = (u64(max_id) - min_id + 1) * 6;
  }
  // Widened to u64 so the product isn't cut to 32 bits. The sizes must match exactly, so trailing
  // bytes are refused as well as missing ones; the subspans and block copies below take their
  // bounds from this equality.
  const u64 expected = header_size + index_size + u64(record_count) * record_size + string_block_size + copy_table_size;
  if (data.size() != expected)
    return fail(ErrorCode::TableTruncated,
                format("{}: {} bytes on disk, but the header describes {} ({} records of {} bytes + {} index + {} "
                       "string + {} copy-table bytes)",
                       info.name, data.size(), expected, record_count, record_size, index_size, string_block_size,
                       copy_table_size));

  // With an 18-byte index and 2 records of 8 bytes, records start at 48 + 18 = 66 and strings at
  // 82.
  const std::size_t records_at = header_size + index_size;
  const std::size_t strings_at = records_at + std::size_t(record_count) * record_size;
  if (auto ok = detail::read_inline_table(info, data.subspan(records_at, strings_at - records_at), record_count,
                                          record_size, data.subspan(strings_at, string_block_size), data.size(), sink,
                                          state);
      !ok)
    return ok;
  // The state gets its own copies, so these blocks don't depend on `data` after the read.
  auto bytes = [&](std::size_t at, std::size_t n) { return std::vector<std::byte>(data.begin() + at, data.begin() + at + n); };
  state.wdb2_index = bytes(header_size, index_size);
  state.wdb2_copy_table = bytes(strings_at + string_block_size, copy_table_size);
  state.wdb2_header = bytes(0, header_size);
  // The ids are asked of the sink, so this has to follow the decoding. They are kept in row order
  // for write_wdb2 to compare, and only when there is an index they could contradict.
  if (!state.wdb2_index.empty()) {
    state.wdb2_ids.reserve(record_count);
    for (u64 r = 0; r < record_count; ++r) state.wdb2_ids.push_back(sink.id_of(r));
  }
  state.record_size = record_size;
  state.magic = magic_wdb2;
  state.field_count = field_count;
  return {};
}

Expected<std::vector<std::byte>> write_wdb2(const TableInfo& info, const RecordSource& source,
                                            const TableState& state) {
  if (auto ok = detail::check_inline_layout(info, state, magic_wdb2); !ok) return std::unexpected(ok.error());
  const u64 count = source.size();
  std::array<std::byte, header_size> header{};
  u64 field_count = 0, record_size = 0;
  if (state.magic == magic_wdb2) {
    // Carries over the header fields that aren't set again below, among them min_id and max_id,
    // which must go on describing the kept index.
    if (state.wdb2_header.size() == header_size) std::memcpy(header.data(), state.wdb2_header.data(), header_size);
    if (!state.wdb2_index.empty()) {
      // Still the count from the file that was read: offset 4 gets the new count only further
      // down.
      const u32 kept_count = u32_at(header, 4);
      if (kept_count != count)
        return fail(ErrorCode::InvalidEntityState,
                    format("{}: the WDB2 id-index block cannot be rebuilt yet; adding or removing records of an "
                           "indexed table is unsupported (had {}, have {})",
                           info.name, kept_count, count));
      // The kept index names the rows by the ids they were read with.
      for (u64 r = 0; r < count && r < state.wdb2_ids.size(); ++r)
        if (u32 id = source.id_of(r); id != state.wdb2_ids[r])
          return fail(ErrorCode::InvalidEntityState,
                      format("{}: the WDB2 id-index block cannot be rebuilt yet; changing the ids of an indexed "
                             "table's records is unsupported (records[{}] was read with id {}, has {})",
                             info.name, r, state.wdb2_ids[r], id));
    }
    field_count = state.field_count;
    record_size = state.record_size;
  } else {
    // A table that wasn't read from WDB2 takes its numbers from the schema. Its header starts as
    // zeros, so max_id stays 0, which the reader takes as no index.
    field_count = detail::schema_field_count(info.columns);
    record_size = detail::schema_stride(info.columns);
    put_u32(header, 24, info.version.build);
  }
  // Checked before the casts to u32 below, which would silently drop the high bits.
  if (count > 0xFFFFFFFFu || field_count > 0xFFFFFFFFu || record_size > 0xFFFFFFFFu ||
      state.wdb2_copy_table.size() > 0xFFFFFFFFu)
    return fail(ErrorCode::InvalidEntityState, format("{}: {} records do not fit a WDB2 header", info.name, count));
  if (auto ok = detail::check_preserved_strings(info, state.strings); !ok) return std::unexpected(ok.error());

  std::vector<std::byte> out;
  auto block = detail::write_inline_table(info, source, state, header_size, state.wdb2_index,
                                          state.wdb2_copy_table, out);
  if (!block) return std::unexpected(block.error());
  const u32 string_block_size = *block;

  put_u32(header, 0, magic_wdb2);
  put_u32(header, 4, static_cast<u32>(count));
  put_u32(header, 8, static_cast<u32>(field_count));
  put_u32(header, 12, static_cast<u32>(record_size));
  put_u32(header, 16, string_block_size);
  put_u32(header, 44, static_cast<u32>(state.wdb2_copy_table.size()));
  // Overwrites the first 48 bytes of `out`, the offset given to write_inline_table as header_size.
  std::memcpy(out.data(), header.data(), header_size);
  return out;
}

}  // namespace ostrel::db
