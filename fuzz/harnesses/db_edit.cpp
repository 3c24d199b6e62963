// A table read, its records edited through the record-vector operations the
// Python records property uses, and written. The input is one layout byte
// and then two sections (a little-endian u32 length and that many bytes):
//   byte 0: the layout (value mod 6): Map 1.12.1 (WDBC), Map 4.3.4 (WDB2),
//           ChatChannels 9.2.7 and Map 7.3.5 (WDC, dense), GMSurveyQuestions
//           7.3.5 (WDC, sparse), CraftingReagentRequirement 10.2.7 (WDC, a
//           relationship map keyed by id)
//   sections: the edits, then the table file
// Each edit is an operation byte (value mod 7) and its operands, a record
// index being one byte taken modulo the record count:
//   0 assign: record i becomes a copy of record j (i, j)
//   1 append a copy of record j (j)
//   2 append a new record
//   3 erase record i (i)
//   4 clear
//   5 set an integer cell: record, column and element bytes, 4 value bytes
//   6 set a text cell: record, column and element bytes, a length byte and
//     that many bytes (cut at a NUL)
// Under each encrypted-section policy whose write succeeds, the written bytes
// must read back to the edited records, cell by cell (in their order, but
// for the repeats a WDC writer folds into its copy table, which come back
// last; a table with sections it could not decrypt writes its file as read
// under Preserve), and write the same bytes again.
#include <string>
#include <unordered_set>

#include "db/erased_records.h"
#include "db/tables/by_name/ChatChannels.h"
#include "db/tables/by_name/CraftingReagentRequirement.h"
#include "db/tables/by_name/GMSurveyQuestions.h"
#include "db/tables/by_name/Map.h"
#include "db/tables/record_ops.h"
#include "db/text_budget.h"
#include "harness.h"

using namespace ostrel;
namespace d = ostrel::db::tables::detail;

