#pragma once
// String cells may share one text (tail sharing, copy-table clones), and a
// copy-table entry of 8 bytes adds a whole record, so neither the text nor
// the records a file decodes to are bounded by its size. The readers add up
// what a file would decode to before they touch the table, and refuse a file
// past these budgets.
#include <algorithm>
#include <span>
#include <string>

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

// The records the WDC copy tables add, in bytes of memory.
struct CloneBudget {
  static constexpr u64 base = u64{64} << 20;
  static constexpr u64 per_input_byte = 8;

  // The bytes a record of the layout takes in memory, strings as their
  // handles (their texts count against the text budget).
  static u64 record_bytes(std::span<const Column> columns) {
    u64 n = 0;
    for (const Column& c : columns) {
      switch (c.kind) {
        case ColumnKind::Int: n += u64(c.bits / 8) * c.count; break;
        case ColumnKind::Float: n += 4u * c.count; break;
        case ColumnKind::String: n += sizeof(std::string) * c.count; break;
        case ColumnKind::LocString: n += sizeof(std::string) * c.loc_slots + 4; break;
      }
    }
    return n;
  }

  CloneBudget(const TableInfo& info, u64 input_size)
      : info(info), input_size(input_size), limit(base + per_input_byte * input_size),
        stride(std::max<u64>(1, record_bytes(info.columns))), most(limit / stride) {}

  // The clones of `copies` more copy-table entries, or the error once all of
  // them together pass the limit.
  Expected<> spend(u64 copies) {
    clones += copies;
    if (clones <= most) return {};
    return fail(ErrorCode::NotSupported,
                format("{}: the copy tables would clone {} records of {} bytes, more than the {} bytes a file of {} "
                       "bytes may expand to",
                       info.name, clones, stride, limit, input_size));
  }

  const TableInfo& info;
  u64 input_size;
  u64 limit;
  u64 stride;
  u64 most;  // the clones the limit allows: spent once per section
  u64 clones = 0;
};

}  // namespace ostrel::db::detail
