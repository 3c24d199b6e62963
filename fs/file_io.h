#pragma once
// Disk helpers shared by the overlay, the listfile and the loose-file members.
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/error.h"

namespace ostrel::fs::detail {

// Depth-first walk below root, a subdirectory's contents right after its own
// entry. Directory links are not descended into; a directory that cannot be
// listed is passed to on_unreadable and the walk goes on with the rest.
// on_file receives every entry that is a regular file, following links.
void walk_regular_files(const std::filesystem::path& root,
                        const std::function<void(const std::filesystem::path&)>& on_file,
                        const std::function<void(const std::filesystem::path&, std::error_code)>& on_unreadable = {});

// Refuses client paths that must never name a file to write or a listfile
// line: NUL, CR or LF, an absolute path, a ".." component. `raw` is the text as
// given; `key` its normalized form.
Expected<void> check_client_path(std::string_view raw, std::string_view key);

enum class WholeReadStage { Open, Size, Read };

struct WholeReadFailure {
  WholeReadStage stage;
  std::error_code error;
};

// The whole content of a regular file, sized once from the open file. Anything
// else at the path (a directory, a pipe) fails to open instead of being read.
std::expected<std::vector<std::byte>, WholeReadFailure> read_regular_file(const std::filesystem::path& file);

enum class AtomicWriteStage { Open, Write };

struct AtomicWriteFailure {
  AtomicWriteStage stage;
  std::error_code error;
};

// Writes content to a temporary file beside target and renames it over the
// target, so that a failure leaves the old file whole.
std::expected<void, AtomicWriteFailure> write_file_replacing(const std::filesystem::path& target,
                                                             std::span<const std::byte> content);

}  // namespace ostrel::fs::detail
