// read_wdc: the records of every readable section of a WDC1/3/4/5 file, with
// ids, parent keys and copies, and the state the writer needs.
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "core/format.h"
#include "db/inline_codec.h"
#include "db/record_cells.h"
#include "db/table_core.h"
#include "db/text_budget.h"
#include "db/wdc/id_index.h"
#include "db/wdc/wdc_format.h"

namespace ostrel::db::wdc {

namespace {

using detail::text_in;

struct ReadContext {
  const TableInfo& info;
  const WdcImage& img;
  std::vector<u32> additional_offsets{};
  std::vector<u64> bases{};                  // byte offset of each section's records among all sections' records
  u64 total_record_bytes = 0;
  // Byte offset of each section's string table among all sections' tables,
  // then their total: a string reference finds its section by one search.
  std::vector<u64> string_bases{};
  std::vector<std::size_t> field_columns{};  // inline field j -> column index
  std::vector<bool> decoded{};               // per section: not skipped as encrypted
  bool has_text = false;                     // an inline string column exists
  std::optional<u64> counted_text{};         // no less than counting the texts would spend, where known

  bool sparse() const { return img.header.flags & flag_sparse; }
};

bool all_zero(std::span<const std::byte> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::byte b) { return b == std::byte{0}; });
}

// The text of a field-relative string reference that resolves to byte
// `pos` of the records and string tables laid end to end, seen from the
// records of section `s`.
inline std::string_view relative_string(const ReadContext& ctx, std::size_t s, i64 pos) {
  if (pos < static_cast<i64>(ctx.total_record_bytes)) return {};
  const u64 p = static_cast<u64>(pos) - ctx.total_record_bytes;
  if (p >= ctx.string_bases.back()) return {};
  // Mostly the record's own section holds it. Else the last section whose
  // table starts at or before p; empty tables share their start with the
  // next one, so this one holds p.
  std::size_t holder = s;
  if (p < ctx.string_bases[s] || p >= ctx.string_bases[s + 1]) {
    const auto next = std::upper_bound(ctx.string_bases.begin(), ctx.string_bases.end() - 1, p);
    holder = static_cast<std::size_t>(next - ctx.string_bases.begin()) - 1;
  }
  return text_in(ctx.img.sections[holder].strings, p - ctx.string_bases[holder]);
}

// Where record k of section s starts among the records of every section,
// and where element l of inline field j sits in a record: field-relative
// references count from the cell's place.
i64 record_place(const ReadContext& ctx, std::size_t s, u64 k) {
  return static_cast<i64>(ctx.bases[s] + k * ctx.img.header.record_size);
}
i64 cell_offset(const WdcImage& img, std::size_t j, u32 l) {
  const i64 offset_byte = j < img.storage.size() ? img.storage[j].offset_bits / 8 : 0;
  return 4 * i64(l) + offset_byte;
}

std::string_view dense_string(const ReadContext& ctx, std::size_t s, u64 k, std::size_t j, u32 l, u64 raw) {
  const WdcImage& img = ctx.img;
  if (!img.field_relative_strings) return text_in(img.sections[s].strings, static_cast<u32>(raw));
  return relative_string(ctx, s, record_place(ctx, s, k) + cell_offset(img, j, l) + static_cast<i32>(static_cast<u32>(raw)));
}

// A dense record's id: from the id list, else the raw bits of the inline id
// field, never sign-extended; common values are keyed by it.
u32 dense_id(const ReadContext& ctx, const WdcSection& section, u64 k, std::span<const std::byte> record) {
  if (ctx.img.header.flags & flag_id_list)
    return (k + 1) * 4 <= section.id_list.size() ? load_u32(section.id_list, 4 * k) : 0;
  return static_cast<u32>(ctx.img.field_raw(ctx.img.header.id_index, 0, 1, record, 0, ctx.additional_offsets));
}

std::span<const std::byte> dense_record(const ReadContext& ctx, const WdcSection& section, u64 k) {
  return section.records.subspan(k * ctx.img.header.record_size, ctx.img.header.record_size);
}

