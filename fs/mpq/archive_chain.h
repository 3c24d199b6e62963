/*
 * Turns a client version into the list of archives to open. find_chain_spec gives the table of
 * file patterns for a version, and expand_chain applies it to a data directory and a locale to
 * produce ChainMember records. MpqStorage opens those in the order given and searches them from
 * last to first, so a later member overrides an earlier one.
 */
#pragma once
// Which MPQ archives make up each pre-CASC client, in priority order.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/types.h"

namespace ostrel::fs::detail {

enum class ArchiveLocation : u32 { DataDirectory = 0, LocaleDirectory = 1 };
enum class PatchScheme : u32 { PatchArchives = 1, UpdateArchives = 2 };

struct ChainEntry {
  ArchiveLocation location;
  std::string_view pattern;
};

struct MpqChainSpec {
  ClientVersion version;
  // Not owned: the rows must outlive every use of the spec.
  const ChainEntry* entries;
  std::size_t entry_count;
  PatchScheme patch_scheme;
};

struct ChainMember {
  std::filesystem::path path;
  bool loose_directory = false;
  bool attach_as_patch = false;
  std::string name;
};

// Null means that no chain is known for the version; open_chain reports that as StorageOpenFailed.
const MpqChainSpec* find_chain_spec(const ClientVersion& version);
Expected<std::vector<ChainMember>> expand_chain(const MpqChainSpec& spec, const std::filesystem::path& data_dir,
                                                Locale locale);

bool iless(std::string_view a, std::string_view b);
std::optional<std::string_view> strip_mpq_suffix(std::string_view file_name);
void scan_patch_archives(std::vector<std::pair<std::string, ChainMember>>& out, const std::filesystem::path& dir,
                         std::string_view name);
void scan_update_archives(std::vector<std::pair<u32, ChainMember>>& out, const std::filesystem::path& dir,
                          std::string_view name);

}  // namespace ostrel::fs::detail
