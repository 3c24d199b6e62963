/*
 * Turns the bytes of a WDC file into a WdcImage, and appends headers and field tables to a byte
 * vector for writing. The magic selects one of two parsers; both read the header through a field
 * table, check block sizes against the file, then cut spans out of it, with WDC1 recast as a
 * single section so that later code sees one shape. Values are then resolved by field_raw, which
 * reads record bits and goes on to the pallet or common data where the field's storage type asks
 * for it. The loads check no bounds, so the size checks have to stay ahead of the reads they
 * cover.
 */
#include "db/wdc/wdc_format.h"

#include <cstring>

#include "db/table_core.h"

namespace ostrel::db::wdc {

namespace {

// Copies v as it lies in memory, so the bytes match the format's little-endian order on a
// little-endian host. The type decides how many bytes go out: an argument of the wrong width would
// shift everything written after it.
template <class T>
void append_raw(std::vector<std::byte>& out, T v) {
  const auto* p = reinterpret_cast<const std::byte*>(&v);
  out.insert(out.end(), p, p + sizeof v);
}

// Reads consecutive little-endian fields.
struct Cursor {
  // No bounds check here: the caller must already know that the bytes it is about to read exist.
  // Each read moves pos first and then loads from the old position.
  std::span<const std::byte> bytes;
  std::size_t pos = 0;
  u16 u16_() {
    pos += 2;
    return load_u16(bytes, pos - 2);
  }
  u32 u32_() {
    pos += 4;
    return load_u32(bytes, pos - 4);
  }
  u64 u64_() {
    pos += 8;
    return load_u64(bytes, pos - 8);
  }
};

Error truncated(const char* message) { return make_error(ErrorCode::TableTruncated, message); }

// Header fields in file order, each a u32 or a u16 member: one table per
// header shape serves reading and writing.
template <class H>
struct HeaderField {
  // One of the two pointers is set per entry, and wide is tested first. `{&H::x}` therefore means
  // a u32 and `{nullptr, &H::x}` a u16.
  u32 H::*wide = nullptr;
  u16 H::*narrow = nullptr;
};

// WdcHeader from record_count on: the WDC3/WDC4 header after its magic, and
// the WDC5 header after its magic and prelude.
constexpr HeaderField<WdcHeader> wdc3_fields[] = {
    {&WdcHeader::record_count},          {&WdcHeader::field_count},          {&WdcHeader::record_size},
    {&WdcHeader::string_table_size},     {&WdcHeader::table_hash},           {&WdcHeader::layout_hash},
    {&WdcHeader::min_id},                {&WdcHeader::max_id},               {&WdcHeader::locale},
    {nullptr, &WdcHeader::flags},        {nullptr, &WdcHeader::id_index},    {&WdcHeader::total_field_count},
    {&WdcHeader::bitpacked_data_offset}, {&WdcHeader::lookup_column_count},  {&WdcHeader::field_storage_info_size},
    {&WdcHeader::common_data_size},      {&WdcHeader::pallet_data_size},     {&WdcHeader::section_count},
};

// Starts with the magic, unlike wdc3_fields, because nothing sits between it and the rest. The
// entries add up to the header's size: 20 u32 and 2 u16 make 84 bytes.
constexpr HeaderField<Wdc1Header> wdc1_fields[] = {
    {&Wdc1Header::magic},                 {&Wdc1Header::record_count},       {&Wdc1Header::field_count},
    {&Wdc1Header::record_size},           {&Wdc1Header::string_table_size},  {&Wdc1Header::table_hash},
    {&Wdc1Header::layout_hash},           {&Wdc1Header::min_id},             {&Wdc1Header::max_id},
    {&Wdc1Header::locale},                {&Wdc1Header::copy_table_size},    {nullptr, &Wdc1Header::flags},
    {nullptr, &Wdc1Header::id_index},     {&Wdc1Header::total_field_count},  {&Wdc1Header::bitpacked_data_offset},
    {&Wdc1Header::lookup_column_count},   {&Wdc1Header::offset_map_offset},  {&Wdc1Header::id_list_size},
    {&Wdc1Header::field_storage_info_size}, {&Wdc1Header::common_data_size}, {&Wdc1Header::pallet_data_size},
    {&Wdc1Header::relationship_data_size},
};

// A field's place in the file follows only from the sizes of the entries before it, so reordering
// or dropping one moves the fields after it. The cursor ends just past the last field.
template <class H, std::size_t N>
void read_fields(Cursor& c, H& h, const HeaderField<H> (&fields)[N]) {
  for (const auto& f : fields) {
    if (f.wide)
      h.*f.wide = c.u32_();
    else
      h.*f.narrow = c.u16_();
  }
}

// Walks the same table as read_fields, so the two directions cannot disagree on order or width.
template <class H, std::size_t N>
void append_fields(std::vector<std::byte>& out, const H& h, const HeaderField<H> (&fields)[N]) {
  for (const auto& f : fields) {
    if (f.wide)
      append_raw(out, h.*f.wide);
    else
      append_raw(out, h.*f.narrow);
  }
}

// The caller must have checked that 4 * count bytes exist at pos; both parsers do so before
// calling.
std::vector<FieldStructure> read_field_structures(std::span<const std::byte> file, std::size_t pos, u32 count) {
  std::vector<FieldStructure> out(count);
  for (u32 i = 0; i < count; ++i, pos += FieldStructure::byte_size) {
    // Signed because fields wider than 32 bits go below zero: a 64-bit field has 32 - 64 = -32,
    // stored as 0xFFE0.
    out[i].size = static_cast<i16>(load_u16(file, pos));
    out[i].offset = load_u16(file, pos + 2);
  }
  return out;
}

std::vector<FieldStorageInfo> read_storage(std::span<const std::byte> file, std::size_t pos, u32 bytes) {
  // Rounds down: 50 bytes give two entries of 24, and the last 2 bytes are ignored.
  std::vector<FieldStorageInfo> out(bytes / FieldStorageInfo::byte_size);
  for (auto& f : out) {
    Cursor c{file, pos};
    f.offset_bits = c.u16_();
    f.size_bits = c.u16_();
    f.additional_data_size = c.u32_();
    // Not validated. A number outside the enum is kept, and falls to the default cases of the
    // value methods, which yield 0.
    f.storage_type = static_cast<StorageType>(c.u32_());
    f.val1 = c.u32_();
    f.val2 = c.u32_();
    f.val3 = c.u32_();
    pos += FieldStorageInfo::byte_size;
  }
  return out;
}

}  // namespace

void append_u16(std::vector<std::byte>& out, u16 v) { append_raw(out, v); }
void append_u32(std::vector<std::byte>& out, u32 v) { append_raw(out, v); }
void append_u64(std::vector<std::byte>& out, u64 v) { append_raw(out, v); }

void append_header(std::vector<std::byte>& out, const Wdc1Header& h) { append_fields(out, h, wdc1_fields); }

void append_header(std::vector<std::byte>& out, const WdcHeader& h, std::span<const std::byte> wdc5_prelude) {
  // The magic is written apart from the table because the WDC5 prelude goes between it and
  // record_count. The prelude's length is not checked; an empty one gives the WDC3/WDC4 form.
  append_u32(out, h.magic);
  out.insert(out.end(), wdc5_prelude.begin(), wdc5_prelude.end());
  append_fields(out, h, wdc3_fields);
}

void append_section_header(std::vector<std::byte>& out, const WdcSectionHeader& s) {
  // One u64 and eight u32 make the 40 bytes parse_wdc3 steps by, in the order it reads them.
  append_u64(out, s.key_hash);
  for (u32 v : {s.file_offset, s.record_count, s.string_table_size, s.offset_records_end, s.id_list_size,
                s.relationship_data_size, s.offset_map_id_count, s.copy_table_count})
    append_u32(out, v);
}

void append_field_structure(std::vector<std::byte>& out, const FieldStructure& f) {
  // The cast keeps the bit pattern of a negative size, which read_field_structures turns back into
  // the same i16.
  append_u16(out, static_cast<u16>(f.size));
  append_u16(out, f.offset);
}

// The storage type goes out as held. parse_wdc1 changes some bitpacked entries to
// bitpacked_signed, so an entry from a WDC1 image can carry 5 here where its file had 1.
void append_storage_info(std::vector<std::byte>& out, const FieldStorageInfo& f) {
  append_u16(out, f.offset_bits);
  append_u16(out, f.size_bits);
  for (u32 v : {f.additional_data_size, static_cast<u32>(f.storage_type), f.val1, f.val2, f.val3})
    append_u32(out, v);
}

Expected<WdcImage> WdcImage::parse(std::span<const std::byte> file) {
  // A file too short to hold a magic gets the same error as one with an unknown magic.
  if (file.size() >= 4) {
    const u32 magic = load_u32(file, 0);
    if (magic == magic_wdc1) return parse_wdc1(file);
    if (magic == magic_wdc3 || magic == magic_wdc4 || magic == magic_wdc5) return parse_wdc3(file, magic);
  }
  return std::unexpected(make_error(ErrorCode::TableMagicUnknown, "WDC: the file magic is not a supported WDC flavor"));
}

// The blocks follow each other without gaps: header, field structures, records with strings or the
// offset map, id list, copy table, storage info, pallet, common, relationships. Only the sparse
// offset map has a stored position; the others are found by adding sizes.
Expected<WdcImage> WdcImage::parse_wdc1(std::span<const std::byte> file) {
  const u64 size = file.size();
  if (size < Wdc1Header::byte_size) return std::unexpected(truncated("WDC1: file smaller than its header"));
  Cursor c{file};
  Wdc1Header h;
  read_fields(c, h, wdc1_fields);

  // Widened before multiplying: a field_count of 0x40000000 times 4 would wrap to 0 in 32 bits and
  // pass the check.
  const u64 fields_end = Wdc1Header::byte_size + 4 * u64(h.field_count);
  if (fields_end > size) return std::unexpected(truncated("WDC1: field structure table overruns the file"));

  WdcImage img;
  img.fields = read_field_structures(file, Wdc1Header::byte_size, h.field_count);
  WdcSection s;
  u64 trailing = 0;
  if (h.flags & flag_sparse) {
    // The lower bound matters as much as the upper: the records' length is offset_map_offset -
    // fields_end, which would wrap to a huge unsigned number.
    if (h.offset_map_offset < fields_end || h.offset_map_offset > size)
      return std::unexpected(truncated("WDC1: sparse offset_map_offset out of range"));
    u64 entries = 0;
    // The map has a slot for each id from min_id to max_id, used or not; a max_id below min_id
    // means no slots. The count is taken in u64, so the full id range gives 2^32 and not 0.
    if (h.max_id >= h.min_id) {
      entries = u64(h.max_id) - h.min_id + 1;
      if (h.offset_map_offset + 6 * entries > size)
        return std::unexpected(truncated("WDC1: dense offset map overruns the file"));
      for (u64 i = 0; i < entries; ++i) {
        const std::size_t at = h.offset_map_offset + 6 * i;
        OffsetMapEntry e{load_u32(file, at), load_u16(file, at + 4)};
        // A zero offset marks an id without a record. Dropping it gives the compact form of the
        // later flavours: with min_id 10 and offsets 500, 0, 0, 620, the map keeps two entries and
        // the ids are 10 and 13. Both vectors grow together, so entry i belongs to id i.
        if (e.offset == 0) continue;
        img.wdc1_offset_map.push_back(e);
        img.wdc1_offset_map_ids.push_back(static_cast<u32>(h.min_id + i));
      }
    }
    s.records = file.subspan(fields_end, h.offset_map_offset - fields_end);
    s.string_file_offset = static_cast<u32>(fields_end);
    trailing = h.offset_map_offset + 6 * entries;
  } else {
    // The product of two u32 values fits in u64; in 32 bits, 65536 records of 65536 bytes would
    // come out as 0.
    const u64 records_size = u64(h.record_count) * h.record_size;
    if (fields_end + records_size + h.string_table_size > size)
      return std::unexpected(truncated("WDC1: records+strings overrun the file"));
    s.records = file.subspan(fields_end, records_size);
    s.strings = file.subspan(fields_end + records_size, h.string_table_size);
    s.string_file_offset = static_cast<u32>(fields_end + records_size);
    trailing = fields_end + records_size + h.string_table_size;
  }
  // Each start is the previous start plus a size, so the positions never decrease and the single
  // test of `end` covers each subspan taken below.
  const u64 id_list_at = trailing, copy_at = id_list_at + h.id_list_size, storage_at = copy_at + h.copy_table_size,
            pallet_at = storage_at + h.field_storage_info_size, common_at = pallet_at + h.pallet_data_size,
            relationship_at = common_at + h.common_data_size,
            end = relationship_at + h.relationship_data_size;
  if (end > size) return std::unexpected(truncated("WDC1: trailing blocks overrun the file"));

  img.storage = read_storage(file, storage_at, h.field_storage_info_size);
  // Bit 0 of val3 marks a signed field in WDC1. Folding it into the type lets readers test one
  // thing for every flavour; field_raw still returns the bits unextended.
  for (auto& f : img.storage)
    if (f.storage_type == StorageType::bitpacked && (f.val3 & 1)) f.storage_type = StorageType::bitpacked_signed;
  img.pallet = file.subspan(pallet_at, h.pallet_data_size);
  img.common = file.subspan(common_at, h.common_data_size);

  img.magic = h.magic;
  // Filled by position, so the order must match WdcHeader's declaration; swapping two u32 members
  // there would compile and mix up values here. The final 1 is section_count. Sizes without a
  // place in this header go into the section's header below.
  img.header = WdcHeader{h.magic,         h.record_count,
                         h.field_count,   h.record_size,
                         h.string_table_size, h.table_hash,
                         h.layout_hash,   h.min_id,
                         h.max_id,        h.locale,
                         h.flags,         h.id_index,
                         h.total_field_count, h.bitpacked_data_offset,
                         h.lookup_column_count, h.field_storage_info_size,
                         h.common_data_size, h.pallet_data_size,
                         1};
  img.version = 5;
  // String references are offsets into the section's string table, not distances from the cell
  // that holds them.
  img.field_relative_strings = false;
  img.file = file;

  s.header.key_hash = 0;
  s.header.file_offset = static_cast<u32>(fields_end);
  s.header.record_count = h.record_count;
  s.header.string_table_size = h.string_table_size;
  s.header.offset_records_end = 0;
  s.header.id_list_size = h.id_list_size;
  s.header.relationship_data_size = h.relationship_data_size;
  // Counts the entries kept, not the ids from min_id to max_id.
  s.header.offset_map_id_count = static_cast<u32>(img.wdc1_offset_map.size());
  s.header.copy_table_count = h.copy_table_size / 8;
  s.encrypted = false;
  s.id_list = file.subspan(id_list_at, h.id_list_size);
  s.copy_table = file.subspan(copy_at, h.copy_table_size);
  s.relationships = file.subspan(relationship_at, h.relationship_data_size);
  // Taken only after the last push_back, since growth would reallocate the vector and leave the
  // span dangling. Moving the image hands over the same buffers, so the spans stay valid.
  s.offset_map = std::as_bytes(std::span(img.wdc1_offset_map));
  s.offset_map_ids = std::as_bytes(std::span(img.wdc1_offset_map_ids));
  img.sections.push_back(std::move(s));
  return img;
}

// The section headers, field tables, pallet and common data follow the header in sequence, and the
// encrypted id lists come after them. Each section's own blocks start at its stored file_offset
// instead.
Expected<WdcImage> WdcImage::parse_wdc3(std::span<const std::byte> file, u32 magic) {
  const u64 size = file.size();
  const bool wdc5 = magic == magic_wdc5;
  const std::size_t header_size = wdc5 ? wdc5_header_size : WdcHeader::byte_size;
  if (size < header_size) return std::unexpected(truncated("WDC: file smaller than its header"));

  WdcImage img;
  img.magic = magic;
  Cursor c{file, 4};
  if (wdc5) {
    img.version = load_u32(file, 4);
    std::memcpy(img.schema_string.data(), file.data() + 8, img.schema_string.size());
    // Version and schema string were read by position, so the cursor jumps over them: 4 + 132 =
    // 136, and the remaining 68 header bytes end at 204.
    c.pos = 4 + wdc5_prelude_size;
  }
  WdcHeader& h = img.header;
  h.magic = magic;
  read_fields(c, h, wdc3_fields);

  const u64 sections_at = header_size, fields_at = sections_at + 40 * u64(h.section_count),
            storage_at = fields_at + 4 * u64(h.field_count), pallet_at = storage_at + h.field_storage_info_size,
            common_at = pallet_at + h.pallet_data_size, tables_end = common_at + h.common_data_size;
  // Comes before the resize below, so a section or field count the file has no room for fails here
  // instead of sizing an allocation.
  if (tables_end > size) return std::unexpected(truncated("WDC: header tables overrun the file"));

  img.sections.resize(h.section_count);
  for (u32 i = 0; i < h.section_count; ++i) {
    Cursor sc{file, sections_at + 40 * std::size_t(i)};
    WdcSectionHeader& s = img.sections[i].header;
    s.key_hash = sc.u64_();
    s.file_offset = sc.u32_();
    s.record_count = sc.u32_();
    s.string_table_size = sc.u32_();
    s.offset_records_end = sc.u32_();
    s.id_list_size = sc.u32_();
    s.relationship_data_size = sc.u32_();
    s.offset_map_id_count = sc.u32_();
    s.copy_table_count = sc.u32_();
  }
  img.fields = read_field_structures(file, fields_at, h.field_count);
  img.storage = read_storage(file, storage_at, h.field_storage_info_size);
  img.pallet = file.subspan(pallet_at, h.pallet_data_size);
  img.common = file.subspan(common_at, h.common_data_size);

  // WDC4 and WDC5 put an id list after the common data for each section with a nonzero key hash: a
  // count, then that many ids. A section without a key has no entry at all, not even a count of 0,
  // so it must not move the cursor.
  if (magic != magic_wdc3) {
    u64 cursor = tables_end;
    for (auto& section : img.sections) {
      if (section.header.key_hash == 0) continue;
      if (cursor + 4 > size) return std::unexpected(truncated("WDC: encrypted_status overruns the file"));
      const u32 count = load_u32(file, cursor);
      if (cursor + 4 + 4 * u64(count) > size)
        return std::unexpected(truncated("WDC: encrypted_status id list overruns the file"));
      section.encrypted_ids.resize(count);
      // Skipped for an empty list, whose vector may have a null data pointer that memcpy must not
      // be given.
      if (count) std::memcpy(section.encrypted_ids.data(), file.data() + cursor + 4, 4 * std::size_t(count));
      cursor += 4 + 4 * u64(count);
    }
  }

  // The flavours disagree on which comes first, the offset map's ids or the relationships. WDC3
  // has the ids first whatever its flags say.
  const bool id_list_first = magic == magic_wdc3 || (h.flags & flag_id_keyed_relationships);
  for (auto& section : img.sections) {
    const WdcSectionHeader& s = section.header;
    // An offset equal to the file size is allowed, as an empty section can sit at the very end; a
    // larger one would break the subspan calls below.
    if (s.file_offset > size) return std::unexpected(truncated("WDC: section file_offset past end"));
    u64 blocks = 0;
    if (h.flags & flag_sparse) {
      // The records' length is the difference of these two, so the end must not lie before the
      // start. Sparse sections leave `strings` empty, since their text is inline in the records.
      if (s.offset_records_end < s.file_offset || s.offset_records_end > size)
        return std::unexpected(truncated("WDC: sparse offset_records_end out of range"));
      section.records = file.subspan(s.file_offset, s.offset_records_end - s.file_offset);
      section.string_file_offset = s.file_offset;
      blocks = s.offset_records_end;
    } else {
      const u64 records_size = u64(s.record_count) * h.record_size;
      if (s.file_offset + records_size + s.string_table_size > size)
        return std::unexpected(truncated("WDC: section records+strings overrun the file"));
      section.records = file.subspan(s.file_offset, records_size);
      section.strings = file.subspan(s.file_offset + records_size, s.string_table_size);
      section.string_file_offset = static_cast<u32>(s.file_offset + records_size);
      blocks = s.file_offset + records_size + s.string_table_size;
    }
    // Each block follows the previous one; the first that passes the end fails.
    auto take = [&](u64 n, std::span<const std::byte>& view) {
      // On failure neither the position nor the view changes; on success the position moves on, so
      // the order of the calls is the order of the blocks in the file.
      if (blocks + n > size) return false;
      view = file.subspan(blocks, n);
      blocks += n;
      return true;
    };
    if (!take(s.id_list_size, section.id_list)) return std::unexpected(truncated("WDC: id_list overruns the file"));
    if (!take(8 * u64(s.copy_table_count), section.copy_table))
      return std::unexpected(truncated("WDC: copy_table overruns the file"));
    if (!take(6 * u64(s.offset_map_id_count), section.offset_map))
      return std::unexpected(truncated("WDC: offset_map overruns the file"));
    // Wrapped in lambdas because running either moves the position. With 5 map entries, 28
    // relationship bytes and the position at 1000, ids first puts the relationships at 1020;
    // relationships first puts the ids at 1028.
    const auto ids = [&] { return take(4 * u64(s.offset_map_id_count), section.offset_map_ids); };
    const auto relationships = [&] { return take(s.relationship_data_size, section.relationships); };
    if (id_list_first) {
      if (!ids()) return std::unexpected(truncated("WDC: offset_map id list overruns the file"));
      if (!relationships()) return std::unexpected(truncated("WDC: relationship block overruns the file"));
    } else {
      if (!relationships()) return std::unexpected(truncated("WDC: relationship block overruns the file"));
      if (!ids()) return std::unexpected(truncated("WDC: offset_map id list overruns the file"));
    }
    // Says only that the section has a key. Its bytes may still be readable; the reader skips it
    // when its records are all zero.
    section.encrypted = s.key_hash != 0;
  }
  img.field_relative_strings = true;
  img.file = file;
  return img;
}

// The fields' pallet blocks lie end to end in field order, and so do the common blocks in their
// own data, hence two running sums. Pallet of 16 bytes, common of 24, pallet of 8 gives 0, 0, 16.
// Other storage types keep 0 and add to neither sum.
std::vector<u32> WdcImage::field_additional_offsets() const {
  std::vector<u32> out(storage.size(), 0);
  u32 pallet_sum = 0, common_sum = 0;
  for (std::size_t i = 0; i < storage.size(); ++i) {
    switch (storage[i].storage_type) {
      case StorageType::pallet:
      case StorageType::pallet_array:
        out[i] = pallet_sum;
        pallet_sum += storage[i].additional_data_size;
        break;
      case StorageType::common:
        out[i] = common_sum;
        common_sum += storage[i].additional_data_size;
        break;
      default: break;
    }
  }
  return out;
}

u32 WdcImage::pallet_value(u32 block_offset, u32 index, u32 element, u32 count) const {
  const unsigned __int128 c = count ? count : 1;
  // 4 * count * index can pass 2^64, and a wrapped position could land inside the data, so it is
  // computed in 128 bits. Offset 16, index 2, element 1, count 3 gives 16 + 4 + 24 = 44.
  const unsigned __int128 at = u64(block_offset) + 4 * u64(element) + 4 * c * index;
  if (at + 4 > pallet.size()) return 0;
  return load_u32(pallet, static_cast<std::size_t>(at));
}

u32 WdcImage::common_value(u32 block_offset, u32 block_size, u32 id, u32 default_value) const {
  // A block shorter than one pair, or reaching past the common data, counts as holding no pairs.
  if (block_size < 8 || u64(block_offset) + block_size > common.size()) return default_value;
  std::size_t lo = 0, hi = block_size / 8;
  // Binary search over (id, value) pairs, which relies on ascending ids. For ids 3, 7, 12, 20,
  // looking up 5 probes 12, 7 and 3, then returns the default.
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo) / 2;
    u32 key = load_u32(common, block_offset + 8 * mid);
    if (key == id) return load_u32(common, block_offset + 8 * mid + 4);
    if (key < id)
      lo = mid + 1;
    else
      hi = mid;
  }
  return default_value;
}

