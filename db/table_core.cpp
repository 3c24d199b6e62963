/*
 * Picks a binary format for a client table and hands the work to that format's reader or writer,
 * reaching the records through a type-erased sink or source. Reading goes by the magic at the head
 * of the data; writing goes by the magic held in the state, or by the path ending and client
 * version when that is zero. Failures come back as error values, and the public read and write
 * paths first check that records and operations are wired. Validation is separate: no write path
 * here runs it.
 */
#include "db/table_core.h"

#include <string>
#include <unordered_map>

#include "core/format.h"
#include "db/erased_records.h"
#include "fs/file_system.h"

namespace ostrel::db {

// Undoes magic_of by taking the lowest byte first, so 0x43424457 gives "WDBC". Escaping matters
// because read passes in whatever four bytes the data began with.
std::string magic_text(u32 magic) {
  char letters[4] = {char(magic & 0xFF), char(magic >> 8 & 0xFF), char(magic >> 16 & 0xFF), char(magic >> 24)};
  return escape_bytes(std::string_view(letters, 4));
}

TableState::TableState() = default;
TableState::TableState(const TableState&) = default;
TableState::TableState(TableState&&) noexcept = default;
TableState& TableState::operator=(const TableState&) = default;
TableState& TableState::operator=(TableState&&) noexcept = default;
TableState::~TableState() = default;

namespace detail {
// A collection added to TableState needs a line here as well, or its old contents would outlive
// the call.
void clear_collections(TableState& state) {
  state.strings = formats::StringBlock();
  state.string_offsets.clear();
  state.wdb2_header.clear();
  state.wdb2_index.clear();
  state.wdb2_copy_table.clear();
  state.encrypted_sections.clear();
  state.original_image.clear();
  state.field_storage_types.clear();
  state.wdc5_prelude.clear();
  state.wdb2_ids.clear();
}
}  // namespace detail

Expected<> TableCore::require_wired() const {
  if (records == nullptr || ops == nullptr)
    return fail(ErrorCode::InvalidEntityState,
                "this table base carries no records: construct a concrete table class, not the TableBase supertype");
  return {};
}

// Cut-offs are inclusive on the older side: 8.0.0 gets WDC1 but 8.0.1 gets WDC3, and 10.2.5 build
// 52431 gets WDC4 while build 52432 gets WDC5. Versions beyond the last listed branch fall through
// to WDC5.
u32 TableCore::db2_magic_for_version() const {
  const ClientVersion& v = info.version;
  if (v.major <= 6) return magic_wdb2;
  if (v.major == 7) return magic_wdc1;
  if (v.major == 8) return v.minor == 0 && v.patch == 0 ? magic_wdc1 : magic_wdc3;
  if (v.major == 9) return magic_wdc3;
  if (v.major == 10) {
    if (v.minor == 0) return magic_wdc3;
    if (v.minor == 1) return v.patch == 0 && v.build <= 48479 ? magic_wdc3 : magic_wdc4;
    if (v.minor == 2) {
      if (v.patch <= 4) return magic_wdc4;
      if (v.patch == 5) return v.build <= 52431 ? magic_wdc4 : magic_wdc5;
      return magic_wdc5;
    }
    return magic_wdc5;
  }
  return magic_wdc5;
}

Expected<u32> TableCore::fresh_magic(std::optional<std::string_view> path) const {
  // The ending needs four characters, so shorter paths skip to the version rule. The comparison is
  // case-sensitive: ".DBC" also falls through.
  if (path && path->size() > 3) {
    std::string_view ending = path->substr(path->size() - 4);
    // A .dbc ending wins over the version, even for a client whose default would be a DB2 format.
    if (ending == ".dbc") return magic_wdbc;
    if (ending == ".db2") {
      if (info.version.major >= 4) return db2_magic_for_version();
      return fail(ErrorCode::NotSupported, format("{}: .db2 does not exist before Cataclysm", info.name));
    }
  }
  return info.version.major >= 4 ? db2_magic_for_version() : magic_wdbc;
}

// Records and ops go into the source unchecked, so callers run require_wired first.
Expected<std::vector<std::byte>> TableCore::write_as(u32 magic, EncryptedPolicy policy) const {
  ErasedRecordSource source(records, ops);
  switch (magic) {
    case magic_wdbc: return write_wdbc(info, source, state);
    case magic_wdb2: return write_wdb2(info, source, state);
    case magic_wdc1:
    case magic_wdc3:
    case magic_wdc4:
    case magic_wdc5: return wdc::write_wdc(magic, info, source, state, policy);
    default:
      return fail(ErrorCode::NotImplemented,
                  format("{}: writing '{}' tables is not implemented yet", info.name, magic_text(magic)));
  }
}

Expected<std::vector<std::byte>> TableCore::write(EncryptedPolicy policy) const {
  if (auto ok = require_wired(); !ok) return std::unexpected(ok.error());
  // A non-zero magic keeps the table in the format its state names, whatever the client version.
  if (state.magic != 0) return write_as(state.magic, policy);
  auto magic = fresh_magic(std::nullopt);
  if (!magic) return std::unexpected(magic.error());
  return write_as(*magic, policy);
}

Expected<> TableCore::read(std::span<const std::byte> data) {
  if (auto ok = require_wired(); !ok) return ok;
  // Guards the four byte reads that build the magic below.
  if (data.size() < 4)
    return fail(ErrorCode::TableTruncated,
                format("{}: {} bytes is too small for a client database", info.name, data.size()));
  u32 magic = u32(data[0]) | u32(data[1]) << 8 | u32(data[2]) << 16 | u32(data[3]) << 24;
  ErasedRecordSink sink(records, ops);
  switch (magic) {
    case magic_wdbc: return read_wdbc(info, data, sink, state);
    case magic_wdb2: return read_wdb2(info, data, sink, state);
    case magic_wdc1:
    case magic_wdc3:
    case magic_wdc4:
    case magic_wdc5: return wdc::read_wdc(info, data, sink, state);
    default:
      return fail(ErrorCode::TableMagicUnknown,
                  format("{}: magic '{}' is not a client-database format ostrel supports for client {}.{}.{}.{}",
                         info.name, magic_text(magic), info.version.major, info.version.minor, info.version.patch,
                         info.version.build));
  }
}

Expected<> TableCore::read(fs::FileSystem& fs, const FileKey& key) {
  if (auto ok = require_wired(); !ok) return ok;
  auto bytes = fs.read_file(key);
  if (!bytes) return std::unexpected(bytes.error());
  // The span borrows from bytes, which stays alive until the nested read returns.
  return read(std::span<const std::byte>(*bytes));
}

Expected<> TableCore::write(fs::FileSystem& fs, const FileKey& key, EncryptedPolicy policy) const {
  if (auto writable = check_write_key(key); !writable) return writable;
  if (auto ok = require_wired(); !ok) return ok;
  // Resolving comes first because both the format choice and add_file need a path, and a key may
  // carry none.
  FileKey resolved = fs.resolve(key);
  if (!resolved.path) return fail(ErrorCode::PathNotResolvable, format("saving table {} needs a path for the file key", info.name));
  u32 magic = state.magic;
  if (magic == 0) {
    auto fresh = fresh_magic(std::string_view(*resolved.path));
    if (!fresh) return std::unexpected(fresh.error());
    magic = *fresh;
  }
  // The whole image is built in memory before add_file, so a failed serialisation adds nothing to
  // the file system.
  auto bytes = write_as(magic, policy);
  if (!bytes) return std::unexpected(bytes.error());
  auto added = fs.add_file(*resolved.path, *bytes);
  if (!added) return std::unexpected(added.error());
  return {};
}

formats::ValidationReport TableCore::validate() const {
  formats::ValidationReport report;
  // An unwired table yields an empty report, not an error, so an empty report alone does not show
  // that the table can be written.
  if (records == nullptr || ops == nullptr) return report;
  bool has_id = false;
  for (const auto& c : info.columns) has_id = has_id || c.is_id;
  ErasedRecordSource source(records, ops);
  std::unordered_map<u32, u64> first_user;
  const u64 n = source.size();
  for (u64 j = 0; j < n; ++j) {
    // The limit is tested once per record, so a record with several faults can carry the count
    // past it.
    if (report.issues.size() >= formats::ValidationReport::max_issues) break;
    for (std::size_t c = 0; c < info.columns.size(); ++c) {
      const Column& col = info.columns[c];
      if (col.non_inline) continue;
      // Numeric columns get zero elements and skip the loop; a String column with count 3 is
      // checked three times, a LocString once per language slot.
      u64 elements = col.kind == ColumnKind::String ? col.count : col.kind == ColumnKind::LocString ? col.loc_slots : 0;
      for (u64 e = 0; e < elements; ++e) {
        std::string_view text = source.get_string(j, c, e);
        if (text.empty() || text.find('\0') == std::string_view::npos) continue;
        // A single-element String is labelled like records[4].name; arrays and localized columns
        // add the element, as in records[4].name[2].
        report.add_error(elements == 1 && col.kind == ColumnKind::String ? format("records[{}].{}", j, col.name)
                                                                         : format("records[{}].{}[{}]", j, col.name, e),
                         "the string holds an embedded NUL; the string block terminates entries with it, so it "
                         "would read back truncated");
      }
    }
    if (has_id) {
      u32 id = source.id_of(j);
      // emplace keeps the first holder of an id: if records 0, 1 and 2 share one, 1 and 2 are each
      // reported against 0.
      auto [it, fresh] = first_user.emplace(id, j);
      if (!fresh)
        report.add_error(format("records[{}]", j),
                         format("duplicate id {} (already used by records[{}]); the client indexes records by id", id,
                                it->second));
    }
  }
  return report;
}

}  // namespace ostrel::db