// Before the table is touched: every sparse record inside the file, no
// section of empty records that lists fewer ids than it declares, and the
// decoded text and the cloned records within their budgets.
// Whether every string cell of the dense records, and of their copies,
// reading the longest text of any string table still keeps within the text
// budget: then no file decodes past it, and the texts need no counting.
bool dense_text_surely_fits(const ReadContext& ctx, const detail::TextBudget& budget) {
  const WdcImage& img = ctx.img;
  u64 cells = 0;
  for (std::size_t j = 0; j < ctx.field_columns.size(); ++j) {
    const Column& col = ctx.info.columns[ctx.field_columns[j]];
    if (col.kind == ColumnKind::String) cells += col.count;
  }
  u64 longest = 0;
  for (const auto& section : img.sections) longest = std::max(longest, detail::longest_text(section.strings));
  unsigned __int128 rows = 0;
  for (std::size_t s = 0; s < img.sections.size(); ++s)
    if (ctx.decoded[s]) rows += u64(img.sections[s].header.record_count) + img.sections[s].copy_table.size() / 8;
  return rows * cells * longest <= budget.limit;
}

Expected<> check_sections(const ReadContext& ctx, std::span<const std::byte> file) {
  const WdcImage& img = ctx.img;
  detail::TextBudget budget(file.size());
  detail::CloneBudget clones(ctx.info, file.size());
  u64 largest_record_text = 0;
  const bool known_to_fit = ctx.counted_text && *ctx.counted_text <= budget.limit;
  const bool count_text = ctx.has_text && (ctx.sparse() || !(known_to_fit || dense_text_surely_fits(ctx, budget)));
  for (std::size_t s = 0; s < img.sections.size(); ++s) {
    if (!ctx.decoded[s]) continue;
    const WdcSection& section = img.sections[s];
    if (ctx.sparse()) {
      for (u64 i = 0; i < section.offset_map.size() / 6; ++i) {
        const u32 offset = load_u32(section.offset_map, 6 * i);
        const u16 size = load_u16(section.offset_map, 6 * i + 4);
        if (u64(offset) + size > file.size())
          return fail(ErrorCode::TableTruncated,
                      format("{}: sparse record {} at {:#x} overruns the file", ctx.info.name, i, offset));
        // Inline strings take at most the record's bytes.
        if (ctx.has_text && !budget.spend(size)) return std::unexpected(budget.error(ctx.info));
        largest_record_text = std::max<u64>(largest_record_text, size);
      }
    } else {
      const u64 ids = section.header.id_list_size / 4;
      if (img.header.record_size == 0 && section.header.record_count > ids)
        return fail(ErrorCode::TableTruncated,
                    format("{}: section {} declares {} records of 0 bytes but lists only {} ids", ctx.info.name, s,
                           section.header.record_count, ids));
      if (count_text) {
        for (u64 k = 0; k < section.header.record_count; ++k) {
          const auto record = dense_record(ctx, section, k);
          const u32 id = dense_id(ctx, section, k, record);
          u64 text = 0;
          for (std::size_t j = 0; j < ctx.field_columns.size(); ++j) {
            const Column& col = ctx.info.columns[ctx.field_columns[j]];
            if (col.kind != ColumnKind::String) continue;
            for (u32 l = 0; l < col.count; ++l)
              text += dense_string(ctx, s, k, j, l, img.field_raw(j, l, col.count, record, id, ctx.additional_offsets))
                          .size();
          }
          if (!budget.spend(text)) return std::unexpected(budget.error(ctx.info));
          largest_record_text = std::max(largest_record_text, text);
        }
      }
    }
    // A clone copies its source's strings.
    const u64 copies = section.copy_table.size() / 8;
    if (auto ok = clones.spend(copies); !ok) return ok;
    if (count_text && largest_record_text && copies > budget.remaining / largest_record_text)
      return std::unexpected(budget.error(ctx.info));
    if (count_text) budget.spend(copies * largest_record_text);
  }
  return {};
}