// Returns the bits without sign extension, and 0 for what it cannot resolve. `additional_offsets`
// must be this image's field_additional_offsets, as it is indexed by field. `id` matters only for
// common storage, which keeps values by record id and not in the record.
u64 WdcImage::field_raw(u64 field, u32 element, u32 count, std::span<const std::byte> record, u32 id,
                        const std::vector<u32>& additional_offsets) const {
  if (field >= storage.size()) return 0;
  const FieldStorageInfo& e = storage[field];
  const u32 c = count ? count : 1;
  switch (e.storage_type) {
    case StorageType::none:
    case StorageType::bitpacked:
    case StorageType::bitpacked_signed: {
      // size_bits covers the whole array: 96 bits with a count of 3 gives 32 per element, and
      // element 2 starts 64 bits after offset_bits.
      const u32 w = e.size_bits / c;
      if (w == 0 || w > 64) return 0;
      u64 v = 0;
      return read_bits(record, u64(element) * w + e.offset_bits, w, v) ? v : 0;
    }
    case StorageType::common:
      return common_value(additional_offsets[field], e.additional_data_size, id, e.val1);
    case StorageType::pallet:
    case StorageType::pallet_array: {
      u64 index = 0;
      // An index width of 0 stores nothing in the record, so the index stays 0 and selects the
      // block's first entry.
      if (e.size_bits >= 1 && e.size_bits <= 64 && !read_bits(record, e.offset_bits, e.size_bits, index)) index = 0;
      // An index past the field's own block reads 0, never a value of the
      // block of the field after it.
      const u32 tuple = e.storage_type == StorageType::pallet ? 1 : c;
      const u32 at = e.storage_type == StorageType::pallet ? 0 : element;
      // A coarse limit, as an entry takes at least 4 bytes, but it also guarantees that the index
      // fits the u32 cast below. An element beyond the tuple would read from the next tuple.
      if (index >= e.additional_data_size || at >= tuple) return 0;
      // Where the element ends within the field's block. In a 36-byte block of 3-element tuples,
      // index 2 with element 1 ends at 32 and is read; index 3 would end at 40 and reads 0.
      const unsigned __int128 end = 4 * (static_cast<unsigned __int128>(tuple) * index + at) + 4;
      if (end > e.additional_data_size) return 0;
      return pallet_value(additional_offsets[field], static_cast<u32>(index), at, tuple);
    }
    default: return 0;
  }
}

// The width from which a caller sign-extends a raw value. Common and pallet values are 32 bits
// however narrow the index in the record is; 0 means the width is unknown, and dense_cells then
// leaves the value unextended.
u32 WdcImage::elem_bit_width(u64 field, u32 count) const {
  if (field >= storage.size()) return 0;
  switch (storage[field].storage_type) {
    case StorageType::none:
    case StorageType::bitpacked:
    case StorageType::bitpacked_signed: return storage[field].size_bits / (count ? count : 1);
    case StorageType::common:
    case StorageType::pallet:
    case StorageType::pallet_array: return 32;
    default: return 0;
  }
}

}  // namespace ostrel::db::wdc
