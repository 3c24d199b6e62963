/*
 * Works out which MPQ archives of an installed client exist on disk, and in what order. A caller
 * first picks a table with find_chain_spec, then hands it to expand_chain with a data directory
 * and a locale. expand_chain probes the table's fixed rows in order, then appends the patch or
 * update archives that a directory scan turns up, sorted by name or by build number. The tables
 * are compile-time constants and the functions keep no state between calls, so each expansion
 * reflects the disk at that moment.
 */
#include "fs/mpq/archive_chain.h"

#include <algorithm>
#include <array>
#include <system_error>

#include "core/format.h"

namespace ostrel::fs::detail {

namespace fsys = std::filesystem;

namespace {

using enum ArchiveLocation;

// Row order is the order of the resulting members, so moving a row changes the chain. The {locale}
// marker is filled in for LocaleDirectory rows alone; a DataDirectory pattern is used as written.
constexpr ChainEntry vanilla_entries[] = {
    {DataDirectory, "base.MPQ"},      {DataDirectory, "dbc.MPQ"},       {DataDirectory, "fonts.MPQ"},
    {DataDirectory, "interface.MPQ"}, {DataDirectory, "misc.MPQ"},      {DataDirectory, "model.MPQ"},
    {DataDirectory, "sound.MPQ"},     {DataDirectory, "speech.MPQ"},    {DataDirectory, "terrain.MPQ"},
    {DataDirectory, "texture.MPQ"},   {DataDirectory, "wmo.MPQ"},       {LocaleDirectory, "locale-{locale}.MPQ"},
    {LocaleDirectory, "speech-{locale}.MPQ"},
};

constexpr ChainEntry tbc_entries[] = {
    {DataDirectory, "common.MPQ"},
    {DataDirectory, "expansion.MPQ"},
    {LocaleDirectory, "locale-{locale}.MPQ"},
    {LocaleDirectory, "speech-{locale}.MPQ"},
    {LocaleDirectory, "expansion-locale-{locale}.MPQ"},
    {LocaleDirectory, "expansion-speech-{locale}.MPQ"},
};

constexpr ChainEntry wotlk_entries[] = {
    {DataDirectory, "common.MPQ"},
    {DataDirectory, "common-2.MPQ"},
    {DataDirectory, "expansion.MPQ"},
    {DataDirectory, "lichking.MPQ"},
    {LocaleDirectory, "locale-{locale}.MPQ"},
    {LocaleDirectory, "speech-{locale}.MPQ"},
    {LocaleDirectory, "expansion-locale-{locale}.MPQ"},
    {LocaleDirectory, "expansion-speech-{locale}.MPQ"},
    {LocaleDirectory, "lichking-locale-{locale}.MPQ"},
    {LocaleDirectory, "lichking-speech-{locale}.MPQ"},
};

// The locale archives of 4.x, which 5.x repeats before its own expansion's.
constexpr ChainEntry cata_locale_entries[] = {
    {LocaleDirectory, "locale-{locale}.MPQ"},
    {LocaleDirectory, "speech-{locale}.MPQ"},
    {LocaleDirectory, "expansion1-locale-{locale}.MPQ"},
    {LocaleDirectory, "expansion1-speech-{locale}.MPQ"},
    {LocaleDirectory, "expansion2-locale-{locale}.MPQ"},
    {LocaleDirectory, "expansion2-speech-{locale}.MPQ"},
    {LocaleDirectory, "expansion3-locale-{locale}.MPQ"},
    {LocaleDirectory, "expansion3-speech-{locale}.MPQ"},
};

// Both base-Win and base-Mac are listed because a row without a file on disk is simply skipped; if
// both exist, both join the chain.
constexpr ChainEntry cata_data_entries[] = {
    {DataDirectory, "base-Win.MPQ"},
    {DataDirectory, "base-Mac.MPQ"},
    {DataDirectory, "art.MPQ"},
    {DataDirectory, "sound.MPQ"},
    {DataDirectory, "world.MPQ"},
    {DataDirectory, "world2.MPQ"},
    {DataDirectory, "expansion1.MPQ"},
    {DataDirectory, "expansion2.MPQ"},
    {DataDirectory, "expansion3.MPQ"},
};

constexpr ChainEntry mop_data_entries[] = {
    {DataDirectory, "base-Win.MPQ"},
    {DataDirectory, "base-Mac.MPQ"},
    {DataDirectory, "art.MPQ"},
    {DataDirectory, "interface.MPQ"},
    {DataDirectory, "itemtexture.MPQ"},
    {DataDirectory, "misc.MPQ"},
    {DataDirectory, "model.MPQ"},
    {DataDirectory, "sound.MPQ"},
    {DataDirectory, "texture.MPQ"},
    {DataDirectory, "world.MPQ"},
    {DataDirectory, "world2.MPQ"},
    {DataDirectory, "expansion1.MPQ"},
    {DataDirectory, "expansion2.MPQ"},
    {DataDirectory, "expansion3.MPQ"},
    {DataDirectory, "expansion4.MPQ"},
};

constexpr ChainEntry mop_expansion_locale_entries[] = {
    {LocaleDirectory, "expansion4-locale-{locale}.MPQ"},
    {LocaleDirectory, "expansion4-speech-{locale}.MPQ"},
};

// One table made of consecutive runs of rows.
template <std::size_t... N>
constexpr std::array<ChainEntry, (N + ...)> join_rows(const ChainEntry (&... runs)[N]) {
  std::array<ChainEntry, (N + ...)> out{};
  // The comma fold runs left to right, so the runs keep their argument order and `at` is always
  // the first free row. For cata_entries it goes 0, 9, 17: nine data rows, then eight locale rows.
  std::size_t at = 0;
  ((std::copy(std::begin(runs), std::end(runs), out.begin() + at), at += N), ...);
  return out;
}

constexpr auto cata_entries = join_rows(cata_data_entries, cata_locale_entries);
constexpr auto mop_entries = join_rows(mop_data_entries, cata_locale_entries, mop_expansion_locale_entries);

// The spec keeps a pointer to the rows, not a copy, so a table passed here must outlive it; the
// namespace-scope tables do. N is deduced, which keeps the row count in step with the table.
template <std::size_t N>
constexpr MpqChainSpec make_spec(ClientVersion v, const ChainEntry (&rows)[N], PatchScheme scheme) {
  return MpqChainSpec{v, rows, N, scheme};
}

template <std::size_t N>
constexpr MpqChainSpec make_spec(ClientVersion v, const std::array<ChainEntry, N>& rows, PatchScheme scheme) {
  return MpqChainSpec{v, rows.data(), N, scheme};
}

constexpr std::array<MpqChainSpec, 5> chain_specs{{
    make_spec({1, 12, 1, 5875}, vanilla_entries, PatchScheme::PatchArchives),
    make_spec({2, 4, 3, 8606}, tbc_entries, PatchScheme::PatchArchives),
    make_spec({3, 3, 5, 12340}, wotlk_entries, PatchScheme::PatchArchives),
    make_spec({4, 3, 4, 15595}, cata_entries, PatchScheme::UpdateArchives),
    make_spec({5, 4, 8, 18414}, mop_entries, PatchScheme::UpdateArchives),
}};

// Folds A to Z only and ignores the C locale; bytes outside ASCII pass through unchanged.
constexpr char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c; }

// The length check also keeps b[i] in range in the loop below.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
  return true;
}

