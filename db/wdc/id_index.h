#pragma once
// The reader's id lookups: the first record with an id, as the sink's linear
// find_by_id answers, in constant time.
#include <unordered_map>

#include "db/table_core.h"

namespace ostrel::db::wdc {

class IdIndex {
 public:
  // Takes in the records from the last one indexed up to the sink's size.
  void extend(const RecordSink& sink) {
    const u64 n = sink.size();
    for (; indexed_ < n; ++indexed_) first_.try_emplace(sink.id_of(indexed_), indexed_);
  }

  // The first indexed record with `id`, or `size` when none has it.
  u64 find(u32 id, u64 size) const {
    auto it = first_.find(id);
    return it == first_.end() ? size : it->second;
  }

 private:
  std::unordered_map<u32, u64> first_;
  u64 indexed_ = 0;
};

}  // namespace ostrel::db::wdc
