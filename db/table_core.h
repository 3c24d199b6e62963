#pragma once
// The client-database engine as the rest of the system sees it: a table's
// schema entry, its round-trip state, and reading, writing and validating
// through type-erased record sinks and sources.
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/string_block.h"
#include "core/types.h"
#include "core/validation.h"

namespace ostrel::fs {
class FileSystem;
}

namespace ostrel::db {

struct ErasedRecordOps;

enum class ColumnKind : u8 { Int = 0, Float = 1, String = 2, LocString = 3 };

struct Column {
  const char* name = "";
  ColumnKind kind = ColumnKind::Int;
  u8 bits = 32;
  u8 is_signed = 0;
  u16 count = 1;
  u8 loc_slots = 0;
  u8 is_id = 0;
  u8 relation = 0;
  u8 non_inline = 0;
};

struct TableInfo {
  ClientVersion version{};
  std::string_view name{};
  std::span<const Column> columns{};
};

enum class EncryptedPolicy : u32 { Preserve = 0, Drop = 1 };

struct EncryptedSection {
  u64 key_hash = 0;
  u32 record_count = 0;
  std::vector<u32> ids;
  friend bool operator==(const EncryptedSection&, const EncryptedSection&) = default;
};

// Magics as the little-endian u32 of their four letters.
inline constexpr u32 magic_of(const char (&s)[5]) {
  return u32(u8(s[0])) | u32(u8(s[1])) << 8 | u32(u8(s[2])) << 16 | u32(u8(s[3])) << 24;
}
inline constexpr u32 magic_wdbc = magic_of("WDBC");
inline constexpr u32 magic_wdb2 = magic_of("WDB2");
inline constexpr u32 magic_wdc1 = magic_of("WDC1");
inline constexpr u32 magic_wdc3 = magic_of("WDC3");
inline constexpr u32 magic_wdc4 = magic_of("WDC4");
inline constexpr u32 magic_wdc5 = magic_of("WDC5");

// The four letters of a magic, escaped where not printable.
std::string magic_text(u32 magic);

struct TableState {
  // Out of line: every generated table copies and moves one, so its special
  // members are compiled once here rather than in each table unit.
  TableState();
  TableState(const TableState&);
  TableState(TableState&&) noexcept;
  TableState& operator=(const TableState&);
  TableState& operator=(TableState&&) noexcept;
  ~TableState();

  u32 magic = 0;
  u32 field_count = 0;
  u32 record_size = 0;
  formats::StringBlock strings;
  std::vector<u32> string_offsets;
  std::vector<std::byte> wdb2_header;
  std::vector<std::byte> wdb2_index;
  std::vector<std::byte> wdb2_copy_table;
  std::vector<EncryptedSection> encrypted_sections;
  u32 table_hash = 0;
  u32 layout_hash = 0;
  u32 locale = 0;
  std::vector<std::byte> original_image;
  std::vector<u8> field_storage_types;
  std::vector<std::byte> wdc5_prelude;
  // The ids a WDB2 file with an index block was read with, in record order;
  // an index naming other rows than the records hold cannot be written.
  std::vector<u32> wdb2_ids;
};

namespace detail {
// Empties every collection of the state (string block included); the scalars
// stay, each reader sets those it owns.
void clear_collections(TableState& state);
}  // namespace detail

class RecordSink {
 public:
  virtual ~RecordSink() = default;
  virtual void clear() = 0;
  virtual void reserve(u64 n) = 0;
  virtual u64 add() = 0;
  virtual u64 size() const = 0;
  virtual u32 id_of(u64 record) const = 0;
  virtual void set_int(u64 record, u64 column, u64 element, i64 value) = 0;
  virtual void set_float(u64 record, u64 column, u64 element, float value) = 0;
  virtual void set_string(u64 record, u64 column, u64 element, std::string_view text) = 0;
  virtual void clone_with_id(u64 record, u32 id) = 0;
  virtual u64 find_by_id(u32 id) const = 0;
};

class RecordSource {
 public:
  virtual ~RecordSource() = default;
  virtual u64 size() const = 0;
  virtual u32 id_of(u64 record) const = 0;
  virtual i64 get_int(u64 record, u64 column, u64 element) const = 0;
  virtual u32 get_slot(u64 record, u64 column, u64 element) const = 0;
  virtual std::string_view get_string(u64 record, u64 column, u64 element) const = 0;
};

// No constructor: a concrete table wires records, ops and info itself.
struct TableCore {
  void* records = nullptr;
  const ErasedRecordOps* ops = nullptr;
  TableInfo info{};
  TableState state{};

  Expected<> require_wired() const;
  u32 db2_magic_for_version() const;
  Expected<u32> fresh_magic(std::optional<std::string_view> path) const;
  Expected<std::vector<std::byte>> write_as(u32 magic, EncryptedPolicy policy) const;
  Expected<std::vector<std::byte>> write(EncryptedPolicy policy) const;
  Expected<> read(std::span<const std::byte> data);
  Expected<> read(fs::FileSystem& fs, const FileKey& key);
  Expected<> write(fs::FileSystem& fs, const FileKey& key, EncryptedPolicy policy) const;
  formats::ValidationReport validate() const;
};

Expected<> read_wdbc(const TableInfo& info, std::span<const std::byte> data, RecordSink& sink, TableState& state);
Expected<std::vector<std::byte>> write_wdbc(const TableInfo& info, const RecordSource& source,
                                            const TableState& state);
Expected<> read_wdb2(const TableInfo& info, std::span<const std::byte> data, RecordSink& sink, TableState& state);
Expected<std::vector<std::byte>> write_wdb2(const TableInfo& info, const RecordSource& source,
                                            const TableState& state);

namespace wdc {
Expected<> read_wdc(const TableInfo& info, std::span<const std::byte> file, RecordSink& sink, TableState& state);
// What read_wdc checks of a file before it decodes anything (its layout and
// the budgets of what it decodes to), without decoding it. A writer that
// knows no less than what counting the dense records' texts would spend
// (their texts, plus the largest record's for each copy) may give it: within
// the budget, they need no counting.
Expected<> check_wdc(const TableInfo& info, std::span<const std::byte> file,
                     std::optional<u64> counted_text = std::nullopt);
Expected<std::vector<std::byte>> write_wdc(u32 magic, const TableInfo& info, const RecordSource& source,
                                           const TableState& state, EncryptedPolicy policy);
}  // namespace wdc

}  // namespace ostrel::db
