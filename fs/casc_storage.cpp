#include "fs/casc_storage.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <new>
#include <system_error>

#include "core/format.h"
#include "fs/casc/storage.h"
#include "fs/file_io.h"

namespace ostrel::fs {

namespace {

Error not_open_error() { return make_error(ErrorCode::StorageNotOpen, "CASC storage is not open"); }

// Null when the storage does not open; last_error then holds the reader's
// code, and found whether it got as far as the build configuration.
std::unique_ptr<casc::Storage> try_open(const std::filesystem::path& dir, const CascStorage::Options& o, u32 mask,
                                        u32& last_error, bool& found) {
  // Reset on each call, since open_storage passes the same variable for every directory and the
  // reader sets it only once a build configuration is read. A value left from an earlier directory
  // would make a missing storage look damaged.
  found = false;
  auto opened = casc::Storage::open({dir, o.product, mask}, &found);
  if (!opened) {
    last_error = opened.error();
    return nullptr;
  }
  return std::move(*opened);
}

// The private directory of the current user that holds every shim: created
// with mode 0700, and used only when it is a directory of this user that
// nobody else can enter (reached, if through a link, by a link of this user).
Expected<std::filesystem::path> private_shim_root() {
  std::error_code ec;
  auto tmp = std::filesystem::temp_directory_path(ec);
  // The effective user id in the name gives each user a directory of their own under a shared
  // temporary directory.
  auto dir = (ec ? std::filesystem::path("/tmp") : tmp) / format("ostrel-casc-shim-{}", ::geteuid());
  auto refuse = [&](std::string why) {
    return fail(ErrorCode::IoError, format("cannot create CASC shim '{}': {}", dir.string(), why));
  };
  auto refuse_os = [&](int error_number) {
    return std::unexpected(
        detail::os_error(ErrorCode::IoError, format("cannot create CASC shim '{}'", dir.string()), error_number));
  };
  // An existing directory is the normal case after the first run, so EEXIST goes on to the checks
  // below, which decide whether it may be used.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return refuse_os(errno);
  struct stat link {};
  // lstat looks at the name itself and stat at what it leads to. Both are needed: stat alone would
  // not show that the name is a link, nor who owns that link.
  if (::lstat(dir.c_str(), &link) != 0) return refuse_os(errno);
  if (S_ISLNK(link.st_mode) && link.st_uid != ::geteuid())
    return refuse("it is a symbolic link of another user");
  struct stat target {};
  if (::stat(dir.c_str(), &target) != 0) return refuse_os(errno);
  // The mask 077 covers the group and other permission bits: mode 0700 gives 0 and passes, while
  // 0750 gives 050 and is refused.
  if (!S_ISDIR(target.st_mode) || target.st_uid != ::geteuid() || (target.st_mode & 077) != 0)
    return refuse("it is not a private directory of the current user");
  return dir;
}

// getline that keeps at most limit bytes of a line, so a file without line
// breaks cannot make one line as large as itself. The rest of a long line is
// skipped, or left unread when skip_rest is false.
bool read_bounded_line(std::istream& in, std::string& line, std::size_t limit, bool skip_rest) {
  line.clear();
  bool any = false;
  for (int c; (c = in.get()) != std::char_traits<char>::eof();) {
    any = true;
    if (c == '\n') return true;
    if (line.size() < limit) line.push_back(static_cast<char>(c));
    else if (!skip_rest) return true;
  }
  return any;
}

// Reads the decimal number right after the first "WOW-": "WOW-20000patch7.0" gives 20000, as
// from_chars stops at the first character that is not a digit. No marker, no digit after it, or a
// number too large for u32 gives nullopt, which the caller turns into build 0.
std::optional<u32> build_after_wow(std::string_view line) {
  auto at = line.find("WOW-");
  if (at == std::string_view::npos) return std::nullopt;
  auto digits = line.substr(at + 4);
  u32 value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc{} || end == digits.data()) return std::nullopt;
  return value;
}

}  // namespace