void decode_sparse(const ReadContext& ctx, const WdcSection& section, std::span<const std::byte> file,
                   RecordSink& sink) {
  const auto& columns = ctx.info.columns;
  for (u64 i = 0; i < section.offset_map.size() / 6; ++i) {
    const u32 id = (i + 1) * 4 <= section.offset_map_ids.size() ? load_u32(section.offset_map_ids, 4 * i) : 0;
    const u32 offset = load_u32(section.offset_map, 6 * i);
    const u16 size = load_u16(section.offset_map, 6 * i + 4);
    const u64 r = sink.add();
    const auto bytes = file.subspan(offset, size);
    std::size_t cursor = 0;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const Column& col = columns[c];
      if (col.non_inline) {
        if (col.is_id) sink.set_int(r, c, 0, id);
        continue;
      }
      for (u32 e = 0; e < col.count; ++e) {
        switch (col.kind) {
          case ColumnKind::Int: {
            const std::size_t width = col.bits / 8;
            std::size_t pos = cursor;
            sink.set_int(r, c, e, cursor + width <= bytes.size() ? detail::read_int(bytes, pos, width, col.is_signed) : 0);
            cursor += width;
            break;
          }
          case ColumnKind::Float: {
            float f = 0.0f;
            if (cursor + 4 <= bytes.size()) std::memcpy(&f, bytes.data() + cursor, 4);
            sink.set_float(r, c, e, f);
            cursor += 4;
            break;
          }
          case ColumnKind::String: {
            const std::string_view text = text_in(bytes, cursor);
            sink.set_string(r, c, e, text);
            cursor += text.size() + 1;
            break;
          }
          case ColumnKind::LocString: break;
        }
      }
    }
  }
}

// A run of bits at a fixed place of every dense record, worked out once per
// section instead of once per value: the raw bits an element or a pallet
// index takes from a record, as WdcImage::field_raw reads them.
struct BitField {
  u64 bit = 0;
  u32 width = 0;
  u64 mask = 0;
  bool inside = false;  // the bits lie inside the record
  // One 8-byte load inside the record holds them: at `window`, the bits
  // `quick_shift` up. Bits in a record's last 8 bytes are loaded from its
  // last 8, so in a record of 8 bytes or more every field inside it is quick.
  bool quick = false;
  u32 window = 0;
  u32 quick_shift = 0;

  BitField() = default;
  BitField(u64 at, u32 w, u32 record_size) : bit(at), width(w) {
    mask = w >= 64 ? ~u64{0} : (u64{1} << w) - 1;
    inside = bit / 8 + (u64(w) + bit % 8 + 7) / 8 <= record_size;
    if (inside && record_size >= 8) {
      const BitWindow place = bit_window(bit, record_size);
      window = place.byte;
      quick_shift = static_cast<u32>(place.shift);
      quick = place.shift + w <= 64;
    }
  }

  // The bits of a quick field.
  u64 quick_read(const std::byte* record) const {
    return (detail::load_as<u64>(record + window) >> quick_shift) & mask;
  }
  u64 read(std::span<const std::byte> record) const {
    if (quick) return quick_read(record.data());
    u64 v = 0;
    return inside && read_bits(record, bit, width, v) ? v : 0;
  }
};

// The value of a common field for an id: the pair with that id in the
// field's block, else the default. A block whose ids ascend strictly (as the
// format keeps them) is walked along with the records, which mostly come in
// id order; any other block is searched as WdcImage::common_value does.
struct CommonField {
  std::span<const std::byte> pairs;
  u32 fallback = 0;
  u32 block_offset = 0;
  u32 block_size = 0;
  bool ascending = false;
  std::size_t next = 0;  // no pair before it has an id at or above the last id looked up

  u32 key(std::size_t i) const { return load_u32(pairs, 8 * i); }

  u32 find(const WdcImage& img, u32 id) {
    if (!ascending) return img.common_value(block_offset, block_size, id, fallback);
    const std::size_t n = pairs.size() / 8;
    std::size_t lo = 0, hi = n;
    if (next == 0 || key(next - 1) < id) {
      lo = next;
      for (int step = 0; step < 4 && lo < n && key(lo) < id; ++step) ++lo;
    } else {
      hi = next;
    }
    // The first pair whose id is at or above `id`.
    while (lo < hi && key(lo) < id) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if (key(mid) < id)
        lo = mid + 1;
      else
        hi = mid;
    }
    next = lo;
    return lo < n && key(lo) == id ? load_u32(pairs, 8 * lo + 4) : fallback;
  }
};

