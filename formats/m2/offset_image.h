#pragma once
// The offset image of the M2 family (MD20 bodies, .skin files, skeleton and
// chunk payloads): a header of fixed-width members in which every
// variable-length member is an M2Array slot {count, offset} into the same
// buffer. Each record declares one member table (MemberTable<R>); one generic
// walk per record type reads and writes it, so order, names and widths
// cannot drift between the reader, the writer and later users of the tables
// (validation, the Python field lists).
#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <array>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/common_records.h"
#include "core/error.h"
#include "core/format.h"
#include "core/validation.h"

// Plain records are copied as they lie in memory.
static_assert(std::endian::native == std::endian::little, "the M2 image codec needs a little-endian host");

namespace ostrel::formats::m2 {

using ByteView = std::span<const std::byte>;
using ByteBuffer = std::vector<std::byte>;

// The 8-byte M2Array slot: element count (bytes for a string), then the byte
// offset of the first element in the buffer the payload lies in.
struct M2ArrayRef {
  u32 count = 0;
  u32 offset = 0;
  friend bool operator==(const M2ArrayRef&, const M2ArrayRef&) = default;
};
static_assert(sizeof(M2ArrayRef) == 8);

// Where the per-sequence arrays of sequence i lie; empty: in the image.
struct OffsetReadContext {
  std::function<ByteView(std::size_t)> sequence_data;
  // The file that sequence i's view was cut from ("anim 0001-00"), when that
  // file is there; empty otherwise. An entry such a view cannot hold, an
  // empty view included, fails naming the file: it exists but lacks the
  // data. An empty view of no file reads as no data.
  std::function<std::string(std::size_t)> sequence_file{};
};

// Which buffer receives the per-sequence arrays of sequence i; empty, or a
// null result: the image.
struct OffsetWriteContext {
  std::function<ByteBuffer*(std::size_t)> sequence_sink;
};

// ---------------------------------------------------------------------------
// Member tables

enum class MemberKind : u8 {
  scalar,        // fixed-width value copied as stored
  string,        // slot over count bytes, cut at the first NUL
  flat_list,     // slot over count plain elements, copied as one block
  record_list,   // slot over count records of a fixed stride, each read member-wise
  nested,        // a record whose members follow inline
  per_sequence,  // slot over a table of one slot per sequence (tracks of 3.3.5 on)
};

// Specialised for every record: `static constexpr auto members` built with
// make_table, and `static constexpr bool plain = true` for records whose
// in-memory layout is their file layout (lists of them are block copies).
template <class R>
struct MemberTable;

template <class R>
concept HasMemberTable = requires { MemberTable<R>::members; };

template <class R>
concept PlainRecord = HasMemberTable<R> && requires {
  requires MemberTable<R>::plain;
};

template <class R>
concept MemberwiseRecord = HasMemberTable<R> && !PlainRecord<R>;

template <class M>
struct list_element {
  using type = void;
};
template <class E, class A>
struct list_element<std::vector<E, A>> {
  using type = E;
};

template <class M>
inline constexpr bool is_list_v = !std::is_void_v<typename list_element<M>::type>;

template <class M>
constexpr MemberKind member_kind() {
  if constexpr (std::is_same_v<M, std::string>) {
    return MemberKind::string;
  } else if constexpr (is_list_v<M>) {
    using E = typename list_element<M>::type;
    if constexpr (is_list_v<E>)
      return MemberKind::per_sequence;
    else if constexpr (MemberwiseRecord<E>)
      return MemberKind::record_list;
    else
      return MemberKind::flat_list;
  } else if constexpr (MemberwiseRecord<M>) {
    return MemberKind::nested;
  } else {
    static_assert(std::is_trivially_copyable_v<M>, "a scalar member is copied as its bytes");
    return MemberKind::scalar;
  }
}

template <class R>
constexpr u32 record_size();

template <class M>
constexpr u32 member_width() {
  constexpr MemberKind k = member_kind<M>();
  if constexpr (k == MemberKind::scalar)
    return sizeof(M);
  else if constexpr (k == MemberKind::nested)
    return record_size<M>();
  else
    return 8;
}

// Bytes of one element of a list's payload (for per-sequence lists, of one
// element of an inner array).
template <class M>
constexpr u32 member_stride() {
  constexpr MemberKind k = member_kind<M>();
  if constexpr (k == MemberKind::flat_list)
    return sizeof(typename list_element<M>::type);
  else if constexpr (k == MemberKind::record_list)
    return record_size<typename list_element<M>::type>();
  else if constexpr (k == MemberKind::per_sequence)
    return sizeof(typename list_element<typename list_element<M>::type>::type);
  else if constexpr (k == MemberKind::string)
    return 1;
  else
    return 0;
}

// One row of a member table: the declared name (the Python field name), the
// member, where it lies in the record's file layout and how wide it is.
template <class R, class M>
struct Member {
  using record_type = R;
  using value_type = M;
  static constexpr MemberKind kind = member_kind<M>();

