#include "fs/listfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <mutex>
#include <utility>
#include <vector>

#include "core/format.h"
#include "fs/file_io.h"
#include "fs/lock_pair.h"

namespace ostrel::fs {

namespace fsys = std::filesystem;

CsvListfile::CsvListfile(CsvListfileOptions options) : next_custom(options.custom_fdid_start) {}

void CsvListfile::_take_from(CsvListfile& other) {
  file = std::exchange(other.file, {});
  by_path = std::exchange(other.by_path, {});
  by_id = std::exchange(other.by_id, {});
  next_custom = other.next_custom;
  custom_end = other.custom_end;
}

CsvListfile::CsvListfile(CsvListfile&& other) {
  std::unique_lock guard(other.lock);
  _take_from(other);
}

CsvListfile& CsvListfile::operator=(CsvListfile&& other) {
  if (this != &other) detail::with_both_locked(lock, other.lock, [&] { _take_from(other); });
  return *this;
}

Expected<CsvListfile> CsvListfile::load(const fsys::path& file, CsvListfileOptions options) {
  auto cannot_open = [&](int error_number) {
    return std::unexpected(
        detail::os_error(ErrorCode::ListfileIoError, format("cannot open listfile '{}'", file.string()), error_number));
  };
  // Opened once by hand for the reason a stream would not give.
  {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return cannot_open(errno);
    struct stat st {};
    const int stat_error = ::fstat(fd, &st) != 0 ? errno : (S_ISDIR(st.st_mode) ? EISDIR : 0);
    ::close(fd);
    if (stat_error != 0) return cannot_open(stat_error);
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) return cannot_open(errno != 0 ? errno : EIO);

  CsvListfile out(options);
  // Kept absolute so that a later change of the working directory changes nothing.
  std::error_code ec;
  out.file = fsys::absolute(file, ec);
  if (ec) out.file = file;
  out.by_path.max_load_factor(1.0f);
  out.by_id.max_load_factor(1.0f);
  // Room for the lines the file can hold ("1;a" and a line break at the
  // least), up to a full client listfile: a small file must not cost the
  // tables of a large one.
  std::error_code size_ec;
  const u64 bytes = fsys::file_size(file, size_ec);
  const std::size_t lines = size_ec ? 0 : static_cast<std::size_t>(std::min<u64>(bytes / 4 + 1, 4000000));
  out.by_path.reserve(lines);
  out.by_id.reserve(lines);

  std::string line;
  u64 number = 0;
  errno = 0;
  while (std::getline(in, line)) {
    ++number;
    std::string_view text(line);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (text.empty()) continue;
    const std::size_t semi = text.find(';');
    if (semi == std::string_view::npos || semi == 0 || semi + 1 == text.size())
      return fail(ErrorCode::ListfileParseError, format("listfile line {}: expected 'fileDataId;filepath'", number));
    const std::string_view digits = text.substr(0, semi);
    u32 value = 0;
    bool digits_only = std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (!digits_only || err != std::errc() || end != digits.data() + digits.size())
      return fail(ErrorCode::ListfileParseError,
                  format("listfile line {}: bad fileDataId '{}'", number, escape_bytes(digits)));
    // What loads must save and load the same: a path that normalises to
    // nothing, or that still holds a CR (one ending was stripped), LF or NUL,
    // would not.
    std::string path = normalize_path(text.substr(semi + 1));
    if (path.empty())
      return fail(ErrorCode::ListfileParseError, format("listfile line {}: expected 'fileDataId;filepath'", number));
    if (path.find_first_of(std::string_view("\0\r\n", 3)) != std::string::npos)
      return fail(ErrorCode::ListfileParseError,
                  format("listfile line {}: path '{}' contains a NUL, CR or LF character", number,
                         escape_bytes(text.substr(semi + 1))));
    const FileDataID id{value};
    out.by_id.insert_or_assign(id, path);
    out.by_path.insert_or_assign(std::move(path), id);
    if (out.next_custom <= value && value <= out.custom_end) out.next_custom = u64{value} + 1;
  }
  if (in.bad())
    return std::unexpected(detail::os_error(ErrorCode::ListfileIoError,
                                            format("I/O error reading listfile '{}'", file.string()),
                                            errno != 0 ? errno : EIO));
  return out;
}

std::optional<FileDataID> CsvListfile::path_to_fdid(std::string_view path) const {
  const std::string key = normalize_path(path);
  std::shared_lock guard(lock);
  auto it = by_path.find(key);
  if (it == by_path.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> CsvListfile::fdid_to_path(FileDataID id) const {
  std::shared_lock guard(lock);
  auto it = by_id.find(id);
  if (it == by_id.end()) return std::nullopt;
  return it->second;
}

bool CsvListfile::contains(std::string_view path) const {
  const std::string key = normalize_path(path);
  std::shared_lock guard(lock);
  return by_path.contains(key);
}

std::size_t CsvListfile::size() const {
  std::shared_lock guard(lock);
  return by_path.size();
}

u64 CsvListfile::next_custom_fdid() const {
  std::shared_lock guard(lock);
  return next_custom;
}

Expected<void> CsvListfile::_append_line(FileDataID id, const std::string& key) {
  auto cannot_append = [&](int error_number) {
    return std::unexpected(detail::os_error(ErrorCode::ListfileIoError,
                                            format("cannot append to listfile '{}'", file.string()), error_number));
  };
  const int fd = ::open(file.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return cannot_append(errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return cannot_append(errno);
  if (!S_ISREG(st.st_mode)) return cannot_append(EINVAL);
  // A last line without its line break gets one first.
  std::string line;
  if (st.st_size > 0) {
    char last = 0;
    if (::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n') line.push_back('\n');
  }
  line += format("{};{}\n", id.value, to_native_relative(key));
  const auto& ops = detail::file_ops();
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ops.write(fd, line.data() + done, line.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    const int write_error = n < 0 ? errno : EIO;
    // A part of the line would be read as a line of its own (a shorter id, a
    // cut path) or break the next load: the file goes back to what it was.
    if (done > 0 && ops.ftruncate(fd, st.st_size) != 0)
      return std::unexpected(detail::os_error(
          ErrorCode::ListfileIoError,
          format("cannot append to listfile '{}'; cutting it back to its old {} bytes failed ({}), so it ends in a "
                 "partial line",
                 file.string(), st.st_size, detail::os_reason(errno)),
          write_error));
    return cannot_append(write_error);
  }
  return {};
}

Expected<FileDataID> CsvListfile::register_path(std::string_view path,
                                                const std::function<bool(FileDataID)>& taken) {
  const std::string key = normalize_path(path);
  if (key.empty()) return fail(ErrorCode::InvalidPath, "cannot register an empty path");
  if (auto valid = detail::check_client_path(path, key); !valid) return std::unexpected(std::move(valid.error()));

  std::unique_lock guard(lock);
  if (by_path.contains(key)) return fail(ErrorCode::DuplicatePath, format("path '{}' already has a FileDataID", key));
  // 0 means "no file"; an id known here or to the storage would make two
  // files answer to one id. Skipped ids stay used up.
  auto in_use = [&](u64 id) {
    const FileDataID candidate{static_cast<u32>(id)};
    return id == 0 || by_id.contains(candidate) || (taken && taken(candidate));
  };
  while (next_custom <= custom_end && in_use(next_custom)) ++next_custom;
  if (next_custom > custom_end)
    return fail(ErrorCode::FdidSpaceExhausted, format("custom FileDataID space exhausted at {}", custom_end));
  // Used up from here on, also when the append fails.
  const FileDataID id{static_cast<u32>(next_custom)};
  next_custom += 1;
  if (!file.empty()) {
    if (auto appended = _append_line(id, key); !appended) return std::unexpected(std::move(appended.error()));
  }
  by_id.insert_or_assign(id, key);
  by_path.insert_or_assign(key, id);
  return id;
}

Expected<void> CsvListfile::register_path_as(std::string_view path, FileDataID id) {
  const std::string key = normalize_path(path);
  if (key.empty()) return fail(ErrorCode::InvalidPath, "cannot register an empty path");
  if (auto valid = detail::check_client_path(path, key); !valid) return std::unexpected(std::move(valid.error()));
  if (id.value == 0) return fail(ErrorCode::InvalidPath, format("cannot register '{}' as FileDataID 0", key));

  std::unique_lock guard(lock);
  if (auto known = by_path.find(key); known != by_path.end()) {
    if (known->second == id) return {};
    return fail(ErrorCode::DuplicatePath, format("path '{}' already has a FileDataID", key));
  }
  if (auto named = by_id.find(id); named != by_id.end())
    return fail(ErrorCode::DuplicatePath, format("FileDataID {} already has the path '{}'", id.value, named->second));
  if (!file.empty()) {
    if (auto appended = _append_line(id, key); !appended) return std::unexpected(std::move(appended.error()));
  }
  by_id.insert_or_assign(id, key);
  by_path.insert_or_assign(key, id);
  // As a loaded line would: the custom range continues after it.
  if (next_custom <= id.value && id.value <= custom_end) next_custom = u64{id.value} + 1;
  return {};
}

Expected<void> CsvListfile::save() const {
  std::shared_lock guard(lock);
  if (file.empty()) return fail(ErrorCode::ListfileIoError, "this listfile is in-memory only; nothing to save to");
  std::vector<std::pair<u32, const std::string*>> rows;
  rows.reserve(by_id.size());
  for (const auto& [id, path] : by_id) rows.emplace_back(id.value, &path);
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string text;
  for (const auto& [id, path] : rows) {
    text += format("{};", id);
    text += to_native_relative(*path);
    text += '\n';
  }
  // The rename replaces whatever the path names; through a link that is the
  // file it points to, as an in-place rewrite would have changed.
  std::error_code ec;
  fsys::path target = fsys::canonical(file, ec);
  if (ec) target = file;
  auto written = detail::write_file_replacing(target, std::as_bytes(std::span(text.data(), text.size())));
  if (!written) {
    const auto& failure = written.error();
    const bool opening = !failure.replace && failure.stage == detail::AtomicWriteStage::Open;
    const std::string head = format("{} listfile '{}'", opening ? "cannot write" : "I/O error writing", file.string());
    if (failure.replace)
      return std::unexpected(detail::replace_error(ErrorCode::ListfileIoError, head, *failure.replace));
    return std::unexpected(detail::os_error(ErrorCode::ListfileIoError, head, failure.error));
  }
  return {};
}

}  // namespace ostrel::fs