// One cell of a dense record: where its raw value comes from and what the
// column makes of it.
struct DenseCell {
  enum class From : u8 { zero, bits, common, pallet, id };
  std::size_t column = 0;
  u32 element = 0;
  std::size_t field = 0;
  ColumnKind kind = ColumnKind::Int;
  From from = From::zero;
  detail::CellTarget target{};
  BitField bits;          // the element's bits, or the pallet index
  u64 sign_bit = 0;       // the value's top bit when it is sign-extended, else 0
  // Pallets: the indices whose element lies inside both the field's block
  // and the pallet data, below `pallet_limit`; index i's element is 4 bytes at
  // `pallet_first + i * pallet_stride` of the pallet data.
  u64 pallet_limit = 0;
  u64 pallet_first = 0;
  u64 pallet_stride = 4;
  std::size_t common = 0;  // index into the section's common fields
};

// Index i selects the element `at` of tuple i in the field's block, which
// starts `block_offset` bytes into the pallet data: nothing outside the block
// or the data.
void pallet_bounds(DenseCell& cell, const WdcImage& img, u64 block_offset, u64 block_size, u64 tuple, u64 at) {
  cell.pallet_stride = 4 * tuple;
  cell.pallet_first = block_offset + 4 * at;
  const u64 room = block_offset <= img.pallet.size() ? std::min(block_size, img.pallet.size() - block_offset) : 0;
  // Element i ends at 4 * (tuple * i + at + 1), which must not pass `room`.
  cell.pallet_limit = at < tuple && room / 4 > at ? (room / 4 - at - 1) / tuple + 1 : 0;
}

std::vector<DenseCell> dense_cells(const ReadContext& ctx, const detail::CellSink& sink,
                                   std::vector<CommonField>& commons) {
  const WdcImage& img = ctx.img;
  const auto& columns = ctx.info.columns;
  const u32 rs = img.header.record_size;
  std::vector<DenseCell> out;
  std::size_t j = 0;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    const Column& col = columns[c];
    if (col.non_inline) {
      if (col.is_id) {
        DenseCell id;
        id.column = c;
        id.from = DenseCell::From::id;
        id.target = sink.int_cell(c, 0);
        out.push_back(id);
      }
      continue;
    }
    const std::size_t field = j++;
    // Locstring columns (which WDC layouts do not have) take nothing.
    if (col.kind == ColumnKind::LocString) continue;
    const bool is_signed =
        col.is_signed || (field < img.storage.size() && img.storage[field].storage_type == StorageType::bitpacked_signed);
    const u32 width = img.elem_bit_width(field, col.count);
    const u32 count = col.count ? col.count : 1;
    for (u32 l = 0; l < col.count; ++l) {
      DenseCell cell;
      cell.column = c;
      cell.element = l;
      cell.field = field;
      cell.kind = col.kind;
      if (col.kind == ColumnKind::Int && is_signed && width >= 1 && width <= 63) cell.sign_bit = u64{1} << (width - 1);
      cell.target = col.kind == ColumnKind::Int     ? sink.int_cell(c, l)
                    : col.kind == ColumnKind::Float ? sink.float_cell(c, l)
                                                    : sink.text_cell(c, l);
      if (field < img.storage.size()) {
        const FieldStorageInfo& e = img.storage[field];
        switch (e.storage_type) {
          case StorageType::none:
          case StorageType::bitpacked:
          case StorageType::bitpacked_signed: {
            const u32 w = e.size_bits / count;
            if (w == 0 || w > 64) break;
            cell.from = DenseCell::From::bits;
            cell.bits = BitField(u64(l) * w + e.offset_bits, w, rs);
            break;
          }
          case StorageType::common: {
            cell.from = DenseCell::From::common;
            if (l == 0) {
              CommonField f;
              f.fallback = e.val1;
              f.block_offset = ctx.additional_offsets[field];
              f.block_size = e.additional_data_size;
              if (f.block_size >= 8 && u64(f.block_offset) + f.block_size <= img.common.size()) {
                f.pairs = img.common.subspan(f.block_offset, f.block_size / 8 * 8);
                f.ascending = true;
                for (std::size_t i = 1; i < f.pairs.size() / 8 && f.ascending; ++i) f.ascending = f.key(i - 1) < f.key(i);
              }
              commons.push_back(f);
            }
            cell.common = commons.size() - 1;
            break;
          }
          case StorageType::pallet:
          case StorageType::pallet_array: {
            cell.from = DenseCell::From::pallet;
            if (e.size_bits >= 1 && e.size_bits <= 64) cell.bits = BitField(e.offset_bits, e.size_bits, rs);
            const u64 tuple = e.storage_type == StorageType::pallet ? 1 : count;
            const u64 at = e.storage_type == StorageType::pallet ? 0 : l;
            pallet_bounds(cell, img, ctx.additional_offsets[field], e.additional_data_size, tuple, at);
            break;
          }
          default: break;
        }
      }
      out.push_back(cell);
    }
  }
  return out;
}