namespace {

constexpr std::size_t max_edits = 256;
constexpr u64 max_records = 1 << 16;

struct Script {
  fuzz::Input bytes;
  std::size_t at = 0;
  bool more() const { return at < bytes.size(); }
  u8 next() { return at < bytes.size() ? static_cast<u8>(bytes[at++]) : 0; }
};

// The elements a column's cells take: array elements, or locale slots.
u64 elements_of(const db::Column& c) { return c.kind == db::ColumnKind::LocString ? c.loc_slots : c.count; }

void edit(db::TableCore& core, Script script) {
  const db::ErasedRecordOps& ops = *core.ops;
  void* records = core.records;
  db::ErasedRecordSink cells(records, &ops);
  const auto columns = core.info.columns;
  const u64 slots = std::min<u64>(ops.slot_count, columns.size());
  for (std::size_t n = 0; n < max_edits && script.more(); ++n) {
    const u8 op = script.next() % 7;
    const u64 size = ops.size(records);
    auto index = [&] { return u64(script.next()) % (size ? size : 1); };
    switch (op) {
      case 0: {
        const u64 i = index(), j = index();
        if (size) ops.assign(records, i, ops.at_const(records, j));
        break;
      }
      case 1: {
        const u64 j = index();
        if (size && size < max_records) ops.push_back(records, ops.at_const(records, j));
        break;
      }
      case 2:
        if (size < max_records) ops.add(records);
        break;
      case 3: {
        const u64 i = index();
        if (size) ops.erase(records, i);
        break;
      }
      case 4: ops.clear(records); break;
      case 5:
      case 6: {
        const u64 r = index();
        const u8 column = script.next(), element = script.next();
        std::string text;
        i64 value = 0;
        if (op == 5) {
          for (int k = 0; k < 4; ++k) value |= i64(script.next()) << (8 * k);
          value = static_cast<i32>(value);
        } else {
          const u8 length = script.next();
          for (u8 k = 0; k < length && script.more(); ++k) text.push_back(static_cast<char>(script.next()));
          text.resize(std::min(text.size(), text.find('\0')));
        }
        if (!size || !slots) break;
        const u64 c = column % slots;
        const u64 e = element % std::max<u64>(1, elements_of(columns[c]));
        if (op == 5)
          cells.set_int(r, c, e, value);
        else
          cells.set_string(r, c, e, text);
        break;
      }
    }
  }
}

// The text the records' string cells hold together; past the readers' text
// budget a written table is refused on reading by design.
u64 total_text(const db::TableCore& core) {
  const db::ErasedRecordSource source(core.records, core.ops);
  u64 total = 0;
  for (u64 r = 0; r < source.size(); ++r)
    for (u64 c = 0; c < std::min<u64>(core.ops->slot_count, core.info.columns.size()); ++c)
      for (u64 e = 0; e < elements_of(core.info.columns[c]); ++e) total += source.get_string(r, c, e).size();
  return total;
}

// Record r of the source as the WDC writer compares records to fold repeats
// into the copy table: every column but the id, locale strings not at all.
std::string fold_key(const db::ErasedRecordSource& s, const db::TableCore& core, u64 r) {
  std::string key;
  const auto columns = core.info.columns;
  for (u64 c = 0; c < std::min<u64>(core.ops->slot_count, columns.size()); ++c) {
    if (columns[c].is_id || columns[c].kind == db::ColumnKind::LocString) continue;
    for (u64 e = 0; e < columns[c].count; ++e) {
      if (columns[c].kind == db::ColumnKind::String) {
        const std::string_view text = s.get_string(r, c, e);
        key += format("{}:", text.size());
        key += text;
      } else {
        key += format("{},", columns[c].kind == db::ColumnKind::Float ? i64(s.get_slot(r, c, e)) : s.get_int(r, c, e));
      }
    }
  }
  return key;
}

bool same_record(const db::TableCore& a, u64 ra, const db::TableCore& b, u64 rb) {
  const db::ErasedRecordSource sa(a.records, a.ops), sb(b.records, b.ops);
  const auto columns = a.info.columns;
  for (u64 c = 0; c < std::min<u64>(a.ops->slot_count, columns.size()); ++c)
    for (u64 e = 0; e < elements_of(columns[c]); ++e) {
      const db::SlotKind kind = a.ops->slots[c].kind;
      const bool same = kind == db::SlotKind::String || kind == db::SlotKind::LocString
                            ? sa.get_string(ra, c, e) == sb.get_string(rb, c, e)
                        : kind == db::SlotKind::Float ? sa.get_slot(ra, c, e) == sb.get_slot(rb, c, e)
                                                      : sa.get_int(ra, c, e) == sb.get_int(rb, c, e);
      if (!same) return false;
    }
  return true;
}

// The edited records must come back, in their order; from a WDC file the
// writer may also have folded records that repeat an earlier one but for
// their id into the copy table, and those come back after the others.
void same_records(const db::TableCore& edited, const db::TableCore& back, bool wdc, std::string_view what) {
  const db::ErasedRecordSource a(edited.records, edited.ops), b(back.records, back.ops);
  if (a.size() != b.size()) fuzz::finding(what, format("{} records edited, {} read back", a.size(), b.size()));
  std::vector<u64> in_order(a.size()), folded_last;
  for (u64 r = 0; r < a.size(); ++r) in_order[r] = r;
  if (wdc) {
    std::vector<u64> kept, repeats;
    std::unordered_set<std::string> seen;
    for (u64 r = 0; r < a.size(); ++r) (seen.insert(fold_key(a, edited, r)).second ? kept : repeats).push_back(r);
    folded_last = std::move(kept);
    folded_last.insert(folded_last.end(), repeats.begin(), repeats.end());
  }
  for (const auto* order : {&in_order, &folded_last}) {
    if (order->size() != a.size()) continue;
    u64 r = 0;
    while (r < a.size() && same_record(edited, (*order)[r], back, r)) ++r;
    if (r == a.size()) return;
    if (order == &folded_last || !wdc)
      fuzz::finding(what, format("record {} reads back otherwise", (*order)[r]));
  }
}

template <class T>
void edited(fuzz::Input data, std::string_view what) {
  const auto parts = fuzz::sections(data, 2);
  if (parts.size() < 2) return;
  T table;
  if (!table.core.read(parts[1])) return;
  edit(table.core, {parts[0]});
  const bool within_budget = total_text(table.core) <= db::detail::TextBudget::base;
  for (auto policy : {db::EncryptedPolicy::Preserve, db::EncryptedPolicy::Drop}) {
    auto written = table.core.write(policy);
    if (!written) continue;
    T back;
    if (auto r = back.core.read(*written); !r) {
      if (!within_budget && r.error().code == ErrorCode::NotSupported) continue;
      fuzz::finding(what, "the written bytes do not read back: " + r.error().message);
    }
    // A table with sections it could not decrypt writes, under Preserve,
    // the file it was read from, edits or not.
    const bool image = policy == db::EncryptedPolicy::Preserve && !table.core.state.encrypted_sections.empty();
    const bool wdc = back.core.state.magic != db::magic_wdbc && back.core.state.magic != db::magic_wdb2;
    if (!image) same_records(table.core, back.core, wdc, what);
    auto rewritten = back.core.write(policy);
    if (!rewritten) fuzz::finding(what, "the re-read table does not write: " + rewritten.error().message);
    fuzz::expect_same_bytes(*written, *rewritten, what);
  }
}

}  // namespace

OSTREL_FUZZ_HARNESS(db_edit) {
  if (data.empty()) return;
  const fuzz::Input rest = data.subspan(1);
  switch (static_cast<u8>(data[0]) % 6) {
    case 0: return edited<d::MapTable<versions::vanilla>>(rest, "edited Map 1.12.1");
    case 1: return edited<d::MapTable<versions::cata>>(rest, "edited Map 4.3.4");
    case 2: return edited<d::ChatChannelsTable<versions::shadowlands>>(rest, "edited ChatChannels 9.2.7");
    case 3: return edited<d::MapTable<versions::legion>>(rest, "edited Map 7.3.5");
    case 4: return edited<d::GMSurveyQuestionsTable<versions::legion>>(rest, "edited GMSurveyQuestions 7.3.5");
    default:
      return edited<d::CraftingReagentRequirementTable<versions::dragonflight>>(rest,
                                                                               "edited CraftingReagentRequirement 10.2.7");
  }
}