// Replaces every marker; the search resumes behind it in the pattern, so inserted text is never
// searched again. With "enUS", "speech-{locale}.MPQ" becomes "speech-enUS.MPQ".
std::string replace_locale(std::string_view pattern, std::string_view code) {
  std::string out;
  constexpr std::string_view marker = "{locale}";
  std::size_t pos = 0;
  for (;;) {
    const std::size_t hit = pattern.find(marker, pos);
    out.append(pattern.substr(pos, hit == std::string_view::npos ? std::string_view::npos : hit - pos));
    if (hit == std::string_view::npos) break;
    out.append(code);
    pos = hit + marker.size();
  }
  return out;
}

enum class EntryType { Regular, Directory, Other };

EntryType entry_type(const fsys::directory_entry& entry) {
  std::error_code ec;
  const fsys::file_status st = entry.status(ec);  // follows links
  if (ec) return EntryType::Other;
  if (fsys::is_regular_file(st)) return EntryType::Regular;
  if (fsys::is_directory(st)) return EntryType::Directory;
  return EntryType::Other;
}

// A directory that is missing or cannot be opened yields no entries and no error, so a client
// without a locale directory just adds nothing. Entries arrive in no particular order, which is
// why expand_chain sorts afterwards.
template <class F>
void for_each_entry(const fsys::path& dir, F&& f) {
  std::error_code ec;
  fsys::directory_iterator it(dir, ec);
  if (ec) return;
  for (; it != fsys::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    f(*it);
  }
}

}  // namespace