// Dense records are decoded a block at a time, one cell of every record of
// the block after another: the switches on a cell's source and target are
// taken once per block instead of once per value, and a block's records
// stay in the cache while their cells are filled in.
constexpr u64 dense_block = 64;

// A bit field of each of the `m` records of a block, each `size` bytes.
void field_bits(const BitField& f, const std::byte* const* records, u32 size, std::size_t m, u64* raws) {
  if (f.quick)
    for (std::size_t i = 0; i < m; ++i) raws[i] = f.quick_read(records[i]);
  else
    for (std::size_t i = 0; i < m; ++i) raws[i] = f.read({records[i], size});
}

// A cell's raw values for the `m` records of a block, each `size` bytes.
void dense_raws(const WdcImage& img, const DenseCell& cell, const std::byte* const* records, u32 size,
                const u32* ids, std::size_t m, std::vector<CommonField>& commons, u64* raws) {
  switch (cell.from) {
    case DenseCell::From::id:
      for (std::size_t i = 0; i < m; ++i) raws[i] = ids[i];
      return;
    case DenseCell::From::zero:
      for (std::size_t i = 0; i < m; ++i) raws[i] = 0;
      return;
    case DenseCell::From::bits: return field_bits(cell.bits, records, size, m, raws);
    case DenseCell::From::common: {
      CommonField& common = commons[cell.common];
      for (std::size_t i = 0; i < m; ++i) raws[i] = common.find(img, ids[i]);
      return;
    }
    case DenseCell::From::pallet: {
      if (cell.pallet_limit == 0) {
        for (std::size_t i = 0; i < m; ++i) raws[i] = 0;
        return;
      }
      // The indices first, then the values they select.
      field_bits(cell.bits, records, size, m, raws);
      const std::byte* first = img.pallet.data() + cell.pallet_first;
      const u64 limit = cell.pallet_limit, stride = cell.pallet_stride;
      for (std::size_t i = 0; i < m; ++i) raws[i] = raws[i] < limit ? detail::load_as<u32>(first + raws[i] * stride) : 0;
      return;
    }
  }
}

template <class T>
void store_ints(std::byte* const* rows, std::size_t m, u32 offset, const u64* raws, u64 sign_bit) {
  for (std::size_t i = 0; i < m; ++i) detail::store_as(rows[i] + offset, static_cast<T>((raws[i] ^ sign_bit) - sign_bit));
}

// A block's scratch, made once per read.
struct DenseBlock {
  std::array<const std::byte*, dense_block> records;
  std::array<u32, dense_block> ids;
  std::array<u32, dense_block> sections;  // the section of each record
  std::array<i64, dense_block> places;    // each record's place, as record_place gives it
  std::array<std::byte*, dense_block> rows;  // the erased sink's records, else null
  std::array<u64, dense_block> raws;
  std::array<std::string_view, dense_block> texts;
};