namespace detail {

// Recognises a configuration by its first line, not by its place or name, so the whole tree is
// walked. Nothing here is reported as an error: a directory that cannot be opened gives an empty
// list, and a walk that breaks off keeps the candidates found so far.
std::vector<BuildConfigCandidate> find_build_config_candidates(const std::filesystem::path& config_dir) {
  std::vector<BuildConfigCandidate> out;
  std::error_code ec;
  std::filesystem::recursive_directory_iterator it(config_dir, ec), end;
  if (ec) return out;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code type_ec;
    // A separate error code keeps a failed type check on one entry from ending the walk, which
    // tests ec.
    if (!std::filesystem::is_regular_file(it->path(), type_ec)) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::string line;
    // Only the start of the first line decides; other files are left unread.
    if (!in || !read_bounded_line(in, line, 256, false)) continue;
    if (line.size() <= 20 || !line.starts_with("# Build Configuration")) continue;
    // The file name becomes the candidate's name, and open_storage later writes it as the build
    // key. Build 0 stands until a build number is read.
    BuildConfigCandidate candidate{it->path().filename().string(), 0};
    while (read_bounded_line(in, line, 1 << 16, true)) {
      // The first line that mentions build-name settles the number, even when it holds none; the
      // candidate is kept with build 0 and is tried after those with a number.
      if (line.find("build-name") == std::string::npos) continue;
      candidate.build = build_after_wow(line).value_or(0);
      break;
    }
    out.push_back(std::move(candidate));
  }
  return out;
}

void order_build_config_candidates(std::vector<BuildConfigCandidate>& candidates, std::optional<u32> client_build) {
  // For builds 0, 300, 200, 300 and a client build of 200 the order becomes 200, 300, 300, 0;
  // without a client build it is 300, 300, 200, 0. The two 300s keep their walk order.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [&](const BuildConfigCandidate& a, const BuildConfigCandidate& b) {
                     if (client_build) {
                       bool am = a.build == *client_build, bm = b.build == *client_build;
                       if (am != bm) return am;
                     }
                     return a.build > b.build;
                   });
}

}  // namespace detail

CascStorage::CascStorage(Options options) : options_(std::move(options)) {}

// Locks only the source, since no other thread can know the object under construction. The mutex
// itself is not moved; each object keeps its own. The source is left with a null handle_ and so
// answers as closed.
CascStorage::CascStorage(CascStorage&& other) noexcept {
  std::lock_guard lock(other.mutex_);
  options_ = std::move(other.options_);
  handle_ = std::move(other.handle_);
}

CascStorage& CascStorage::operator=(CascStorage&& other) noexcept {
  if (this != &other) {
    // close() takes mutex_ itself and the mutex is not recursive, so it has to run before the lock
    // below. scoped_lock takes both mutexes without deadlock even when two threads assign the same
    // pair in opposite directions.
    close();
    std::scoped_lock lock(mutex_, other.mutex_);
    options_ = std::move(other.options_);
    handle_ = std::move(other.handle_);
  }
  return *this;
}

CascStorage::~CascStorage() { close(); }

Expected<CascStorage> CascStorage::open(Options options) {
  CascStorage storage(std::move(options));
  // open_storage releases the lock before it returns, so close() and the move into the result can
  // take it again.
  if (auto opened = storage.open_storage(); !opened) {
    storage.close();
    return std::unexpected(opened.error());
  }
  return storage;
}

