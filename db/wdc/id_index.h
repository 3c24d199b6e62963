#pragma once
// The reader's id lookups: the first record with an id, as the sink's linear
// find_by_id answers, in constant time. One flat open-addressed table: copy
// tables and id-keyed relationship maps look up and add tens of thousands of
// ids per read, and a node per id would cost an allocation and a cache miss
// each.
#include <algorithm>
#include <bit>
#include <vector>

#include "db/table_core.h"

namespace ostrel::db::wdc {

class IdIndex {
 public:
  // Room for `n` ids without growing.
  void reserve(u64 n) {
    const u64 want = std::bit_ceil(std::max<u64>(16, 2 * n));
    if (want > slots_.size()) rehash(want);
  }

  // Takes in the records from the last one indexed up to the sink's size.
  void extend(const RecordSink& sink) {
    const u64 n = sink.size();
    if (2 * n > slots_.size()) reserve(n);
    for (; indexed_ < n; ++indexed_) add(sink.id_of(indexed_), indexed_);
  }

  // The first indexed record with `id`, or `size` when none has it.
  u64 find(u32 id, u64 size) const {
    if (slots_.empty()) return size;
    for (std::size_t i = slot_of(id);; i = (i + 1) & mask()) {
      const Slot& s = slots_[i];
      if (s.row_plus_one == 0) return size;
      if (s.id == id) return s.row_plus_one - 1;
    }
  }

 private:
  struct Slot {
    u64 row_plus_one = 0;  // 0: free
    u32 id = 0;
  };

  std::size_t mask() const { return slots_.size() - 1; }
  // Ids are mostly consecutive runs: each run of ids that share their high
  // bits fills consecutive slots, from an offset those bits pick, so the
  // records are indexed and mostly looked up in slot order, and a copy
  // table's run of new ids lands apart from the run it copies. Ids that still
  // pile up (a stride of a power of two, runs that overlap) switch the table
  // to scattering each id by Fibonacci hashing.
  std::size_t slot_of(u32 id) const {
    constexpr u64 golden = 0x9E3779B97F4A7C15ull;
    if (scattered_) return static_cast<std::size_t>((u64(id) * golden) >> shift_);
    const u64 run = u64(id) >> (64 - shift_);
    return static_cast<std::size_t>(id + run * (golden >> shift_)) & mask();
  }

  static constexpr std::size_t long_probe = 64;

  // Keeps the first row of an id.
  void add(u32 id, u64 row) {
    if (place(id, row) <= long_probe || scattered_) return;
    scattered_ = true;
    rehash(slots_.size());
  }

  // Stores the row unless the id has one; the slots it probed past.
  std::size_t place(u32 id, u64 row) {
    std::size_t probes = 0;
    for (std::size_t i = slot_of(id);; i = (i + 1) & mask(), ++probes) {
      Slot& s = slots_[i];
      if (s.row_plus_one == 0) {
        s = Slot{row + 1, id};
        return probes;
      }
      if (s.id == id) return probes;
    }
  }

  void rehash(u64 size) {
    std::vector<Slot> old(size);
    old.swap(slots_);
    shift_ = 64 - std::countr_zero(size);
    for (const Slot& s : old)
      if (s.row_plus_one) place(s.id, s.row_plus_one - 1);
  }

  std::vector<Slot> slots_;
  int shift_ = 64;
  bool scattered_ = false;
  u64 indexed_ = 0;
};

}  // namespace ostrel::db::wdc