// The records of sections `first_section` to `last_section`, in order. A
// block may take records of several sections: a file may hold one in each.
void decode_dense(const ReadContext& ctx, std::size_t first_section, std::size_t last_section,
                  const detail::CellSink& cells, const std::vector<DenseCell>& plan,
                  std::vector<CommonField>& commons, DenseBlock& block) {
  const WdcImage& img = ctx.img;
  RecordSink& sink = cells.sink();
  const u32 size = img.header.record_size;
  auto& [records, ids, sections, places, rows, raws, texts] = block;
  std::size_t s = first_section;
  u64 k = 0;
  while (true) {
    std::size_t m = 0;
    while (m < dense_block && s <= last_section) {
      const WdcSection& section = img.sections[s];
      if (k == section.header.record_count) {
        ++s;
        k = 0;
        continue;
      }
      const auto record = dense_record(ctx, section, k);
      records[m] = record.data();
      ids[m] = dense_id(ctx, section, k, record);
      sections[m] = static_cast<u32>(s);
      places[m] = record_place(ctx, s, k);
      ++k;
      ++m;
    }
    if (m == 0) return;
    u64 first = 0;
    for (std::size_t i = 0; i < m; ++i) {
      const u64 added = sink.add();
      if (i == 0) first = added;
    }
    // Taken once the block's records are added: adding may move them.
    for (std::size_t i = 0; i < m; ++i) rows[i] = cells.row(first + i).at;
    auto row = [&](std::size_t i) { return detail::SinkRow{rows[i], first + i}; };
    for (const DenseCell& cell : plan) {
      dense_raws(img, cell, records.data(), size, ids.data(), m, commons, raws.data());
      // Ids are stored as they are; other integers sign-extend from the
      // field's width (raw holds no bits above it).
      const u64 sign_bit = cell.from == DenseCell::From::id ? 0 : cell.sign_bit;
      const u32 at = cell.target.offset;
      switch (cell.kind) {
        case ColumnKind::Int:
          switch (cell.target.op) {
            case detail::CellTarget::Op::int8: store_ints<u8>(rows.data(), m, at, raws.data(), sign_bit); break;
            case detail::CellTarget::Op::int16: store_ints<u16>(rows.data(), m, at, raws.data(), sign_bit); break;
            case detail::CellTarget::Op::int32: store_ints<u32>(rows.data(), m, at, raws.data(), sign_bit); break;
            case detail::CellTarget::Op::int64: store_ints<u64>(rows.data(), m, at, raws.data(), sign_bit); break;
            default:
              for (std::size_t i = 0; i < m; ++i)
                cells.put_int(row(i), cell.target, cell.column, cell.element,
                              static_cast<i64>((raws[i] ^ sign_bit) - sign_bit));
          }
          break;
        case ColumnKind::Float:
          for (std::size_t i = 0; i < m; ++i) {
            const u32 bits = static_cast<u32>(raws[i]);
            float f;
            std::memcpy(&f, &bits, 4);
            cells.put_float(row(i), cell.target, cell.column, cell.element, f);
          }
          break;
        case ColumnKind::String: {
          if (!img.field_relative_strings) {
            for (std::size_t i = 0; i < m; ++i)
              texts[i] = text_in(img.sections[sections[i]].strings, static_cast<u32>(raws[i]));
          } else {
            const i64 at = cell_offset(img, cell.field, cell.element);
            for (std::size_t i = 0; i < m; ++i)
              texts[i] = relative_string(ctx, sections[i], places[i] + at + static_cast<i32>(static_cast<u32>(raws[i])));
          }
          // Into an erased sink's records here: put_new_text is not inlined into a loop this large.
          if (cell.target.op == detail::CellTarget::Op::text) {
            for (std::size_t i = 0; i < m; ++i)
              if (!texts[i].empty())
                detail::fill_new_string(*reinterpret_cast<std::string*>(rows[i] + cell.target.offset), texts[i]);
          } else {
            for (std::size_t i = 0; i < m; ++i) cells.put_new_text(row(i), cell.target, cell.column, cell.element, texts[i]);
          }
          break;
        }
        case ColumnKind::LocString: break;
      }
    }
  }
}

