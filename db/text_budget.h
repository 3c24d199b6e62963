#pragma once
// String cells may share one text (tail sharing, copy-table clones), so the
// text a file decodes to is not bounded by its size. The readers add up what
// a file would decode to before they touch the table, and refuse a file past
// this budget.
#include "core/error.h"
#include "core/format.h"
#include "db/table_core.h"

namespace ostrel::db::detail {

struct TextBudget {
  static constexpr u64 base = u64{256} << 20;
  static constexpr u64 per_input_byte = 16;

  explicit TextBudget(u64 input_size) : limit(base + per_input_byte * input_size), remaining(limit) {}

  // False once the texts spent so far pass the limit.
  bool spend(u64 n) {
    if (n > remaining) {
      remaining = 0;
      exceeded = true;
      return false;
    }
    remaining -= n;
    return true;
  }

  Error error(const TableInfo& info) const {
    return make_error(ErrorCode::NotSupported,
                      format("{}: the string cells would decode to more than {} bytes of text", info.name, limit));
  }

  u64 limit;
  u64 remaining;
  bool exceeded = false;
};

}  // namespace ostrel::db::detail