  std::string_view name;
  M R::*ptr = nullptr;
  u32 offset = 0;  // in the record (the owner's header for a block)
  u32 width = 0;   // bytes at offset: the value, a slot (8) or the nested record
  u32 stride = 0;  // bytes per payload element of a list or string
  // Read and written only when `present` holds (for a member after the ones
  // it tests). The flag says so without comparing function pointers, which
  // constant expressions of some builds refuse.
  bool conditional = false;
  bool (*present)(const R&) = nullptr;
  // Per-sequence lists: whether the arrays follow the sequence source.
  bool (*follows_sequences)(const R&) = nullptr;

  constexpr Member when(bool (*p)(const R&)) const {
    Member m = *this;
    m.conditional = true;
    m.present = p;
    return m;
  }
  constexpr Member per_sequence_when(bool (*p)(const R&)) const {
    Member m = *this;
    m.follows_sequences = p;
    return m;
  }
};

// A row for member `ptr` of R, or of one of R's bases (the root's mixins).
template <class R, class M, class B>
constexpr Member<R, M> field(std::string_view name, M B::*ptr) {
  Member<R, M> m;
  m.name = name;
  m.ptr = static_cast<M R::*>(ptr);
  m.width = member_width<M>();
  m.stride = member_stride<M>();
  return m;
}

// Stands in the table of a record for a row that its layout lacks; every
// walk skips it.
struct NoRow {
  static constexpr std::string_view name{};
  static constexpr u32 offset = 0;
  static constexpr u32 width = 0;
  static constexpr bool conditional = false;
};

template <class T>
inline constexpr bool is_row_v = !std::is_same_v<T, NoRow>;

template <std::size_t I, class T>
struct RowSlot {
  T row;
};

// The rows of one table, each of its own type (a light tuple: tables are
// built at compile time for every record of every era).
template <class Seq, class... Ts>
struct RowList;

template <std::size_t... Is, class... Ts>
struct RowList<std::index_sequence<Is...>, Ts...> : RowSlot<Is, Ts>... {
  // f(rows...), the absent rows included.
  template <class F>
  constexpr decltype(auto) apply(F&& f) const {
    return f(static_cast<const RowSlot<Is, Ts>&>(*this).row...);
  }
};

template <class... Ts>
using Rows = RowList<std::index_sequence_for<Ts...>, Ts...>;

template <class Seq, class... Ts>
struct RowBuilder;

template <std::size_t... Is, class... Ts>
struct RowBuilder<std::index_sequence<Is...>, Ts...> {
  static constexpr Rows<Ts...> build(const Ts&... rows) { return Rows<Ts...>{RowSlot<Is, Ts>{rows}...}; }
};

template <class Row>
constexpr void place_row(Row& row, u32& at) {
  if constexpr (is_row_v<Row>) {
    row.offset = at;
    if (!row.conditional) at += row.width;
  }
}

// The rows in file order, each placed right after the one before it.
// Conditional rows stand last, after every row they test.
template <class R, class... Ts>
constexpr Rows<Ts...> make_table(Ts... rows) {
  u32 at = 0;
  (place_row(rows, at), ...);
  return RowBuilder<std::index_sequence_for<Ts...>, Ts...>::build(rows...);
}

// Calls f(row) for every row of R's table, in file order.
template <class R, class F>
constexpr void for_each_member(F&& f) {
  MemberTable<R>::members.apply([&](const auto&... m) {
    auto one = [&](const auto& row) {
      if constexpr (is_row_v<std::remove_cvref_t<decltype(row)>>) f(row);
    };
    (one(m), ...);
  });
}

// File size of a record (header size of a block), without conditional members.
template <class R>
constexpr u32 record_size() {
  u32 n = 0;
  for_each_member<R>([&](const auto& m) { n += m.conditional ? 0u : m.width; });
  return n;
}

template <class R>
constexpr std::size_t count_members() {
  std::size_t n = 0;
  for_each_member<R>([&](const auto&) { ++n; });
  return n;
}

template <class R>
inline constexpr std::size_t member_count = count_members<R>();

// One row of the file layout a record must have: a member's name and offset.
struct LayoutRow {
  std::string_view name;
  u32 offset = 0;
};

constexpr bool next_layout_row(std::string_view name, u32 offset, u32 width, bool conditional,
                               const LayoutRow* layout, std::size_t n, std::size_t& i, u32& size) {
  if (i >= n || layout[i].name != name || layout[i].offset != offset) return false;
  ++i;
  if (!conditional) size += width;
  return true;
}

// Whether R's table places exactly these rows, in this order, at these
// offsets (a conditional row where it stands when present), over `size`
// bytes: two rows swapped, one moved, resized, renamed or left out fail.
// One fold per record keeps the check cheap to compile.
template <class R, std::size_t N>
constexpr bool matches_layout(u32 size, const LayoutRow (&layout)[N]) {
  return MemberTable<R>::members.apply([&](const auto&... rows) {
    std::size_t i = 0;
    u32 end = 0;
    bool ok = true;
    ((ok = ok && (!is_row_v<std::remove_cvref_t<decltype(rows)>> ||
                  next_layout_row(rows.name, rows.offset, rows.width, rows.conditional, layout, N, i, end))),
     ...);
    return ok && i == N && end == size;
  });
}

// Asserts the file layout of a member-wise record (a type name without
// commas) and its size, as OSTREL_M2_PLAIN and OSTREL_M2_AT do for a plain
// one. The checks stand where the record's walks are instantiated, which
// builds its member table anyway: in a header every includer would pay.
#define OSTREL_M2_LAYOUT(T, SIZE, ...)                                         \
  static_assert(::ostrel::formats::m2::matches_layout<T>(SIZE, {__VA_ARGS__}), \
                #T " rows differ from its file layout")

// The same rows without their types, for code that needs only the layout.
struct MemberInfo {
  std::string_view name;
  MemberKind kind = MemberKind::scalar;
  u32 offset = 0;
  u32 width = 0;
  u32 stride = 0;
  bool conditional = false;
};

template <class R>
constexpr std::array<MemberInfo, member_count<R>> make_member_info() {
  std::array<MemberInfo, member_count<R>> out{};
  std::size_t i = 0;
  for_each_member<R>(
      [&](const auto& m) { out[i++] = MemberInfo{m.name, m.kind, m.offset, m.width, m.stride, m.conditional}; });
  return out;
}

template <class R>
inline constexpr auto member_info = make_member_info<R>();

// Header bytes of one block as written: the rows present for this record.
template <class R>
std::size_t header_size(const R& rec) {
  std::size_t n = 0;
  for_each_member<R>([&](const auto& m) {
    if (!m.conditional || m.present(rec)) n += m.width;
  });
  return n;
}

// A row named as its member, the usual case.
#define OSTREL_M2_F(NAME) field<R>(#NAME, &R::NAME)

// Bit tests used by the tables.
template <class R>
constexpr bool follows_sequences(const R& track) {
  return track.global_sequence == 0xFFFF;
}

namespace detail {

// ---------------------------------------------------------------------------
// Reading

Error offset_error(ErrorCode code, std::string_view member, std::string_view detail);
Error slot_overrun(std::string_view name);
Error array_overrun(std::string_view name, u64 count, u64 width, u64 offset, u64 buffer_size);
Error string_overrun(std::string_view name, u64 count, u64 offset, u64 buffer_size);

// n bytes at p fit a view of s bytes, without wrapping.
constexpr bool fits(u64 p, u64 n, u64 s) { return s >= n && s - n >= p; }

// One read's bounded allocation: every list, per-sequence entry and string
// it sizes is charged, against 16 times the bytes it may decode from (the
// image and each distinct view the context hands out) plus a fixed allowance.
class ReadState {
 public:
  static constexpr u64 bytes_per_input_byte = 16;
  static constexpr u64 fixed_allowance = u64(16) << 20;

  ReadState(const OffsetReadContext& ctx, ByteView image);

  bool routes() const { return static_cast<bool>(ctx_->sequence_data); }
  const OffsetReadContext& context() const { return *ctx_; }
  // The view of sequence i; its bytes join the budget the first time it is seen.
  ByteView sequence_view(std::size_t i);
  std::string sequence_file(std::size_t i) const {
    return ctx_->sequence_file ? ctx_->sequence_file(i) : std::string();
  }
  // Inline: every list and per-sequence entry is charged.
  Expected<> charge(std::string_view name, u64 bytes) {
    const u64 total = used_ + bytes;
    if (total > budget_) [[unlikely]]
      return std::unexpected(over_budget(name, total));
    used_ = total;
    return {};
  }
  u64 used() const { return used_; }
  u64 budget() const { return budget_; }

  // Where each entry of the per-sequence table being read lies: its bytes
  // (null when empty) and its element count. Reused from table to table.
  struct EntrySource {
    const std::byte* data;
    u32 count;
  };
  std::vector<EntrySource>& entry_sources(std::size_t n) {
    if (entries_.size() < n) entries_.resize(n);
    return entries_;
  }

 private:
  void count_view(ByteView v);
  Error over_budget(std::string_view name, u64 total) const;

  const OffsetReadContext* ctx_;
  u64 used_ = 0;
  u64 budget_ = 0;
  std::set<std::pair<const std::byte*, std::size_t>> seen_;
  std::vector<ByteView> last_view_;  // per sequence index, to skip repeated lookups
  std::vector<EntrySource> entries_;
};

Expected<> read_bytes(void* out, std::size_t width, ByteView block, std::size_t& cursor, std::string_view name);
Expected<> read_slot(M2ArrayRef& slot, ByteView block, std::size_t& cursor, std::string_view name);
inline M2ArrayRef load_slot(ByteView image, std::size_t at) {
  M2ArrayRef slot;
  std::memcpy(&slot.count, image.data() + at, 4);
  std::memcpy(&slot.offset, image.data() + at + 4, 4);
  return slot;
}
Expected<> read_string(std::string& out, ByteView block, std::size_t& cursor, ByteView image, ReadState& st,
                       std::string_view name);
// The bytes of a flat payload of count elements of `width` bytes: null when
// the list is empty (count 0 or an empty image), after the bounds test and
// the charge.
Expected<const std::byte*> flat_payload(M2ArrayRef slot, std::size_t width, std::size_t memory_width,
                                        ByteView image, ReadState& st, std::string_view name);
// The same for entry i of a per-sequence table over `data`, the view of
// sequence i when `routed`: an entry its file cannot hold names the file.
Expected<const std::byte*> entry_overrun(M2ArrayRef entry, std::size_t width, ByteView data, bool routed,
                                         std::size_t i, ReadState& st, std::string_view name);
// Inline: it runs once per entry; an entry that overruns its view goes out of line.
[[gnu::always_inline]] inline Expected<const std::byte*> sequence_entry(M2ArrayRef entry, std::size_t width,
                                                                        ByteView data, bool routed, std::size_t i,
                                                                        ReadState& st, std::string_view name) {
  if (entry.count == 0) return nullptr;
  const u64 bytes = u64(entry.count) * width;
  if (!fits(entry.offset, bytes, data.size())) [[unlikely]]
    return entry_overrun(entry, width, data, routed, i, st, name);
  if (auto c = st.charge(name, bytes); !c) [[unlikely]]
    return std::unexpected(std::move(c.error()));
  return data.data() + entry.offset;
}

template <class R>
Expected<> read_record(R& rec, ByteView block, std::size_t& cursor, ByteView image, ReadState& st);

template <class E>
Expected<> read_flat_payload(std::vector<E>& out, M2ArrayRef slot, ByteView image, ReadState& st,
                             std::string_view name) {
  out.clear();
  auto src = flat_payload(slot, sizeof(E), sizeof(E), image, st, name);
  if (!src) return std::unexpected(std::move(src.error()));
  if (*src == nullptr) return {};
  out.resize(slot.count);
  std::memcpy(static_cast<void*>(out.data()), *src, std::size_t(slot.count) * sizeof(E));
  return {};
}

template <class E>
Expected<> read_records(std::vector<E>& out, M2ArrayRef slot, ByteView image, ReadState& st, bool per_sequence,
                        std::string_view name) {
  constexpr std::size_t stride = record_size<E>();
  out.clear();
  if (slot.count == 0 || image.empty()) return {};
  if (!fits(slot.offset, u64(slot.count) * stride, image.size()))
    return std::unexpected(array_overrun(name, slot.count, stride, slot.offset, image.size()));
  if (auto c = st.charge(name, u64(slot.count) * sizeof(E)); !c) return c;
  out.resize(slot.count);
  const bool routed = per_sequence && st.routes();
  for (std::size_t i = 0; i < out.size(); ++i) {
    const ByteView window = image.subspan(slot.offset + i * stride, stride);
    const ByteView data = routed ? st.sequence_view(i) : image;
    std::size_t cursor = 0;
    if (auto r = read_record(out[i], window, cursor, data, st); !r) return r;
  }
  return {};
}

// Asks for the cache lines of the first n bytes at p, at most `lines` of
// them, to be read (or, with Write, written).
template <bool Write = false>
inline void prefetch_lines(const std::byte* p, std::size_t n, std::size_t lines) {
  n = std::min(n, lines * 64);
  for (std::size_t o = 0; o < n; o += 64) __builtin_prefetch(p + o, Write ? 1 : 0);
}

// Aligned elements (as written) are copied in one pass, without zeroing
// them first; others byte by byte into zeroed elements.
template <class E>
void copy_entry(std::vector<E>& out, const std::byte* data, u32 count) {
  if (reinterpret_cast<std::uintptr_t>(data) % alignof(E) == 0) {
    const E* first = reinterpret_cast<const E*>(data);
    out.assign(first, first + count);
  } else {
    out.resize(count);
    std::memcpy(static_cast<void*>(out.data()), data, std::size_t(count) * sizeof(E));
  }
}

template <class E>
Expected<> read_sequence_tables(std::vector<std::vector<E>>& out, M2ArrayRef slot, ByteView image, ReadState& st,
                                bool per_sequence, std::string_view name) {
  out.clear();
  if (slot.count == 0 || image.empty()) return {};
  if (!fits(slot.offset, u64(slot.count) * 8, image.size()))
    return std::unexpected(array_overrun(name, slot.count, 8, slot.offset, image.size()));
  if (auto c = st.charge(name, u64(slot.count) * sizeof(std::vector<E>)); !c) return c;
  out.resize(slot.count);
  const bool routed = per_sequence && st.routes();
  if (!routed) {
    // Every entry lies in the image, one after the other: each is checked
    // and copied in turn.
    for (std::size_t i = 0; i < out.size(); ++i) {
      const M2ArrayRef entry = load_slot(image, slot.offset + 8 * i);
      auto p = sequence_entry(entry, sizeof(E), image, false, i, st, name);
      if (!p) return std::unexpected(std::move(p.error()));
      if (*p) copy_entry(out[i], *p, entry.count);
    }
    return {};
  }
  // Every entry is checked first, in table order, so that views (and .anim
  // loads), bounds and charges come as one entry after the other; then the
  // entries are copied. Their bytes lie in as many files as the sequences
  // have keys, in turns, which no hardware prefetcher follows: the copy
  // loop fetches a few entries ahead itself.
  auto& src = st.entry_sources(out.size());
  std::size_t checked = 0;
  Expected<> r;
  for (; checked < out.size(); ++checked) {
    // Asked before the entry is looked at, also when the entry is empty.
    const ByteView data = routed ? st.sequence_view(checked) : image;
    const M2ArrayRef entry = load_slot(image, slot.offset + 8 * checked);
    auto p = sequence_entry(entry, sizeof(E), data, routed, checked, st, name);
    if (!p) {
      r = std::unexpected(std::move(p.error()));
      break;
    }
    src[checked] = {*p, *p ? entry.count : 0u};
  }
  constexpr std::size_t ahead = 4, lines = 8;
  for (std::size_t i = 0; i < checked; ++i) {
    if (i + ahead < checked)
      if (const std::byte* next = src[i + ahead].data)
        prefetch_lines(next, std::size_t(src[i + ahead].count) * sizeof(E), lines);
    if (src[i].count != 0) copy_entry(out[i], src[i].data, src[i].count);
  }
  return r;
}

// ---------------------------------------------------------------------------
// Writing
//
// An image need not start its buffer: positions below are indices into the
// buffer, while the offsets stored in slots and the 16-byte alignment of
// payloads count from the image's origin. Sequence buffers count from 0.

constexpr std::size_t align16(std::size_t n) { return (n + 15) & ~std::size_t(15); }

// Appends n zero bytes at the next multiple of 16 past `origin`; returns their position.
std::size_t alloc_block(ByteBuffer& buf, std::size_t n, std::size_t origin = 0);
// Appends n bytes at the next multiple of 16 past `origin`; returns their
// position. Inline: it runs once per array.
inline std::size_t append_aligned(ByteBuffer& buf, const void* data, std::size_t n, std::size_t origin = 0) {
  const std::size_t at = origin + align16(buf.size() - origin);
  buf.resize(at);
  const auto* p = static_cast<const std::byte*>(data);
  buf.insert(buf.end(), p, p + n);
  return at;
}
// Asks for the lines that appending n bytes (at most `lines` of them) will
// write, when the buffer already has room for them.
inline void prefetch_append(const ByteBuffer& buf, std::size_t origin, std::size_t n, std::size_t lines) {
  const std::size_t at = origin + align16(buf.size() - origin);
  if (n == 0 || buf.capacity() < at + n) return;
  prefetch_lines<true>(buf.data() + at, n, lines);
}
void store_bytes(ByteBuffer& buf, std::size_t at, const void* data, std::size_t n);
Error count_error(std::size_t count, std::string_view name);
Error slot_offset_error(std::size_t offset, std::string_view name);
// Inline: the writers check every array they store.
inline Expected<> check_count(std::size_t count, std::string_view name) {
  if (count > 0xFFFFFFFFull) [[unlikely]]
    return std::unexpected(count_error(count, name));
  return {};
}
// Stores {count, offset} after checking that both fit their 32 bits.
inline Expected<> store_slot(ByteBuffer& buf, std::size_t at, std::size_t count, std::size_t offset,
                             std::string_view name) {
  if (auto r = check_count(count, name); !r) return r;
  if (offset > 0xFFFFFFFFull) [[unlikely]]
    return std::unexpected(slot_offset_error(offset, name));
  const u32 slot[2] = {static_cast<u32>(count), static_cast<u32>(offset)};
  std::memcpy(buf.data() + at, slot, 8);
  return {};
}
Expected<> write_string(const std::string& s, ByteBuffer& header, std::size_t base, std::size_t& cursor,
                        ByteBuffer& payload, std::size_t origin, std::string_view name);
Expected<> write_flat_bytes(const void* data, std::size_t count, std::size_t width, ByteBuffer& header,
                            std::size_t base, std::size_t& cursor, ByteBuffer& payload, std::size_t origin,
                            std::string_view name);

template <class R>
Expected<> write_record(const R& rec, ByteBuffer& header, std::size_t base, std::size_t& cursor, ByteBuffer& payload,
                        std::size_t origin, const OffsetWriteContext& ctx);

template <class E>
Expected<> write_records(const std::vector<E>& v, ByteBuffer& header, std::size_t base, std::size_t& cursor,
                         ByteBuffer& payload, std::size_t origin, const OffsetWriteContext& ctx,
                         std::string_view name) {
  constexpr std::size_t stride = record_size<E>();
  if (v.empty()) {
    if (auto r = store_slot(header, base + cursor, 0, 0, name); !r) return r;
    cursor += 8;
    return {};
  }
  if (auto r = check_count(v.size(), name); !r) return r;
  const std::size_t block = alloc_block(payload, v.size() * stride, origin);
  if (auto r = store_slot(header, base + cursor, v.size(), block - origin, name); !r) return r;
  cursor += 8;
  for (std::size_t i = 0; i < v.size(); ++i) {
    std::size_t c = 0;
    if (auto r = write_record(v[i], payload, block + i * stride, c, payload, origin, ctx); !r) return r;
  }
  return {};
}

// The arrays of a per-sequence table that all stay in the image, after the
// table at `table`: each entry is placed and checked first (its count, then
// its offset, as appending them one by one would), then the payload grows
// once, its padding zeroed, and the arrays are copied into place.
template <class E>
Expected<> write_local_arrays(const std::vector<std::vector<E>>& arrays, ByteBuffer& payload, std::size_t table,
                              std::size_t origin, std::string_view name) {
  // The table was the last block allocated: the arrays follow it.
  const std::size_t start = payload.size();
  std::size_t end = start;
  for (const std::vector<E>& a : arrays) {
    if (a.empty()) continue;
    if (auto r = check_count(a.size(), name); !r) return r;
    const std::size_t at = origin + align16(end - origin);
    if (at - origin > 0xFFFFFFFFull) [[unlikely]]
      return std::unexpected(slot_offset_error(at - origin, name));
    end = at + a.size() * sizeof(E);
  }
  payload.resize(end);
  std::byte* const out = payload.data();
  std::size_t next = start;
  constexpr std::size_t ahead = 4;
  for (std::size_t i = 0; i < arrays.size(); ++i) {
    // The arrays lie wherever the heap put them: fetch a few ahead.
    if (i + ahead < arrays.size()) prefetch_lines(reinterpret_cast<const std::byte*>(arrays[i + ahead].data()), 64, 1);
    const std::vector<E>& a = arrays[i];
    if (a.empty()) continue;
    const std::size_t at = origin + align16(next - origin);
    const std::size_t bytes = a.size() * sizeof(E);
    std::memcpy(out + at, a.data(), bytes);
    const u32 slot[2] = {static_cast<u32>(a.size()), static_cast<u32>(at - origin)};
    std::memcpy(out + table + 8 * i, slot, 8);
    next = at + bytes;
  }
  return {};
}

template <class E>
Expected<> write_sequence_tables(const std::vector<std::vector<E>>& arrays, ByteBuffer& header, std::size_t base,
                                 std::size_t& cursor, ByteBuffer& payload, std::size_t origin,
                                 const OffsetWriteContext& ctx, bool per_sequence, std::string_view name) {
  const std::size_t n = arrays.size();
  if (n == 0) {
    if (auto r = store_slot(header, base + cursor, 0, 0, name); !r) return r;
    cursor += 8;
    return {};
  }
  if (auto r = check_count(n, name); !r) return r;
  const std::size_t table = alloc_block(payload, n * 8, origin);
  if (auto r = store_slot(header, base + cursor, n, table - origin, name); !r) return r;
  cursor += 8;
  const bool routed = per_sequence && static_cast<bool>(ctx.sequence_sink);
  if (!routed) return write_local_arrays(arrays, payload, table, origin, name);
  // Asked for every index in order, also for empty arrays (that creates the
  // buffer), before any entry is written. The entries then go to as many
  // buffers as the sequences have keys, in turns: the loop touches each
  // target a few entries ahead, which no hardware prefetcher does.
  std::vector<ByteBuffer*> targets(n, &payload);
  if (routed)
    for (std::size_t i = 0; i < n; ++i)
      if (ByteBuffer* sink = ctx.sequence_sink(i)) targets[i] = sink;
  auto origin_of = [&](const ByteBuffer* target) { return target == &payload ? origin : 0; };
  constexpr std::size_t ahead = 4, lines = 8;
  for (std::size_t i = 0; i < n; ++i) {
    if (i + ahead < n) {
      const ByteBuffer* next = targets[i + ahead];
      prefetch_append(*next, origin_of(next), arrays[i + ahead].size() * sizeof(E), lines);
    }
    const std::vector<E>& a = arrays[i];
    if (a.empty()) continue;
    if (auto r = check_count(a.size(), name); !r) return r;
    const std::size_t from = origin_of(targets[i]);
    const std::size_t at = append_aligned(*targets[i], a.data(), a.size() * sizeof(E), from);
    if (auto r = store_slot(payload, table + 8 * i, a.size(), at - from, name); !r) return r;
  }
  return {};
}

// What one write of a block will take, worked out before writing so that
// the image and every sequence buffer are allocated once: the image's length
// from its origin, header included, and for each sequence index the bytes
// of the arrays it sends out, each rounded up to 16 (a buffer that
// receives them in any order never needs more).
struct WriteLayout {
  std::span<const u8> routed;  // by sequence index: its arrays go out (a per-sequence table that follows sequences)
  std::size_t image = 0;
  std::vector<std::size_t> sent;  // by sequence index, as `routed`

  void add(std::size_t n) { image = align16(image) + n; }
};

template <class R>
void measure_record(const R& rec, WriteLayout& layout);

template <class E>
void measure_sequence_tables(const std::vector<std::vector<E>>& arrays, bool per_sequence, WriteLayout& layout) {
  if (arrays.empty()) return;
  layout.add(arrays.size() * 8);
  const std::size_t routed = per_sequence ? std::min(arrays.size(), layout.routed.size()) : 0;
  for (std::size_t i = 0; i < arrays.size(); ++i) {
    const std::size_t bytes = arrays[i].size() * sizeof(E);
    if (bytes == 0) continue;
    if (i < routed && layout.routed[i])
      layout.sent[i] += align16(bytes);
    else
      layout.add(bytes);
  }
}

// The whole-block entries, instantiated once per owner type.
template <class T>
Expected<> read_image(T& out, ByteView image);
template <class T>
Expected<ByteBuffer> write_image(const T& block, const OffsetWriteContext& ctx);
// Appends the block's image to `out`, its offsets counted from where it starts.
template <class T>
Expected<> write_image_into(const T& block, const OffsetWriteContext& ctx, ByteBuffer& out);
// The layout of write_image_into for the sequences that `routed` sends out.
template <class T>
WriteLayout measure_image(const T& block, std::span<const u8> routed);
// The block's load contracts (formats/m2/validation.cpp).
template <class T>
ValidationReport validate_block(const T& block);

}  // namespace detail

// ---------------------------------------------------------------------------
// The base of every record stored as an offset image (roots, skins, skeleton
// and chunk payloads). The operations forward to the walks above, which are
// templates over the record type alone: every owner shares them.

struct M2OffsetBase {
  friend constexpr bool operator==(const M2OffsetBase&, const M2OffsetBase&) { return true; }
};

template <class T>
struct M2OffsetBlock : M2OffsetBase {
  using M2ArrayRef = m2::M2ArrayRef;

  friend constexpr bool operator==(const M2OffsetBlock&, const M2OffsetBlock&) { return true; }

  // Reads the whole block from an image, with an empty context; a failed
  // read leaves the block as it was.
  Expected<> read(ByteView image) { return detail::read_image(static_cast<T&>(*this), image); }
  // The block's image in the canonical layout.
  Expected<ByteBuffer> write(const OffsetWriteContext& ctx = {}) const {
    return detail::write_image(static_cast<const T&>(*this), ctx);
  }
  // Every broken load contract of the block; writing never checks them.
  ValidationReport validate() const { return detail::validate_block(static_cast<const T&>(*this)); }
  Expected<> ensure_valid() const { return validate().to_result(); }

  template <class R>
  static Expected<> _read_members(R& rec, ByteView block, std::size_t& cursor, ByteView image,
                                  const OffsetReadContext& ctx) {
    detail::ReadState st(ctx, image);
    return detail::read_record(rec, block, cursor, image, st);
  }

  template <class U>
  static Expected<> _read_scalar(U& value, ByteView block, std::size_t& cursor, std::string_view name) {
    static_assert(std::is_trivially_copyable_v<U>);
    return detail::read_bytes(&value, sizeof(U), block, cursor, name);
  }

  static Expected<> _read_array_ref(M2ArrayRef& slot, ByteView block, std::size_t& cursor, std::string_view name) {
    return detail::read_slot(slot, block, cursor, name);
  }

  static Expected<> _read_string_member(std::string& text, ByteView block, std::size_t& cursor, ByteView image,
                                        std::string_view name) {
    const OffsetReadContext none;
    detail::ReadState st(none, image);
    return detail::read_string(text, block, cursor, image, st, name);
  }

  // A list member: the slot at the cursor, then its payload (flat, records
  // or per-sequence tables, by the element type).
  template <class C>
  static Expected<> _read_array_member(C& list, ByteView block, std::size_t& cursor, ByteView image,
                                       const OffsetReadContext& ctx, bool per_sequence, std::string_view name) {
    M2ArrayRef slot;
    if (auto r = detail::read_slot(slot, block, cursor, name); !r) return r;
    detail::ReadState st(ctx, image);
    if constexpr (member_kind<C>() == MemberKind::flat_list)
      return detail::read_flat_payload(list, slot, image, st, name);
    else
      return read_block(list, slot, image, st, per_sequence, name);
  }

  // The payload of a list of records (or of per-sequence tables) whose slot
  // the caller has read.
  template <class C>
  static Expected<> _read_vector_block(C& list, M2ArrayRef slot, ByteView image, const OffsetReadContext& ctx,
                                       bool per_sequence, std::string_view name) {
    detail::ReadState st(ctx, image);
    return read_block(list, slot, image, st, per_sequence, name);
  }

  static Error _offset_error(ErrorCode code, std::string_view member, std::string_view detail) {
    return detail::offset_error(code, member, detail);
  }

  template <class R>
  static Expected<> _write_members(const R& rec, ByteBuffer& header, std::size_t base, std::size_t& cursor,
                                   ByteBuffer& payload, const OffsetWriteContext& ctx) {
    return detail::write_record(rec, header, base, cursor, payload, 0, ctx);
  }

  static std::size_t _alloc_block(ByteBuffer& buf, std::size_t n) { return detail::alloc_block(buf, n); }

  static Expected<> _write_string_block(const std::string& s, ByteBuffer& header, std::size_t base,
                                        std::size_t& cursor, ByteBuffer& payload, std::string_view name = "string") {
    return detail::write_string(s, header, base, cursor, payload, 0, name);
  }

  // A list member: flat lists as one block, record lists as a block of
  // records followed by their payloads.
  template <class C>
  static Expected<> _write_array_member(const C& v, ByteBuffer& header, std::size_t base, std::size_t& cursor,
                                        ByteBuffer& payload, const OffsetWriteContext& ctx = {},
                                        std::string_view name = "array") {
    using E = typename list_element<C>::type;
    if constexpr (member_kind<C>() == MemberKind::flat_list)
      return detail::write_flat_bytes(v.data(), v.size(), sizeof(E), header, base, cursor, payload, 0, name);
    else if constexpr (member_kind<C>() == MemberKind::record_list)
      return detail::write_records(v, header, base, cursor, payload, 0, ctx, name);
    else
      return detail::write_sequence_tables(v, header, base, cursor, payload, 0, ctx, true, name);
  }

  // One per-sequence table with its arrays.
  template <class E>
  static Expected<> _write_vector_block(const std::vector<std::vector<E>>& arrays, ByteBuffer& header,
                                        std::size_t base, std::size_t& cursor, ByteBuffer& payload,
                                        const OffsetWriteContext& ctx, bool per_sequence,
                                        std::string_view name = "timestamps") {
    return detail::write_sequence_tables(arrays, header, base, cursor, payload, 0, ctx, per_sequence, name);
  }

  // The events of a root of 3.3.5 and later: their block, then each event's
  // per-sequence timestamps.
  template <class Event>
  static Expected<> _write_event_block(const std::vector<Event>& events, ByteBuffer& header, std::size_t base,
                                       std::size_t& cursor, ByteBuffer& payload, const OffsetWriteContext& ctx) {
    return detail::write_records(events, header, base, cursor, payload, 0, ctx, "events");
  }

 private:
  template <class C>
  static Expected<> read_block(C& list, M2ArrayRef slot, ByteView image, detail::ReadState& st, bool per_sequence,
                               std::string_view name) {
    if constexpr (member_kind<C>() == MemberKind::record_list)
      return detail::read_records(list, slot, image, st, per_sequence, name);
    else
      return detail::read_sequence_tables(list, slot, image, st, per_sequence, name);
  }
};

}  // namespace ostrel::formats::m2

// Declarations (PREFIX extern) and definitions (empty PREFIX) of the walks
// of one record type, inside ostrel::formats::m2::detail.
#define OSTREL_M2_RECORD_WALKS(PREFIX, ...)                                                           \
  PREFIX template Expected<> read_record<__VA_ARGS__>(__VA_ARGS__&, ByteView, std::size_t&, ByteView, \
                                                      ReadState&);                                    \
  PREFIX template Expected<> write_record<__VA_ARGS__>(const __VA_ARGS__&, ByteBuffer&, std::size_t,  \
                                                       std::size_t&, ByteBuffer&, std::size_t,        \
                                                       const OffsetWriteContext&);                    \
  PREFIX template void measure_record<__VA_ARGS__>(const __VA_ARGS__&, WriteLayout&);
// The same plus the whole-block entries of an owner type.
#define OSTREL_M2_OWNER_WALKS(PREFIX, ...)                                                                      \
  OSTREL_M2_RECORD_WALKS(PREFIX, __VA_ARGS__)                                                                   \
  PREFIX template Expected<> read_image<__VA_ARGS__>(__VA_ARGS__&, ByteView);                                   \
  PREFIX template Expected<ByteBuffer> write_image<__VA_ARGS__>(const __VA_ARGS__&, const OffsetWriteContext&); \
  PREFIX template Expected<> write_image_into<__VA_ARGS__>(const __VA_ARGS__&, const OffsetWriteContext&,       \
                                                           ByteBuffer&);                                        \
  PREFIX template WriteLayout measure_image<__VA_ARGS__>(const __VA_ARGS__&, std::span<const u8>);
#define OSTREL_M2_EXTERN_RECORD(...) OSTREL_M2_RECORD_WALKS(extern, __VA_ARGS__)
#define OSTREL_M2_EXTERN_OWNER(...) OSTREL_M2_OWNER_WALKS(extern, __VA_ARGS__)
#define OSTREL_M2_INSTANTIATE_RECORD(...) OSTREL_M2_RECORD_WALKS(, __VA_ARGS__)
#define OSTREL_M2_INSTANTIATE_OWNER(...) OSTREL_M2_OWNER_WALKS(, __VA_ARGS__)
