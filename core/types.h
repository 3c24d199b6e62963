/*
 * Gives the library its fixed-width number names and its vocabulary for releases, file keys and
 * locales. A release is either an Expansion, whose value indexes targeted_versions, or a full
 * ClientVersion, and the constexpr functions convert between the two. A FileKey names a file by
 * id, by normalized path or by both. Locales are looked up by searching locale_table, which ties
 * each one to its code and CASC mask. The enum values, expansion_count and the version table
 * depend on each other by position, so they have to change together.
 */
#pragma once
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using i8 = std::int8_t;
using i16 = std::int16_t;
using i32 = std::int32_t;
using i64 = std::int64_t;
using f32 = float;
using f64 = double;

enum class StorageKind : u32 { Mpq = 0, Casc = 1 };

// The value is both the index into targeted_versions and the major version minus one; Wotlk is 2
// and its row is 3.3.5.
enum class Expansion : u32 {
  Vanilla = 0,
  Tbc = 1,
  Wotlk = 2,
  Cata = 3,
  Mop = 4,
  Wod = 5,
  Legion = 6,
  Bfa = 7,
  Shadowlands = 8,
  Dragonflight = 9,
  TheWarWithin = 10,
};

// Sizes targeted_versions and bounds expansion_of. If it grew without a new row, the array would
// gain a zeroed version and still compile.
inline constexpr std::size_t expansion_count = 11;

// These values do not follow the row order of locale_table (koKR is 7 but sits in row 1), so a
// Locale must never be used as an index into it.
enum class Locale : u32 {
  enUS = 0,
  enGB = 1,
  deDE = 2,
  frFR = 3,
  ruRU = 4,
  esES = 5,
  esMX = 6,
  koKR = 7,
  zhCN = 8,
  zhTW = 9,
  ptBR = 10,
  itIT = 11,
};

// Structural, so that format templates can take a release as their argument.
struct ClientVersion {
  u16 major = 0;
  u16 minor = 0;
  u16 patch = 0;
  u32 build = 0;

  // The major version alone decides, so a default version with major 0 counts as Mpq too.
  constexpr StorageKind storage_kind() const { return major <= 5 ? StorageKind::Mpq : StorageKind::Casc; }

  friend constexpr bool operator==(const ClientVersion&, const ClientVersion&) = default;
  // The first differing part decides, with the build last: 3.3.5.12340 sorts before 4.3.4.15595
  // although its patch is higher.
  friend constexpr std::strong_ordering operator<=>(const ClientVersion& a, const ClientVersion& b) {
    if (auto c = a.major <=> b.major; c != 0) return c;
    if (auto c = a.minor <=> b.minor; c != 0) return c;
    if (auto c = a.patch <=> b.patch; c != 0) return c;
    return a.build <=> b.build;
  }
};

// Row i holds the release with major i + 1. expansion_of computes its answer from that relation
// without reading the table, so a second row for the same major would break it.
inline constexpr std::array<ClientVersion, expansion_count> targeted_versions{{
    {1, 12, 1, 5875},
    {2, 4, 3, 8606},
    {3, 3, 5, 12340},
    {4, 3, 4, 15595},
    {5, 4, 8, 18414},
    {6, 2, 4, 21742},
    {7, 3, 5, 26972},
    {8, 3, 7, 35662},
    {9, 2, 7, 45745},
    {10, 2, 7, 55664},
    {11, 2, 7, 65299},
}};

// Named releases, for feature gates in format templates.
namespace versions {
// These aliases are bound by row number; inserting a row in the middle of the table would silently
// shift the ones after it.
inline constexpr ClientVersion vanilla = targeted_versions[0];
inline constexpr ClientVersion tbc = targeted_versions[1];
inline constexpr ClientVersion wotlk = targeted_versions[2];
inline constexpr ClientVersion cata = targeted_versions[3];
inline constexpr ClientVersion mop = targeted_versions[4];
inline constexpr ClientVersion wod = targeted_versions[5];
inline constexpr ClientVersion legion = targeted_versions[6];
inline constexpr ClientVersion bfa = targeted_versions[7];
inline constexpr ClientVersion shadowlands = targeted_versions[8];
inline constexpr ClientVersion dragonflight = targeted_versions[9];
inline constexpr ClientVersion the_war_within = targeted_versions[10];
}  // namespace versions

struct FileDataID {
  u32 value = 0;

  constexpr FileDataID() = default;
  // Explicit, so a plain integer does not turn into an id, and from there into a FileKey, by
  // accident.
  constexpr explicit FileDataID(u32 v) : value(v) {}

