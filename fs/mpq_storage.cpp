/*
 * Presents a client's archives and loose directories as one layered file tree addressed by path.
 * Opening expands the version's chain table and opens its members in order, attaching update
 * archives to base archives already in the chain. Lookups walk the chain backwards and stop at the
 * first member that holds the name. Each StormLib archive has a mutex that is held during lookups,
 * reads and listings. The chain itself has no lock, so closing or moving a storage must not
 * overlap with its use by another thread.
 */
#include "fs/mpq_storage.h"

#include <StormLib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <system_error>

#include "core/format.h"
#include "fs/file_io.h"
#include "fs/mpq/archive_chain.h"

namespace ostrel::fs {

namespace fsys = std::filesystem;

namespace {

// Without the header search an archive must begin with its MPQ header. The listfile is not loaded
// at open either, which is why enumerate_paths adds it itself.
constexpr DWORD open_flags = STREAM_FLAG_READ_ONLY | MPQ_OPEN_NO_LISTFILE | MPQ_OPEN_NO_ATTRIBUTES |
                             MPQ_OPEN_NO_HEADER_SEARCH;  // 0x70100
static_assert(open_flags == 0x70100);

constexpr DWORD storm_file_not_found = 2;
// 64 MiB: the largest single SFileReadFile request, and the most that a size claim alone can make
// a read allocate before content arrives.
constexpr std::size_t read_step = std::size_t{64} << 20;

// StormLib 9.22 reports its last error through GetLastError (later releases
// name it SErrGetLastError).
DWORD storm_last_error() { return GetLastError(); }

Error not_open_error() { return make_error(ErrorCode::StorageNotOpen, "MPQ storage is not open"); }

// StormLib's name for a file whose real name it does not know: "file" and
// eight digits, then an extension.
bool is_placeholder_name(std::string_view name) {
  // Thirteen is four letters, eight digits and the dot, so name[12] is in range below.
  // "file00000012.xxx" matches, while "file1234.txt" has only twelve characters and is kept as a
  // real name.
  if (name.size() < 13 || name.substr(0, 4) != "file") return false;
  for (std::size_t i = 4; i < 12; ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return name[12] == '.';
}

bool is_internal_name(std::string_view name) {
  return name == "(listfile)" || name == "(attributes)" || name == "(signature)" || name == "(patch_metadata)";
}

std::string chain_version_text(const ClientVersion& v) { return format("{}.{}.{}", v.major, v.minor, v.patch); }

// StormLib closes descriptor 0 when its own open of an archive path fails,
// which takes stdin, or the file of an archive opened later, from under the
// process. So every path is opened here first, and one that cannot be is
// reported without StormLib seeing it. The errno value of the failed open,
// or 0.
int open_error(const fsys::path& archive) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the type check below then
  // refuses it with EINVAL.
  const int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno;
  struct stat st {};
  // Settled before ::close, which may overwrite errno.
  const int error = ::fstat(fd, &st) != 0 ? errno : (S_ISREG(st.st_mode) ? 0 : (S_ISDIR(st.st_mode) ? EISDIR : EINVAL));
  ::close(fd);
  return error;
}

}  // namespace

// The source is left with an empty chain, so its destructor closes none of the handles that now
// belong here, and reads from it report that the storage is not open.
MpqStorage::MpqStorage(MpqStorage&& other) noexcept
    : options(std::move(other.options)), chain(std::exchange(other.chain, {})) {}

MpqStorage& MpqStorage::operator=(MpqStorage&& other) noexcept {
  if (this != &other) {
    // OpenedArchive does not close its handle when destroyed, so the handles held so far must be
    // closed before the chain is replaced. The self-assignment test above keeps this from emptying
    // the very chain being moved.
    close();
    options = std::move(other.options);
    chain = std::exchange(other.chain, {});
  }
  return *this;
}

MpqStorage::~MpqStorage() { close(); }

Expected<MpqStorage> MpqStorage::open(Options o) {
  // Loose-file paths are kept, so they must not depend on the working directory.
  std::error_code ec;
  if (auto absolute = fsys::absolute(o.data_dir, ec); !ec) o.data_dir = std::move(absolute);
  MpqStorage storage(std::move(o));
  // On failure the local storage is destroyed here, which closes whatever was already opened.
  if (auto opened = storage.open_chain(); !opened) return std::unexpected(std::move(opened.error()));
  return storage;
}

// Fills the chain in the order expand_chain returns. An update archive is attached only to members
// already pushed, so base archives must come before the updates meant for them. A failure while
// archives are being opened closes the earlier ones, so no half-built chain remains.
Expected<void> MpqStorage::open_chain() {
  const ClientVersion& v = options.version;
  const detail::MpqChainSpec* spec = detail::find_chain_spec(v);
  if (!spec)
    return fail(ErrorCode::StorageOpenFailed,
                format("no MPQ chain table for client {}.{}.{} (build {})", v.major, v.minor, v.patch, v.build));

  const std::string code(locale_code(options.locale));
  // From major version 2 on, the locale's own directory must exist; a 1.x client skips this check.
  // A directory that cannot be examined counts as absent.
  if (v.major > 1) {
    std::error_code ec;
    if (!fsys::is_directory(options.data_dir / code, ec))
      return fail(ErrorCode::StorageOpenFailed,
                  format("locale directory '{}' not found under '{}'", code, options.data_dir.string()));
  }

  auto members = detail::expand_chain(*spec, options.data_dir, options.locale);
  if (!members) return std::unexpected(std::move(members.error()));
  if (members->empty())
    return fail(ErrorCode::StorageOpenFailed, format("no archives of the {} chain exist under '{}'",
                                                     chain_version_text(v), options.data_dir.string()));
  // Update archives only patch base archives; alone they are no client.
  if (std::all_of(members->begin(), members->end(), [](const auto& m) { return m.attach_as_patch; })) {
    std::string expected;
    for (std::size_t i = 0; i < spec->entry_count; ++i) {
      const auto& row = spec->entries[i];
      std::string name(row.pattern);
      // The placeholder is 8 characters long. With code "enUS", a pattern such as
      // "locale-{locale}.MPQ" becomes "locale-enUS.MPQ", and a row of the locale directory is then
      // shown as "enUS/locale-enUS.MPQ".
      if (auto at = name.find("{locale}"); at != std::string::npos) name.replace(at, 8, code);
      if (row.location == detail::ArchiveLocation::LocaleDirectory) name = code + "/" + name;
      if (!expected.empty()) expected += ", ";
      expected += name;
    }
    return fail(ErrorCode::StorageOpenFailed,
                format("only update archives of the {} chain exist under '{}'; none of its base archives ({}) "
                       "was found",
                       chain_version_text(v), options.data_dir.string(), expected));
  }

  for (auto& member : *members) {
    if (member.attach_as_patch) {
      for (auto& archive : chain) {
        // An update applies only to archives in its own directory, so one from the locale
        // directory leaves those of the data directory alone. Loose directories have no handle to
        // attach to.
        if (archive.loose_directory || archive.path.parent_path() != member.path.parent_path()) continue;
        if (const int error = open_error(member.path); error != 0) {
          const std::string update = member.path.string();
          close();
          return std::unexpected(detail::os_error(ErrorCode::ArchiveOpenFailed,
                                                  format("cannot open update archive '{}'", update), error));
        }
        if (!SFileOpenPatchArchive(archive.handle, member.path.c_str(), nullptr, 0)) {
          // The error code is taken before close() makes further StormLib calls that could change
          // it. The path of the target is copied because archive refers into the chain that
          // close() clears.
          const DWORD code_now = storm_last_error();
          const std::string update = member.path.string();
          const std::string target = archive.path.string();
          close();
          return fail(ErrorCode::ArchiveOpenFailed,
                      format("SFileOpenPatchArchive failed attaching '{}' to '{}'", update, target), code_now);
        }
        archive.patched = true;
      }
      // An update archive does not become a chain member; its content is reached through the
      // archives it was attached to.
      continue;
    }
    OpenedArchive opened;
    opened.path = member.path;
    if (member.loose_directory) {
      opened.loose_directory = true;
      const fsys::path base = member.path;
      detail::walk_regular_files(base, [&](const fsys::path& file) {
        // The map is a snapshot keyed by normalized relative path. Where two spellings on disk
        // give the same key, the first one walked stays.
        std::string key = normalize_path(file.lexically_relative(base).generic_string());
        if (!key.empty()) opened.files.try_emplace(std::move(key), file);
      });
      chain.push_back(std::move(opened));
      continue;
    }
    if (const int error = open_error(member.path); error != 0) {
      const std::string path = member.path.string();
      close();
      return std::unexpected(
          detail::os_error(ErrorCode::ArchiveOpenFailed, format("cannot open archive '{}'", path), error));
    }
    HANDLE handle = nullptr;
    if (!SFileOpenArchive(member.path.c_str(), 0, open_flags, &handle)) {
      const DWORD code_now = storm_last_error();
      const std::string path = member.path.string();
      close();
      return fail(ErrorCode::ArchiveOpenFailed, format("SFileOpenArchive failed for '{}'", path), code_now);
    }
    opened.handle = handle;
    // Held by pointer because a mutex cannot be moved, while chain members are. Loose directories
    // have none, so loose_directory must be tested before locking.
    opened.mutex = std::make_unique<std::mutex>();
    chain.push_back(std::move(opened));
  }
  return {};
}

Expected<std::vector<std::byte>> MpqStorage::read_file(const FileKey& key) {
  VectorSink out;
  if (auto r = read_file_into(key, out.sink()); !r) return std::unexpected(std::move(r.error()));
  return std::move(out.bytes);
}

Expected<void> MpqStorage::read_file_into(const FileKey& key, const ByteSink& sink) {
  if (chain.empty()) return std::unexpected(not_open_error());
  if (!key.path)
    return fail(ErrorCode::FdidNotResolvable,
                "MPQ storage is path-addressed; resolve the FileDataID to a path through a listfile first");
  // A key's path can be assigned in any spelling; loose-file lookups need the key form.
  const bool as_is = is_normalized_path(*key.path);
  const std::string renormalized = as_is ? std::string() : normalize_path(*key.path);
  const std::string& name = as_is ? *key.path : renormalized;

  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    OpenedArchive& member = *it;
    if (member.loose_directory) {
      auto found = member.files.find(name);
      if (found == member.files.end()) continue;
      const fsys::path& file = found->second;
      auto bytes = detail::read_regular_file(file);
      // A loose file that is listed but cannot be read ends the search with an error, instead of
      // silently serving an older copy from further down the chain. This includes a file deleted
      // since the storage was opened.
      if (!bytes) {
        const std::string_view step = bytes.error().stage == detail::WholeReadStage::Open   ? "open"
                                      : bytes.error().stage == detail::WholeReadStage::Size ? "size"
                                                                                            : "read";
        return std::unexpected(detail::os_error(
            ErrorCode::BackendError, format("failed to {} loose file '{}'", step, file.string()), bytes.error().error));
      }
      return deliver(sink, std::move(*bytes), name);
    }

    // Held until this member is done with, including the calls into the sink. A sink must
    // therefore not read from the same archive again, since the mutex is not recursive.
    std::lock_guard guard(*member.mutex);
    HANDLE file = nullptr;
    // Opening answers whether the archive holds the file in the same lookup,
    // with "file not found"; an archive without patches that fails otherwise
    // is asked whether it holds the file at all, as a lookup before opening
    // would have.
    if (!SFileOpenFileEx(member.handle, name.c_str(), SFILE_OPEN_FROM_MPQ, &file)) {
      const DWORD code_now = storm_last_error();
      if (code_now == storm_file_not_found) continue;
      if (!member.patched && !SFileHasFile(member.handle, name.c_str())) continue;
      return fail(ErrorCode::BackendError,
                  format("SFileOpenFileEx failed for '{}' in '{}'", name, member.path.string()), code_now);
    }
    DWORD high = 0;
    const DWORD low = SFileGetFileSize(file, &high);
    if (low == SFILE_INVALID_SIZE) {
      // Fetched before SFileCloseFile, which could replace the last error.
      const DWORD code_now = storm_last_error();
      SFileCloseFile(file);
      return fail(ErrorCode::BackendError, format("SFileGetFileSize failed for '{}'", name), code_now);
    }
    // An archived file's size is a 32-bit field; a larger claim cannot be
    // read in one request and is refused rather than cut.
    if (high != 0) {
      SFileCloseFile(file);
      // A high word of 1 with a low word of 0, for instance, is reported as 4294967296 bytes.
      const u64 size = (u64{high} << 32) | low;
      return fail(ErrorCode::BackendError,
                  format("'{}' claims {} bytes; archived files of 4 GiB or more cannot be read", name, size));
    }
    // Reads exactly n bytes or fails. Callers pass at most read_step, so n fits a DWORD. The
    // offset serves only the message: at 67108864 with 10 bytes got, it says 67108874. The file is
    // left open for the single close below.
    auto read = [&](std::byte* to, std::size_t at, std::size_t n) -> Expected<void> {
      DWORD got = 0;
      if (!SFileReadFile(file, to, static_cast<DWORD>(n), &got, nullptr)) {
        const DWORD code_now = storm_last_error();
        return fail(ErrorCode::BackendError, format("SFileReadFile failed for '{}'", name), code_now);
      }
      if (got != n)
        return fail(ErrorCode::BackendError,
                    format("SFileReadFile failed for '{}': read {} of {} bytes", name, at + got, low));
      return {};
    };
    // Starts out as success, which lets the loop below begin. Failures are stored here instead of
    // returned at once, so that the file handle is closed on every outcome.
    Expected<void> done_reading;
    if (low <= read_step) {
      // Straight into the sink's memory, which the size claim may size: it is
      // at most one read step.
      std::byte* to = sink.reserve(sink.context, low);
      // Null is a refusal only when bytes are needed; for an empty file it is accepted and nothing
      // is read.
      if (!to && low != 0)
        done_reading = std::unexpected(sink_refused(low, name));
      else if (low != 0)
        done_reading = read(to, 0, low);
    } else {
      // The size comes from the archive's tables; the buffer grows only as
      // content actually arrives, so a false claim cannot force a huge allocation.
      std::vector<std::byte> bytes;
      std::size_t done = 0;
      // A 150 MiB file is read in steps of 64, 64 and 22 MiB. The first failed step ends the loop,
      // and the sink receives content only once all of it has been read.
      while (done < low && done_reading) {
        const std::size_t step = std::min<std::size_t>(low - done, read_step);
        bytes.resize(done + step);
        done_reading = read(bytes.data() + done, done, step);
        done += step;
      }
      if (done_reading) done_reading = deliver(sink, std::move(bytes), name);
    }
    SFileCloseFile(file);
    return done_reading;
  }
  return fail(ErrorCode::FileNotFound, format("'{}' was not found in the MPQ chain", name));
}

