// WDBC: a 20-byte header, fixed-size records, one string block.
#include <cstring>

#include "core/format.h"
#include "db/inline_codec.h"
#include "db/table_core.h"

namespace ostrel::db {

namespace {

// Converts between a WDBC file image and a table's records, with nothing but a 20-byte header
// around the inline body. The reader accepts a file only if its record size equals the schema
// stride and its length is exactly what the header describes, then notes magic, field count and
// record size in the TableState. The writer reuses those numbers for a table that was read, and
// otherwise derives them from the schema.
u32 u32_at(std::span<const std::byte> data, std::size_t pos) {
  u32 v;
  std::memcpy(&v, data.data() + pos, 4);
  return v;
}

// Overwrites bytes in place and never grows the vector, so `out` must already hold pos + 4 bytes.
void put_u32(std::vector<std::byte>& out, std::size_t pos, u32 v) { std::memcpy(out.data() + pos, &v, 4); }

}  // namespace

Expected<> read_wdbc(const TableInfo& info, std::span<const std::byte> data, RecordSink& sink, TableState& state) {
  if (data.size() < 20)
    return fail(ErrorCode::TableTruncated, format("{}: {} bytes is too small for a WDBC header", info.name, data.size()));
  const u32 record_count = u32_at(data, 4), field_count = u32_at(data, 8), record_size = u32_at(data, 12),
            string_block_size = u32_at(data, 16);
  const u64 stride = detail::schema_stride(info.columns);
  if (record_size != stride)
    return fail(ErrorCode::SchemaMismatch,
                format("{}: file record_size {} disagrees with the generated schema stride {}", info.name, record_size,
                       stride));
  // For 3 records of 8 bytes and 10 string bytes this is 20 + 24 + 10 = 54; a file of 53 or 55
  // bytes is refused.
  const u64 expected = 20 + u64(record_count) * record_size + string_block_size;
  if (data.size() != expected)
    return fail(ErrorCode::TableTruncated,
                format("{}: {} bytes on disk, but the header describes {} ({} records of {} bytes + {} string bytes)",
                       info.name, data.size(), expected, record_count, record_size, string_block_size));

  const std::size_t records_size = std::size_t(record_count) * record_size;
  if (auto ok = detail::read_inline_table(info, data.subspan(20, records_size), record_count, record_size,
                                          data.subspan(20 + records_size, string_block_size), data.size(), sink,
                                          state);
      !ok)
    return ok;
  // Set only after the records have decoded. A nonzero magic is what tells write_wdbc that the
  // table was read.
  state.magic = magic_wdbc;
  state.field_count = field_count;
  state.record_size = record_size;
  return {};
}

Expected<std::vector<std::byte>> write_wdbc(const TableInfo& info, const RecordSource& source,
                                            const TableState& state) {
  if (auto ok = detail::check_inline_layout(info, state, magic_wdbc); !ok) return std::unexpected(ok.error());
  if (auto ok = detail::check_preserved_strings(info, state.strings); !ok) return std::unexpected(ok.error());
  const u64 count = source.size();
  const u64 stride = detail::schema_stride(info.columns);
  // A magic of 0 marks a table built in memory, which has no field count or record size of its own
  // yet.
  const bool was_read = state.magic != 0;
  const u64 field_count = was_read ? state.field_count : detail::schema_field_count(info.columns);
  const u64 record_size = was_read ? state.record_size : stride;
  if (count > 0xFFFFFFFFu || field_count > 0xFFFFFFFFu || record_size > 0xFFFFFFFFu)
    return fail(ErrorCode::InvalidEntityState, format("{}: {} records do not fit a WDBC header", info.name, count));

  std::vector<std::byte> out;
  // The body starts at offset 20, with empty spans where WDB2 passes its index and copy table.
  auto block = detail::write_inline_table(info, source, state, 20, {}, {}, out);
  if (!block) return std::unexpected(block.error());
  const u32 string_block_size = *block;
  // Filled in after the body because the string block size comes from writing it. These five
  // fields cover all 20 header bytes, so no old header needs keeping.
  put_u32(out, 0, magic_wdbc);
  put_u32(out, 4, static_cast<u32>(count));
  put_u32(out, 8, static_cast<u32>(field_count));
  put_u32(out, 12, static_cast<u32>(record_size));
  put_u32(out, 16, string_block_size);
  return out;
}

}  // namespace ostrel::db