  friend constexpr bool operator==(FileDataID, FileDataID) = default;
  friend constexpr auto operator<=>(FileDataID, FileDataID) = default;
};

std::string normalize_path(std::string_view text);
// Whether normalize_path(text) == text, answered without building a string.
bool is_normalized_path(std::string_view text);
std::string to_native_relative(std::string_view text);
// A leading separator or a drive letter ("C:"): not a client-relative path.
bool is_absolute_path(std::string_view text);

// Equality compares id and path together, so a key with just an id differs from one with the same
// id and a path.
struct FileKey {
  std::optional<FileDataID> fdid;
  std::optional<std::string> path;
  // The path was given absolute. The canonical path cannot show a leading
  // separator, so the key remembers it: reads use the path as it is, writes
  // refuse the key (check_write_key).
  bool absolute = false;

  FileKey() = default;
  FileKey(FileDataID id) : fdid(id) {}  // NOLINT: a key is naturally built from an id
  // The absolute flag is taken from the text as given, since normalizing loses the leading
  // separator. An empty text still sets path, so such a key is not empty().
  FileKey(std::string_view p) : path(normalize_path(p)), absolute(is_absolute_path(p)) {}  // NOLINT
  // The pointer must be non-null and zero-terminated, as std::string_view measures it.
  FileKey(const char* p) : FileKey(std::string_view(p)) {}  // NOLINT
  FileKey(const std::string& p) : FileKey(std::string_view(p)) {}  // NOLINT
  FileKey(std::string_view p, FileDataID id) : fdid(id), path(normalize_path(p)), absolute(is_absolute_path(p)) {}

  bool empty() const { return !fdid && !path; }
  // The identity of the file; how its path was spelt does not enter.
  friend bool operator==(const FileKey& a, const FileKey& b) { return a.fdid == b.fdid && a.path == b.path; }
};

// The value is used as an index without a range check, so e must be one of the named enumerators.
constexpr ClientVersion to_client_version(Expansion e) { return targeted_versions[static_cast<std::size_t>(e)]; }

// Looks at the major version alone: 3.0.1 gives Wotlk, while majors 0 and 12 give nothing.
constexpr std::optional<Expansion> expansion_of(const ClientVersion& v) {
  if (v.major >= 1 && v.major <= expansion_count) return static_cast<Expansion>(v.major - 1);
  return std::nullopt;
}

// Needs an exact match, build included. 3.3.5 with a build other than 12340 gives nothing here,
// where expansion_of still gives Wotlk.
constexpr std::optional<Expansion> to_expansion(const ClientVersion& v) {
  for (std::size_t i = 0; i < expansion_count; ++i)
    if (targeted_versions[i] == v) return static_cast<Expansion>(i);
  return std::nullopt;
}

struct LocaleRow {
  Locale locale;
  std::string_view code;
  // Each row has a single bit of its own, so masks can be combined with a bitwise or.
  u32 casc_mask;
};

// Ascending CASC mask order.
inline constexpr std::array<LocaleRow, 12> locale_table{{
    {Locale::enUS, "enUS", 0x2},
    {Locale::koKR, "koKR", 0x4},
    {Locale::frFR, "frFR", 0x10},
    {Locale::deDE, "deDE", 0x20},
    {Locale::zhCN, "zhCN", 0x40},
    {Locale::esES, "esES", 0x80},
    {Locale::zhTW, "zhTW", 0x100},
    {Locale::enGB, "enGB", 0x200},
    {Locale::esMX, "esMX", 0x1000},
    {Locale::ruRU, "ruRU", 0x2000},
    {Locale::ptBR, "ptBR", 0x4000},
    {Locale::itIT, "itIT", 0x8000},
}};

// A value without a row falls back to the first one, enUS, so the returned reference is valid for
// whatever is passed in.
constexpr const LocaleRow& locale_row(Locale l) {
  for (const auto& row : locale_table)
    if (row.locale == l) return row;
  return locale_table[0];
}

constexpr std::string_view locale_code(Locale l) { return locale_row(l).code; }
constexpr u32 casc_locale_flag(Locale l) { return locale_row(l).casc_mask; }

// The comparison is case-sensitive: "deDE" is found, "dede" is not.
constexpr std::optional<Locale> locale_from_code(std::string_view code) {
  if (code.size() != 4) return std::nullopt;
  for (const auto& row : locale_table)
    if (row.code == code) return row.locale;
  return std::nullopt;
}

}  // namespace ostrel