bool MpqStorage::exists(const FileKey& key) {
  if (chain.empty() || !key.path) return false;
  const std::string name = normalize_path(*key.path);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    OpenedArchive& member = *it;
    if (member.loose_directory) {
      if (member.files.contains(name)) return true;
      continue;
    }
    std::lock_guard guard(*member.mutex);
    // A patched archive is asked by opening the file, the same call a read makes. Any failure to
    // open counts as absent here and the search goes on, whereas read_file_into reports errors
    // other than "file not found".
    if (member.patched) {
      HANDLE file = nullptr;
      if (SFileOpenFileEx(member.handle, name.c_str(), SFILE_OPEN_FROM_MPQ, &file)) {
        SFileCloseFile(file);
        return true;
      }
    } else if (SFileHasFile(member.handle, name.c_str())) {
      return true;
    }
  }
  return false;
}

Expected<std::vector<std::string>> MpqStorage::enumerate_paths() {
  if (chain.empty()) return std::unexpected(not_open_error());
  // The set merges all members, so a path held by several of them is returned once, and the result
  // is sorted.
  std::set<std::string> names;
  for (auto& member : chain) {
    if (member.loose_directory) {
      for (const auto& [key, path] : member.files) names.insert(key);
      continue;
    }
    std::lock_guard guard(*member.mutex);
    // Null selects the archive's own internal listfile. The result is not checked: without a
    // listfile the search still runs, and files of unknown name come back as placeholders, which
    // are filtered out below.
    SFileAddListFile(member.handle, nullptr);
    SFILE_FIND_DATA record;
    std::memset(&record, 0, sizeof(record));
    HANDLE search = SFileFindFirstFile(member.handle, "*", &record, nullptr);
    // An archive whose search yields nothing is passed over, not treated as an error.
    if (!search) continue;
    do {
      const std::size_t len = strnlen(record.cFileName, sizeof(record.cFileName));
      std::string name = normalize_path(std::string_view(record.cFileName, len));
      if (!name.empty() && !is_internal_name(name) && !is_placeholder_name(name)) names.insert(std::move(name));
    } while (SFileFindNextFile(search, &record));
    SFileFindClose(search);
  }
  return std::vector<std::string>(names.begin(), names.end());
}

void MpqStorage::close() {
  // Loose directories have a null handle. Clearing the chain afterwards makes a second call, or
  // the destructor after an explicit close, do nothing. It also destroys the mutexes, so no read
  // may still be running.
  for (auto& member : chain)
    if (member.handle) SFileCloseArchive(member.handle);
  chain.clear();
}

}  // namespace ostrel::fs