// Leaves handle_ set on success and null on failure, as each attempt assigns its result to it.
Expected<void> CascStorage::open_storage() {
  std::lock_guard lock(mutex_);
  const u32 mask = casc_locale_flag(options_.locale);
  // Absolute before anything is hashed or linked, so a relative root opens
  // and names the same shim from any working directory.
  std::error_code ec;
  std::filesystem::path root = std::filesystem::absolute(options_.root, ec);
  if (ec) root = options_.root;

  // A storage whose build configuration was read but whose index, encoding
  // table or root does not open is damaged: another road to the same files
  // would fail the same way after the same work, so none is tried. A piece
  // that is only missing still lets the next road try.
  bool found = false;
  auto damaged = [&](const std::filesystem::path& dir, u32 code) {
    return fail(ErrorCode::StorageOpenFailed,
                format("CascOpenStorage failed for '{}' (product '{}'; the storage found in '{}' is damaged)",
                       options_.root.string(), options_.product, dir.string()),
                code);
  };
  u32 err = 0;
  for (const auto& dir : {root, root / "Data"}) {
    // The caller may have given the installation directory or a directory whose Data holds the
    // .build.info, so both are tried before anything is written to disk.
    if ((handle_ = try_open(dir, options_, mask, err, found))) return {};
    if (found && err != casc::native::not_found) return damaged(dir, err);
  }

  const std::filesystem::path data = root / "Data";
  auto candidates = detail::find_build_config_candidates(data / "config");
  detail::order_build_config_candidates(candidates, options_.build);
  if (!candidates.empty()) {
    auto shim_root = private_shim_root();
    if (!shim_root) return std::unexpected(shim_root.error());
    for (const auto& candidate : candidates) {
      // The name joins 16 hex digits of the hash of the Data path with the configuration's name,
      // so that two installations with the same build do not share a link, and each candidate has
      // its own .build.info.
      auto shim = *shim_root / format("{:016x}-{}", static_cast<u64>(std::filesystem::hash_value(data)),
                                      candidate.name);
      std::filesystem::create_directories(shim, ec);
      if (ec)
        return std::unexpected(
            detail::os_error(ErrorCode::IoError, format("cannot create CASC shim '{}'", shim.string()), ec));
      std::error_code ignored;
      // Removes the link of an earlier run, not the directory it points to; creating the new link
      // would fail while the old name exists. A failure here is ignored because the creation that
      // follows then reports it.
      std::filesystem::remove(shim / "Data", ignored);
      std::filesystem::create_directory_symlink(data, shim / "Data", ec);
      if (ec)
        return std::unexpected(
            detail::os_error(ErrorCode::IoError, format("cannot link '{}' into CASC shim", data.string()), ec));
      auto info_path = shim / ".build.info";
      // A header line and one active row, the smallest index that leads the reader to this
      // configuration. The candidate's name fills both key columns, and the product is the one
      // that try_open asks for.
      const std::string info = format("Active!DEC:1|Build Key!HEX:16|CDN Key!HEX:16|Product!STRING:0\n1|{}|{}|{}\n",
                                      candidate.name, candidate.name, options_.product);
      if (auto written = detail::write_file_replacing(info_path, std::as_bytes(std::span(info.data(), info.size())));
          !written) {
        const std::string head = format("cannot write '{}'", info_path.string());
        // A failed replacement and a failed write carry different details, so each has its own
        // message; for a write, whatever was left behind is added to the text.
        if (written.error().replace)
          return std::unexpected(detail::replace_error(ErrorCode::IoError, head, *written.error().replace));
        Error error = detail::os_error(ErrorCode::IoError, head, written.error().error);
        if (!written.error().leftover.empty()) error.message += "; " + written.error().leftover;
        return std::unexpected(std::move(error));
      }
      // Kept apart from err, so that when every candidate fails the final error still carries the
      // code from the root's Data directory.
      u32 shim_error = 0;
      if ((handle_ = try_open(shim, options_, mask, shim_error, found))) return {};
      // The message names the client's Data directory, since the shim only links to it and the
      // damage is there.
      if (found && shim_error != casc::native::not_found) return damaged(data, shim_error);
    }
  }
  return fail(ErrorCode::StorageOpenFailed,
              format("CascOpenStorage failed for '{}' (product '{}'; no .build.info and {} build config candidate(s) "
                     "tried)",
                     options_.root.string(), options_.product, candidates.size()),
              err);
}

// Needs mutex_ held and handle_ open from the caller: file points into that storage, and
// failure_cause() describes the last failed call on it, so no other call may come between the
// failure and the message.
Expected<std::vector<std::byte>> CascStorage::read_open_file(casc::File& file, const std::string& label) {
  // A failure in the data archives names the archive and what is wrong there.
  auto failed = [&](std::string_view call, u32 code) {
    const std::string& cause = handle_->failure_cause();
    return fail(ErrorCode::BackendError,
                cause.empty() ? format("{} failed for {}", call, label) : format("{} failed for {}: {}", call, label, cause),
                code);
  };
  auto size_or = file.size();
  if (!size_or) return failed("CascGetFileSize64", size_or.error());
  const u64 size = *size_or;
  // Empty content is a valid result and is returned without a read.
  if (size == 0) return std::vector<std::byte>{};
  // Read whole whatever the size; only memory can refuse it.
  std::vector<std::byte> bytes;
  try {
    // resize would throw length_error for a size beyond max_size; throwing bad_alloc instead sends
    // both cases to the one handler. The check also comes before the cast, which could cut a
    // 64-bit size short where size_t is narrower.
    if (size > bytes.max_size()) throw std::bad_alloc();
    bytes.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    return fail(ErrorCode::BackendError, format("CascReadFile failed for {}", label), casc::native::not_enough_memory);
  }
  u64 failed_block = 0;
  auto read = file.read(bytes, &failed_block);
  if (!read) {
    // Missing keys get an error code of their own, so a caller can tell content that needs a key
    // from content that is damaged.
    if (read.error() == casc::native::encrypted)
      return fail(ErrorCode::EncryptedContent, format("{} is behind an unknown TACT key", label), read.error());
    if (read.error() == casc::native::checksum_mismatch)
      return fail(ErrorCode::BackendError,
                  format("CascReadFile failed for {}: BLTE block {} of encoding key {} in '{}' does not match its MD5",
                         label, failed_block, casc::to_hex(file.encoding_key()), file.archive_path().string()),
                  read.error());
    return failed("CascReadFile", read.error());
  }
  // A short read is an error, because the rest of the buffer would otherwise be returned as zero
  // bytes of content.
  if (*read != size)
    return fail(ErrorCode::BackendError, format("CascReadFile failed for {}", label), casc::native::corrupt);
  return bytes;
}

