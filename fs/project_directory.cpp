#include "fs/project_directory.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <mutex>
#include <string_view>
#include <utility>

#include "core/format.h"
#include "fs/file_io.h"
#include "fs/lock_pair.h"

namespace ostrel::fs {

namespace fsys = std::filesystem;

namespace {

// Whether `inner`, resolved, lies at or below the resolved `root`.
bool lies_under(const fsys::path& inner, const fsys::path& root) {
  std::error_code ec;
  const fsys::path real_root = fsys::canonical(root, ec);
  if (ec) return false;
  const fsys::path real_inner = fsys::weakly_canonical(inner, ec);
  if (ec) return false;
  auto r = real_root.begin();
  auto i = real_inner.begin();
  for (; r != real_root.end(); ++r, ++i) {
    if (i == real_inner.end() || *r != *i) return false;
  }
  return true;
}

// Of two spellings on disk (relative to root, "/" separators) of one key, the
// one that the index serves and that every save of the key writes: the
// spelling this system writes itself (all lower case), else the byte-wise
// smaller. The rule is fixed, so that whatever order a directory lists its
// entries in, every open serves the file that the last save wrote.
bool preferred(std::string_view candidate, std::string_view held, std::string_view key) {
  const std::string own = to_native_relative(key);
  if (held == own) return false;
  return candidate == own || candidate < held;
}

}  // namespace

void ProjectDirectory::_take_from(ProjectDirectory& other) {
  root = std::exchange(other.root, {});
  index = std::exchange(other.index, {});
  directories = std::exchange(other.directories, {});
}

ProjectDirectory::ProjectDirectory(ProjectDirectory&& other) {
  std::unique_lock guard(other.lock);
  _take_from(other);
}

ProjectDirectory& ProjectDirectory::operator=(ProjectDirectory&& other) {
  if (this != &other) detail::with_both_locked(lock, other.lock, [&] { _take_from(other); });
  return *this;
}

Expected<ProjectDirectory> ProjectDirectory::open(fsys::path given) {
  std::error_code ec;
  fsys::create_directories(given, ec);
  std::error_code type_ec;
  if (ec || !fsys::is_directory(given, type_ec)) {
    if (!ec) ec = std::make_error_code(std::errc::not_a_directory);
    return std::unexpected(
        detail::os_error(ErrorCode::IoError, format("cannot create project directory '{}'", given.string()), ec));
  }
  fsys::path absolute = fsys::absolute(given, ec);
  if (ec)
    return std::unexpected(
        detail::os_error(ErrorCode::IoError, format("cannot resolve project directory '{}'", given.string()), ec));
  ProjectDirectory out;
  out.root = std::move(absolute);
  out.index_tree_locked();
  return out;
}

void ProjectDirectory::index_tree_locked() {
  index.clear();
  directories.clear();
  fsys::path last_parent;
  // Each entry is keyed by its own place in the tree: a link counts where it
  // lies, not where it points.
  detail::walk_regular_files(root, [&](const fsys::path& entry) {
    const fsys::path rel = entry.lexically_relative(root);
    if (rel.empty()) return;
    const std::string spelt = rel.generic_string();
    std::string key = normalize_path(spelt);
    if (key.empty()) return;
    // The files of one directory come one after another.
    if (rel.parent_path() != last_parent) {
      last_parent = rel.parent_path();
      _note_directories_locked(rel);
    }
    auto [it, inserted] = index.try_emplace(std::move(key), entry);
    if (!inserted && preferred(spelt, it->second.lexically_relative(root).generic_string(), it->first))
      it->second = entry;
  });
}

void ProjectDirectory::_note_directories_locked(const fsys::path& rel) {
  if (rel.empty()) return;
  std::string spelt;
  for (auto part = rel.begin(), last = std::prev(rel.end()); part != last; ++part) {
    if (!spelt.empty()) spelt += '/';
    spelt += part->string();
    auto [it, inserted] = directories.try_emplace(normalize_path(spelt), spelt);
    if (!inserted && preferred(spelt, it->second, it->first)) it->second = spelt;
  }
}

fsys::path ProjectDirectory::_target_locked(const std::string& key) const {
  // A key the tree holds is written where it is read from, whatever its
  // spelling there, so that no second spelling appears beside it.
  if (auto it = index.find(key); it != index.end()) return it->second;
  // A new file goes into the directories that hold files already under the
  // key's spelling of them; what is missing gets this system's lower case.
  const std::string_view k(key);
  for (std::size_t cut = k.rfind('\\'); cut != std::string_view::npos && cut > 0; cut = k.rfind('\\', cut - 1)) {
    if (auto d = directories.find(std::string(k.substr(0, cut))); d != directories.end())
      return root / d->second / to_native_relative(k.substr(cut + 1));
  }
  return root / to_native_relative(key);
}

void ProjectDirectory::rescan() {
  std::unique_lock guard(lock);
  index_tree_locked();
}

std::optional<fsys::path> ProjectDirectory::resolve(std::string_view path) const {
  const std::string key = normalize_path(path);
  std::shared_lock guard(lock);
  auto it = index.find(key);
  if (it == index.end()) return std::nullopt;
  return it->second;
}

bool ProjectDirectory::exists(std::string_view path) const { return resolve(path).has_value(); }

std::size_t ProjectDirectory::size() const {
  std::shared_lock guard(lock);
  return index.size();
}

Expected<std::vector<std::byte>> ProjectDirectory::read(std::string_view path) const {
  auto file = resolve(path);
  if (!file)
    return fail(ErrorCode::FileNotFound, format("'{}' is not in the project directory", normalize_path(path)));
  auto bytes = detail::read_regular_file(*file);
  if (!bytes) {
    const bool opening = bytes.error().stage == detail::WholeReadStage::Open;
    return std::unexpected(detail::os_error(
        ErrorCode::IoError, format("{} '{}'", opening ? "cannot open" : "I/O error reading", file->string()),
        bytes.error().error));
  }
  return std::move(*bytes);
}

Expected<StagedFile> ProjectDirectory::stage(std::string_view path, std::span<const std::byte> content) {
  const std::string key = normalize_path(path);
  if (key.empty()) return fail(ErrorCode::InvalidPath, "cannot write an empty path");
  if (auto valid = detail::check_client_path(path, key); !valid) return std::unexpected(std::move(valid.error()));
  fsys::path file;
  {
    std::shared_lock guard(lock);
    file = _target_locked(key);
  }
  // Files of that form are never read back (an interrupted write leaves one).
  if (detail::is_temporary_name(file.filename().native()))
    return fail(ErrorCode::InvalidPath,
                format("'{}' has the name form of the temporary files of writes and cannot be written", key));
  const fsys::path parent = file.parent_path();

  // The resolved parent must stay under the resolved root, before and after
  // the directories are made, so no link inside the tree leads a write out.
  auto escape = [&] {
    return fail(ErrorCode::InvalidPath,
                format("'{}' would be written outside the project directory '{}'", key, root.string()));
  };
  if (!lies_under(parent, root)) return escape();
  // What killed saves left cannot stop this one: where there is no room,
  // what nothing needs goes, and the step is taken once more.
  std::vector<fsys::path> gained;
  std::error_code ec = detail::make_directories(parent, gained);
  if (ec && detail::is_out_of_room(ec.value())) {
    _make_room();
    ec = detail::make_directories(parent, gained);
  }
  if (ec)
    return std::unexpected(
        detail::os_error(ErrorCode::IoError, format("cannot create directories for '{}'", file.string()), ec));
  if (!lies_under(parent, root)) return escape();

  auto temp = detail::write_temporary(file, content);
  // Written once more for room only where the first try left nothing.
  if (!temp && detail::is_out_of_room(temp.error().error.value()) && temp.error().leftover.empty()) {
    _make_room();
    temp = detail::write_temporary(file, content);
  }
  if (!temp) {
    const bool opening = temp.error().stage == detail::AtomicWriteStage::Open;
    Error error = detail::os_error(
        ErrorCode::IoError, format("{} '{}'", opening ? "cannot write" : "I/O error writing", file.string()),
        temp.error().error);
    if (!temp.error().leftover.empty()) error.message += "; " + temp.error().leftover;
    return std::unexpected(std::move(error));
  }
  return StagedFile{key, file, std::move(*temp), std::move(gained)};
}

void ProjectDirectory::_make_room() const {
  if (auto held = detail::DirectoryLock::take(root)) detail::remove_spare_leftovers_under(root);
}

Expected<void> ProjectDirectory::commit(std::vector<StagedFile>& files) {
  std::vector<StagedFile> taken = std::exchange(files, {});
  if (taken.empty()) return {};
  std::vector<detail::Replacement> moves;
  moves.reserve(taken.size());
  std::vector<fsys::path> gained;
  for (auto& f : taken) {
    moves.push_back({std::move(f.temporary), f.target});
    gained.insert(gained.end(), f.gained.begin(), f.gained.end());
  }
  // Commits into one project directory never interleave, in one process or
  // in several: each holds the directory's lock for its renames.
  auto held = detail::DirectoryLock::take(root);
  if (!held) {
    const int e = held.error();
    Error error = detail::os_error(
        ErrorCode::IoError,
        e == EWOULDBLOCK ? format("cannot save into the project directory '{}': another save into it has held its "
                                  "lock for over {} ms",
                                  root.string(), detail::commit_lock_wait().count())
                         : format("cannot lock the project directory '{}'", root.string()),
        e);
    for (auto& move : moves)
      if (std::string left = move.temporary.discard(); !left.empty()) error.message += "; " + left;
    return std::unexpected(std::move(error));
  }
  // What killed saves of these files left goes, where nothing is lost by it,
  // before any is replaced: a second name of what a target holds now is
  // spare only until the target changes.
  std::vector<fsys::path> targets;
  targets.reserve(taken.size());
  for (const auto& f : taken) targets.push_back(f.target);
  detail::remove_leftovers_of(targets);
  auto replaced = detail::replace_files(moves, gained, [&] { detail::remove_spare_leftovers_under(root); });
  if (!replaced && !replaced.error().in_place())
    return std::unexpected(detail::replace_error(
        ErrorCode::IoError, format("cannot write '{}'", taken[replaced.error().index].target.string()),
        replaced.error()));
  // In place, if not yet flushed to disk: the index follows the disk.
  {
    std::unique_lock guard(lock);
    for (auto& f : taken) {
      _note_directories_locked(f.target.lexically_relative(root));
      index.insert_or_assign(std::move(f.key), std::move(f.target));
    }
  }
  if (!replaced) return std::unexpected(detail::replace_error(ErrorCode::IoError, {}, replaced.error()));
  return {};
}

std::vector<std::string> ProjectDirectory::discard(std::vector<StagedFile>& files) noexcept {
  std::vector<std::string> leftovers;
  for (auto& f : files)
    if (std::string left = f.temporary.discard(); !left.empty()) leftovers.push_back(std::move(left));
  files.clear();
  return leftovers;
}

Expected<void> ProjectDirectory::write(std::string_view path, std::span<const std::byte> content) {
  auto staged = stage(path, content);
  if (!staged) return std::unexpected(std::move(staged.error()));
  std::vector<StagedFile> one;
  one.push_back(std::move(*staged));
  return commit(one);
}

}  // namespace ostrel::fs