// The reader's id index, built on first use and kept up to the sink's
// records: only copy tables and id-keyed relationship maps look ids up.
struct LazyIdIndex {
  u64 expected = 0;  // the rows the read reserved
  std::optional<IdIndex> index;
  IdIndex& over(const RecordSink& sink) {
    if (!index) {
      index.emplace();
      index->reserve(expected);
    }
    index->extend(sink);
    return *index;
  }
  void extend(const RecordSink& sink) {
    if (index) index->extend(sink);
  }
};

bool id_keyed_relationships(const WdcImage& img) {
  return img.magic != magic_wdc1 && img.magic != magic_wdc3 && (img.header.flags & flag_id_keyed_relationships);
}

// A relationship map under 12 bytes (its count and id range) maps nothing.
bool maps_relationships(const WdcSection& section) { return section.relationships.size() >= 12; }

void apply_relationships(const ReadContext& ctx, const WdcSection& section, u64 base, std::size_t column,
                         LazyIdIndex& ids, RecordSink& sink) {
  if (!maps_relationships(section)) return;
  const auto block = section.relationships;
  const u32 n = load_u32(block, 0);
  const bool by_id = id_keyed_relationships(ctx.img);
  const IdIndex* index = by_id && n > 0 ? &ids.over(sink) : nullptr;
  for (u64 read = 0; read < n && 12 + 8 * (read + 1) <= block.size(); ++read) {
    const u32 foreign_id = load_u32(block, 12 + 8 * read);
    const u32 key = load_u32(block, 12 + 8 * read + 4);
    const u64 size = sink.size();
    const u64 row = by_id ? index->find(key, size) : base + key;
    if (row < size) sink.set_int(row, column, 0, foreign_id);
  }
}

// Fills ctx for its image and runs every check that comes before the table
// is touched; the relationship column's index, or -1.
Expected<i64> prepare(ReadContext& ctx, std::span<const std::byte> file) {
  const TableInfo& info = ctx.info;
  const WdcImage& img = ctx.img;
  i64 relationship_column = -1;
  for (std::size_t c = 0; c < info.columns.size(); ++c) {
    const Column& col = info.columns[c];
    if (col.non_inline) {
      if (col.relation) relationship_column = static_cast<i64>(c);
      continue;
    }
    ctx.field_columns.push_back(c);
    ctx.has_text = ctx.has_text || col.kind == ColumnKind::String;
  }
  if (ctx.field_columns.size() != img.header.field_count)
    return fail(ErrorCode::SchemaMismatch,
                format("{}: the file stores {} inline fields but the generated schema has {} (layout_hash {:#010x})",
                       info.name, img.header.field_count, ctx.field_columns.size(), img.header.layout_hash));

  ctx.additional_offsets = img.field_additional_offsets();
  ctx.string_bases.push_back(0);
  for (const auto& section : img.sections) {
    ctx.bases.push_back(ctx.total_record_bytes);
    ctx.total_record_bytes += section.records.size();
    ctx.string_bases.push_back(ctx.string_bases.back() + section.header.string_table_size);
    ctx.decoded.push_back(!(section.encrypted && all_zero(section.records)));
  }
  if (auto ok = check_sections(ctx, file); !ok) return std::unexpected(std::move(ok.error()));
  return relationship_column;
}

Expected<WdcImage> parse_for(const TableInfo& info, std::span<const std::byte> file) {
  if (info.version.major <= 3)
    return fail(ErrorCode::TableMagicUnknown, format("{}: a {}.{} client does not use the WDC formats", info.name,
                                                     info.version.major, info.version.minor));
  return WdcImage::parse(file);
}

}  // namespace

Expected<> check_wdc(const TableInfo& info, std::span<const std::byte> file, std::optional<u64> counted_text) {
  auto parsed = parse_for(info, file);
  if (!parsed) return std::unexpected(parsed.error());
  ReadContext ctx{info, *parsed};
  ctx.counted_text = counted_text;
  if (auto ok = prepare(ctx, file); !ok) return std::unexpected(std::move(ok.error()));
  return {};
}