// Orders names without regard to ASCII case, a prefix before any longer name. The cast to signed
// char makes bytes from 0x80 up sort before ASCII on every platform, whatever the signedness of
// plain char.
bool iless(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<signed char>(lower_ascii(a[i]));
    const auto y = static_cast<signed char>(lower_ascii(b[i]));
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

// The result is a view into file_name, so that string must stay alive while the stem is used. A
// name of just ".mpq" gives an empty stem, not nullopt.
std::optional<std::string_view> strip_mpq_suffix(std::string_view file_name) {
  if (file_name.size() < 4) return std::nullopt;
  if (!iequals(file_name.substr(file_name.size() - 4), ".mpq")) return std::nullopt;
  return file_name.substr(0, file_name.size() - 4);
}

// An exact build wins; otherwise major, minor and patch decide, so 3.3.5 with an unlisted build
// still gets the wotlk rows. Null means no table fits. The pointer refers to the static table and
// is not to be freed.
const MpqChainSpec* find_chain_spec(const ClientVersion& version) {
  for (const auto& spec : chain_specs)
    if (spec.version.build == version.build) return &spec;
  for (const auto& spec : chain_specs)
    if (spec.version.major == version.major && spec.version.minor == version.minor &&
        spec.version.patch == version.patch)
      return &spec;
  return nullptr;
}

void scan_patch_archives(std::vector<std::pair<std::string, ChainMember>>& out, const fsys::path& dir,
                         std::string_view name) {
  for_each_entry(dir, [&](const fsys::directory_entry& entry) {
    const std::string file_name = entry.path().filename().string();
    const auto stem = strip_mpq_suffix(file_name);
    if (!stem) return;
    const bool plain = iequals(*stem, name);
    // Accepts one arbitrary character after the dash: for "patch", "patch-3" and "patch-A" match,
    // while "patch-10" and "patch-enUS" are too long. The size test comes first so that the index
    // is in range.
    const bool numbered =
        stem->size() == name.size() + 2 && (*stem)[name.size()] == '-' && iequals(stem->substr(0, name.size()), name);
    if (!plain && !numbered) return;
    const EntryType type = entry_type(entry);
    if (type == EntryType::Other) return;
    ChainMember member;
    member.path = entry.path();
    member.loose_directory = type == EntryType::Directory;
    out.emplace_back(std::string(*stem), std::move(member));
  });
}

// Collects files such as wow-update-base-15211.MPQ, keyed by the number after the last dash.
// `name` is not compared with the file name; it is only stored in the member.
void scan_update_archives(std::vector<std::pair<u32, ChainMember>>& out, const fsys::path& dir,
                          std::string_view name) {
  constexpr std::string_view prefix = "wow-update-";
  for_each_entry(dir, [&](const fsys::directory_entry& entry) {
    const std::string file_name = entry.path().filename().string();
    const auto stem = strip_mpq_suffix(file_name);
    if (!stem || stem->size() <= 11) return;
    if (!iequals(stem->substr(0, prefix.size()), prefix)) return;
    const std::string_view digits = stem->substr(stem->rfind('-') + 1);
    if (digits.empty()) return;
    u64 build = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return;
      // Checking after each digit keeps build within 32 bits before the next multiplication, so
      // the u64 cannot wrap however long the digit string is.
      build = build * 10 + static_cast<u64>(c - '0');
      // A build that does not fit 32 bits names no real client: skip it.
      if (build > 0xFFFFFFFFu) return;
    }
    // Unlike patch archives, a directory is not accepted here.
    if (entry_type(entry) != EntryType::Regular) return;
    ChainMember member;
    member.path = entry.path();
    member.attach_as_patch = true;
    member.name = std::string(name);
    out.emplace_back(static_cast<u32>(build), std::move(member));
  });
}

// Missing archives are no error: they are left out, and the list may come back empty.
Expected<std::vector<ChainMember>> expand_chain(const MpqChainSpec& spec, const fsys::path& data_dir,
                                                Locale locale) {
  const std::string code(locale_code(locale));
  const fsys::path locale_dir = data_dir / code;
  std::vector<ChainMember> members;

  for (std::size_t i = 0; i < spec.entry_count; ++i) {
    const ChainEntry& row = spec.entries[i];
    fsys::path candidate;
    if (row.location == DataDirectory) {
      candidate = data_dir / std::string(row.pattern);
    } else if (row.location == LocaleDirectory) {
      candidate = locale_dir / replace_locale(row.pattern, code);
    } else {
      continue;
    }
    std::error_code ec;
    const fsys::file_status st = fsys::status(candidate, ec);
    if (ec) continue;
    ChainMember member;
    member.path = candidate;
    if (fsys::is_regular_file(st)) {
      members.push_back(std::move(member));
    } else if (fsys::is_directory(st)) {
      member.loose_directory = true;
      members.push_back(std::move(member));
    }
  }

  if (spec.patch_scheme == PatchScheme::PatchArchives) {
    std::vector<std::pair<std::string, ChainMember>> patches;
    scan_patch_archives(patches, data_dir, "patch");
    scan_patch_archives(patches, locale_dir, format("patch-{}", code));
    // Both directories' patches are sorted as one list: patch, patch-2, patch-3, patch-enUS,
    // patch-enUS-2. A digit sorts before a letter, so numbered general patches precede the
    // locale's own.
    std::stable_sort(patches.begin(), patches.end(),
                     [](const auto& a, const auto& b) { return iless(a.first, b.first); });
    for (auto& [stem, member] : patches) members.push_back(std::move(member));
  } else if (spec.patch_scheme == PatchScheme::UpdateArchives) {
    std::vector<std::pair<u32, ChainMember>> updates;
    scan_update_archives(updates, data_dir, "base");
    scan_update_archives(updates, locale_dir, code);
    // Builds compare as numbers, so 9999 precedes 15211. Both directories can hold the same build;
    // the stable sort then keeps the data directory's archive first, because it was scanned first.
    std::stable_sort(updates.begin(), updates.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [build, member] : updates) members.push_back(std::move(member));
  }
  return members;
}

}  // namespace ostrel::fs::detail