// The id wins when the key has both halves, and a failed id does not fall back to the path. The
// lock is held through the whole read, so close() cannot destroy the storage under the opened
// file.
Expected<std::vector<std::byte>> CascStorage::read_file(const FileKey& key) {
  std::lock_guard lock(mutex_);
  if (!handle_) return std::unexpected(not_open_error());
  const u32 mask = casc_locale_flag(options_.locale);
  if (key.fdid) {
    auto file = handle_->open_file(*key.fdid, mask);
    if (!file)
      return fail(ErrorCode::FileNotFound, format("FileDataID {} was not found in the CASC storage", key.fdid->value),
                  file.error());
    return read_open_file(*file, format("FileDataID {}", key.fdid->value));
  }
  if (key.path) {
    std::string name = to_native_relative(*key.path);
    auto file = handle_->open_file(name, mask);
    if (!file)
      return fail(ErrorCode::PathNotResolvable,
                  format("'{}' could not be opened by name — this client's root manifest likely has no name hashes; "
                         "resolve the path through a listfile",
                         name),
                  file.error());
    return read_open_file(*file, format("'{}'", name));
  }
  return fail(ErrorCode::InvalidPath, "empty FileKey");
}

// Opens without decoding, so true means the content is stored locally, not that a read will
// succeed: it may still be encrypted or damaged. The id is preferred as in read_file, and a closed
// storage gives false.
bool CascStorage::exists(const FileKey& key) {
  std::lock_guard lock(mutex_);
  if (!handle_) return false;
  const u32 mask = casc_locale_flag(options_.locale);
  if (key.fdid) return handle_->open_file(*key.fdid, mask).has_value();
  if (key.path) return handle_->open_file(to_native_relative(*key.path), mask).has_value();
  return false;
}

bool CascStorage::knows(FileDataID id) {
  std::lock_guard lock(mutex_);
  return handle_ && handle_->knows(id);
}

std::optional<FileDataID> CascStorage::fdid_of_name(std::string_view path) {
  std::lock_guard lock(mutex_);
  if (!handle_) return std::nullopt;
  return handle_->find_name(to_native_relative(normalize_path(path)));
}

Expected<std::vector<FileDataID>> CascStorage::enumerate_fdids() {
  std::lock_guard lock(mutex_);
  if (!handle_) return std::unexpected(not_open_error());
  std::vector<FileDataID> ids;
  for (const auto& found : handle_->find_files())
    if (found.available && found.id.value != 0xFFFFFFFFu) ids.push_back(found.id);
  std::sort(ids.begin(), ids.end());
  // unique drops only neighbouring duplicates, hence the sort before it: 7, 3, 7 becomes 3, 7.
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

// The keys live in the open storage, not in this object, so they must be registered after open()
// and again on a newly opened storage.
Expected<void> CascStorage::import_keys(std::string_view key_list) {
  std::lock_guard lock(mutex_);
  if (!handle_) return std::unexpected(not_open_error());
  if (auto r = handle_->import_keys(key_list); !r)
    return fail(ErrorCode::BackendError, "CascLib rejected the TACT key list", r.error());
  return {};
}

Expected<void> CascStorage::add_encryption_key(u64 key_name, std::span<const std::byte, 16> key) {
  std::lock_guard lock(mutex_);
  if (!handle_) return std::unexpected(not_open_error());
  casc::Key16 copy;
  // The span's fixed extent guarantees the 16 bytes copied here.
  std::memcpy(copy.data(), key.data(), 16);
  handle_->add_key(key_name, copy);
  return {};
}

// May be called repeatedly, as resetting a null handle does nothing. It waits for a read in
// progress on another thread.
void CascStorage::close() {
  std::lock_guard lock(mutex_);
  handle_.reset();
}

}  // namespace ostrel::fs
