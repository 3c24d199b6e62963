#pragma once
// Member tables of chunked entities, built from rows listed in the entity's
// declaration order. The journal names a member by its slot, its place among
// the entity's data members (the three ChunkExtras lists first, so the first
// member after them is slot 3, then the mixins' members in base order, then
// the entity's own): listing the rows in that order is what numbers them, so
// no table spells a slot out. An era without a mixin lists none of its rows
// and its members take no slot; a member that owns no chunk (a header
// prelude) keeps its place with skip(). Fresh order, where it is not slot
// order, comes from one list of ids that every era's order follows.
//
// Adding an optional chunk from one era on: its member in the era's mixin
// (or a new mixin gated on the era), and its row at the same place in the
// builder; the slots of everything after it follow.
//
// Tables without a journal (the terrain tile and its chunks, whose rows say
// which files carry a chunk and what it stamps in a header) use the same
// builder over their own row type: their rows take no slot, and the check is
// that no id is listed twice.
#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <type_traits>

#include "core/chunked_file.h"

namespace ostrel::formats {

// A row that names a journal slot and a fresh rank.
template <class Row>
concept SlottedRow = requires(Row r) {
  r.slot;
  r.fresh;
};

template <class T, std::size_t Cap = 48, class Row = ChunkMember<T>>
class MemberTableBuilder {
 public:
  constexpr MemberTableBuilder() = default;
  // Fresh order by the place of each row's id in `order` (letters as read in
  // the reversed files); ids outside it go last, and ties keep slot order.
  constexpr explicit MemberTableBuilder(std::span<const std::string_view> order) : order_(order) {}

  // The next member in declaration order, with the row's slot and fresh rank
  // filled in; whatever the row said of them is overwritten.
  constexpr void add(Row m) {
    if constexpr (SlottedRow<Row>) {
      m.slot = next_slot_++;
      m.fresh = rank(m.id);
    }
    rows_[n_++] = m;
  }
  // A member that owns no chunk: it takes its slot and nothing else.
  constexpr void skip() { ++next_slot_; }

  constexpr std::size_t size() const { return n_; }
  constexpr const Row& operator[](std::size_t i) const { return rows_[i]; }

  // Every slot from 3 to the last handed out names one member at most, a
  // skipped slot none, and every id has one row: what the journal and the
  // lookup by id rely on.
  constexpr bool sound() const {
    if constexpr (SlottedRow<Row>) {
      if (n_ > static_cast<std::size_t>(next_slot_ - 3)) return false;
      for (std::size_t i = 0; i < n_; ++i) {
        if (rows_[i].slot < 3 || rows_[i].slot >= next_slot_) return false;
        for (std::size_t j = 0; j < i; ++j)
          if (rows_[j].slot == rows_[i].slot) return false;
      }
    }
    for (std::size_t i = 0; i < n_; ++i)
      for (std::size_t j = 0; j < i; ++j)
        if (rows_[j].id == rows_[i].id) return false;
    return true;
  }

 private:
  constexpr i32 rank(u32 id) const {
    for (std::size_t i = 0; i < order_.size(); ++i) {
      const std::string_view s = order_[i];
      if (s.size() == 4 &&
          ((u32(u8(s[0])) << 24) | (u32(u8(s[1])) << 16) | (u32(u8(s[2])) << 8) | u32(u8(s[3]))) == id)
        return static_cast<i32>(i);
    }
    return static_cast<i32>(order_.size());
  }

  std::array<Row, Cap> rows_{};
  std::size_t n_ = 0;
  i32 next_slot_ = 3;
  std::span<const std::string_view> order_{};
};

// Rows for the builder: single(), repeated() and custom() without the slot
// and the fresh rank, which the builder fills in.
template <class T, auto Ptr, class Codec = DefaultCodec<detail::member_t<Ptr>>>
constexpr ChunkMember<T> single_row(const char (&id)[5], bool required = false) {
  return single<T, Ptr, Codec>(fourcc(id), 0, required);
}
template <class T, auto Ptr, class Codec = DefaultCodec<typename detail::member_t<Ptr>::value_type>>
constexpr ChunkMember<T> repeated_row(const char (&id)[5], u32 budget = 0, bool required = false) {
  return repeated<T, Ptr, Codec>(fourcc(id), 0, budget, required);
}
// A custom row names the member its codecs hold by `Ptr`.
template <class T, auto Ptr>
constexpr ChunkMember<T> custom_row(const char (&id)[5], typename ChunkMember<T>::Decode decode,
                                    typename ChunkMember<T>::Encode encode,
                                    typename ChunkMember<T>::Empty empty = nullptr, bool required = false,
                                    typename ChunkMember<T>::Size size = nullptr) {
  ChunkMember<T> m = custom<T>(fourcc(id), 0, decode, encode, empty, required, 0, size);
  m.address = [](const T& e) -> const void* { return &(e.*Ptr); };
  return m;
}

// The table that Make (a constexpr function returning a MemberTableBuilder)
// builds, cut to its rows and checked; Make runs once per entity type.
template <auto Make>
inline constexpr auto member_table = [] {
  constexpr auto b = Make();
  static_assert(b.sound(), "member table: a chunk id listed twice, or slots not unique and dense");
  using Row = std::remove_cvref_t<decltype(b[0])>;
  std::array<Row, b.size()> out{};
  for (std::size_t i = 0; i < b.size(); ++i) out[i] = b[i];
  return out;
}();

// The slot of the member holding chunk `id`, or -1.
template <class T>
constexpr i32 slot_of(u32 id) {
  const ChunkMember<T>* m = detail::find_member_by_id<T>(id);
  return m ? m->slot : -1;
}

}  // namespace ostrel::formats
