/*
 * Keeps particulate groups as three parallel lists, where the elements at one index together form
 * a group. Each occurrence of a repeated chunk becomes one element of its list, and the journal
 * refers to such elements by member slot and index. Since callers may shorten the lists after
 * reading, journal_for_write filters out entries that no longer have an element.
 */
#pragma once
// The _mpv.wdt satellite: particulate volume groups, one PVMI, PVPD and PVBD
// chunk per group, held as three lists in file order.
#include <array>
#include <optional>
#include <span>
#include <vector>

#include "core/chunked_file.h"
#include "core/common_records.h"
#include "core/member_table.h"
#include "core/validation.h"
#include "formats/wdt/wdt_eras.h"

namespace ostrel::formats::wdt::mpv {

namespace chunks {

struct ParticulatePoint {
  common::C2Vector unk_0;
  f32 unk_8 = 0;
  f32 unk_c = 0;
  friend bool operator==(const ParticulatePoint&, const ParticulatePoint&) = default;
};

// The index array has eight fixed slots, so the record stays at 4 + 24 + 32 + 4 = 64 bytes
// whatever point_count holds.
struct ParticulateBounds {
  u32 point_count = 0;
  common::CAaBox bounds;
  std::array<u32, 8> point_indices{};
  u32 complete = 1;
  friend bool operator==(const ParticulateBounds&, const ParticulateBounds&) = default;
};

static_assert(sizeof(ParticulatePoint) == 16 && sizeof(ParticulateBounds) == 64);

}  // namespace chunks

struct WDTParticulatesBase {
  friend constexpr bool operator==(const WDTParticulatesBase&, const WDTParticulatesBase&) = default;
};

namespace detail {

template <ClientVersion V>
struct WDTParticulates : ChunkedFile<WDTParticulates<V>>, WDTParticulatesBase {
  static_assert(wdt::particulates_eras.has_era(V), "the one WDTParticulates era is 8.3.7");

  u32 mver = 4;
  std::vector<ChunkBlob> volume_data;
  // The outer index is the group and the inner one the record within that group's chunk; add or
  // remove a group in all three lists together.
  std::vector<std::vector<chunks::ParticulatePoint>> point_groups;
  std::vector<std::vector<chunks::ParticulateBounds>> bound_groups;

  Expected<> read(std::span<const std::byte> data) {
    *this = WDTParticulates{};
    return formats::detail::read_entity(*this, data);
  }
  ValidationReport validate() const { return {}; }
  Expected<> ensure_valid() const { return validate().to_result(); }

  friend bool operator==(const WDTParticulates&, const WDTParticulates&) = default;
};

}  // namespace detail
}  // namespace ostrel::formats::wdt::mpv

namespace ostrel::formats::wdt::mpv::detail {

// Fresh order is slot order.
template <ClientVersion V>
constexpr auto particulates_table() {
  using T = WDTParticulates<V>;
  MemberTableBuilder<T, 4> b;
  b.add(single_row<T, &T::mver>("MVER", true));
  b.add(repeated_row<T, &T::volume_data>("PVMI"));
  b.add(repeated_row<T, &T::point_groups>("PVPD"));
  b.add(repeated_row<T, &T::bound_groups>("PVBD"));
  return b;
}

}  // namespace ostrel::formats::wdt::mpv::detail

template <ostrel::ClientVersion V>
struct ostrel::formats::ChunkTraits<ostrel::formats::wdt::mpv::detail::WDTParticulates<V>> {
  using T = ostrel::formats::wdt::mpv::detail::WDTParticulates<V>;
  static constexpr FourCCEndian endian = FourCCEndian::Reversed;
  static constexpr bool reserve_on_write = true;
  static constexpr auto members = member_table<&wdt::mpv::detail::particulates_table<V>>;

  // A group removed after reading leaves journal entries past the end of its
  // list; those entries are dropped rather than failing the write.
  static Expected<std::optional<std::vector<JournalEntry>>> journal_for_write(const T& e) {
    // The slots are looked up at compile time, so they can serve as case labels and follow any
    // reordering of the table.
    constexpr i32 pvmi = slot_of<T>(fourcc("PVMI")), pvpd = slot_of<T>(fourcc("PVPD")),
                  pvbd = slot_of<T>(fourcc("PVBD"));
    // With three groups read and one erased, the size is 2, so the entry with index 2 is past the
    // end and those with 0 and 1 stay. Entries of other members are always kept.
    auto past_end = [&](const JournalEntry& j) {
      switch (j.member) {
        case pvmi: return j.index >= e.volume_data.size();
        case pvpd: return j.index >= e.point_groups.size();
        case pvbd: return j.index >= e.bound_groups.size();
        default: return false;
      }
    };
    bool any = false;
    for (const auto& j : e.journal) any = any || past_end(j);
    // An empty optional means nothing had to be dropped, which differs from an optional holding an
    // empty list and avoids copying the journal.
    if (!any) return std::optional<std::vector<JournalEntry>>{};
    std::vector<JournalEntry> kept;
    kept.reserve(e.journal.size());
    // The surviving entries keep their relative order.
    for (const auto& j : e.journal)
      if (!past_end(j)) kept.push_back(j);
    return std::optional<std::vector<JournalEntry>>{std::move(kept)};
  }
};