Expected<> read_wdc(const TableInfo& info, std::span<const std::byte> file, RecordSink& sink, TableState& state) {
  auto parsed = parse_for(info, file);
  if (!parsed) return std::unexpected(parsed.error());
  const WdcImage& img = *parsed;
  ReadContext ctx{info, img};
  auto prepared = prepare(ctx, file);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  const i64 relationship_column = *prepared;

  // From here on nothing fails.
  sink.clear();
  detail::clear_collections(state);
  state.magic = img.magic;
  state.table_hash = img.header.table_hash;
  state.layout_hash = img.header.layout_hash;
  state.locale = img.header.locale;
  state.field_storage_types.assign(ctx.field_columns.size(), 0);
  for (std::size_t i = 0; i < ctx.field_columns.size() && i < img.storage.size(); ++i)
    state.field_storage_types[i] = static_cast<u8>(img.storage[i].storage_type);
  if (img.magic == magic_wdc5) {
    append_u32(state.wdc5_prelude, img.version);
    state.wdc5_prelude.insert(state.wdc5_prelude.end(), img.schema_string.begin(), img.schema_string.end());
  }

  // Room for every record the sections decode to, copies included: the
  // budgets above bound them.
  u64 rows = 0;
  for (std::size_t s = 0; s < img.sections.size(); ++s) {
    if (!ctx.decoded[s]) continue;
    const WdcSection& section = img.sections[s];
    rows += (ctx.sparse() ? section.offset_map.size() / 6 : section.header.record_count) + section.copy_table.size() / 8;
  }
  sink.reserve(rows);

  const detail::CellSink cells(sink);
  std::vector<CommonField> commons;
  const std::vector<DenseCell> plan = ctx.sparse() ? std::vector<DenseCell>() : dense_cells(ctx, cells, commons);
  LazyIdIndex index{rows, std::nullopt};
  DenseBlock block;
  // Whether nothing follows a section's records but the next section's.
  auto records_only = [&](std::size_t s) {
    return img.sections[s].copy_table.empty() && !maps_relationships(img.sections[s]);
  };
  for (std::size_t s = 0; s < img.sections.size(); ++s) {
    const WdcSection& section = img.sections[s];
    if (!ctx.decoded[s]) {
      EncryptedSection skipped{section.header.key_hash, section.header.record_count, {}};
      if (!section.encrypted_ids.empty())
        skipped.ids = section.encrypted_ids;
      else
        for (u64 i = 0; i < section.id_list.size() / 4; ++i) skipped.ids.push_back(load_u32(section.id_list, 4 * i));
      state.encrypted_sections.push_back(std::move(skipped));
      continue;
    }
    u64 base = sink.size();
    if (ctx.sparse()) {
      decode_sparse(ctx, section, file, sink);
    } else {
      // A run of sections whose records follow each other is decoded as one.
      const std::size_t first = s;
      while (records_only(s) && s + 1 < img.sections.size() && ctx.decoded[s + 1]) ++s;
      decode_dense(ctx, first, s, cells, plan, commons, block);
      base = sink.size() - img.sections[s].header.record_count;
    }
    const WdcSection& last = img.sections[s];
    index.extend(sink);
    if (relationship_column >= 0)
      apply_relationships(ctx, last, base, static_cast<std::size_t>(relationship_column), index, sink);
    for (u64 e = 0; e < last.copy_table.size() / 8; ++e) {
      const u32 new_id = load_u32(last.copy_table, 8 * e);
      const u32 source_id = load_u32(last.copy_table, 8 * e + 4);
      const u64 size = sink.size();
      const u64 found = index.over(sink).find(source_id, size);
      if (found >= size) continue;
      sink.clone_with_id(found, new_id);
      index.extend(sink);
    }
  }
  if (!state.encrypted_sections.empty()) state.original_image.assign(file.begin(), file.end());
  return {};
}

}  // namespace ostrel::db::wdc
