// A whole tiny CASC storage laid out from the input, which is a list of
// sections, each a little-endian u32 length and that many bytes:
//   .build.info, the build configuration (stored under the build key that
//   .build.info selects), Data/data/data.000, then one .idx file per further
//   section (bucket 00, 01, ... at version 1).
// A length past the end takes the rest. The storage is opened through the
// client storage layer and every file it lists is read.
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "casc_key.h"
#include "fs/casc/config.h"
#include "fs/casc_storage.h"
#include "harness.h"

using namespace ostrel;

namespace {

std::vector<fuzz::Input> sections(fuzz::Input data) {
  std::vector<fuzz::Input> out;
  std::size_t pos = 0;
  while (pos < data.size() && out.size() < 4 + 256) {
    u32 length = 0;
    const std::size_t head = std::min<std::size_t>(4, data.size() - pos);
    std::memcpy(&length, data.data() + pos, head);
    pos += head;
    const std::size_t n = std::min<std::size_t>(length, data.size() - pos);
    out.push_back(data.subspan(pos, n));
    pos += n;
  }
  return out;
}

}  // namespace

OSTREL_FUZZ_HARNESS(casc_storage) {
  const auto parts = sections(data);
  auto part = [&](std::size_t i) { return i < parts.size() ? parts[i] : fuzz::Input{}; };
  // Files are overwritten in place and stale ones removed: creating and
  // deleting the whole tree for every input would cost more than the open.
  const std::filesystem::path root = fuzz::scratch_dir() / "storage";
  const std::filesystem::path store = root / "Data";
  std::error_code ec;
  std::filesystem::remove_all(store / "config", ec);
  fuzz::put_file(root / ".build.info", part(0));
  const std::string_view info(reinterpret_cast<const char*>(part(0).data()), part(0).size());
  if (auto key = fs::casc::select_build_key(info, "wow"); key && key->size() >= 4)
    fuzz::put_file(store / "config" / key->substr(0, 2) / key->substr(2, 2) / *key, part(1));
  fuzz::put_file(store / "data" / "data.000", part(2));
  std::size_t indices = 0;
  for (std::size_t i = 3; i < parts.size(); ++i, ++indices)
    fuzz::put_file(store / "data" / format("{:02x}00000001.idx", indices), parts[i]);
  for (std::size_t i = indices;; ++i) {
    if (!std::filesystem::remove(store / "data" / format("{:02x}00000001.idx", i), ec)) break;
  }
  // Shims the storage layer made for a storage it could not open.
  if (const auto shims = std::filesystem::path(std::getenv("TMPDIR")); std::filesystem::exists(shims, ec))
    for (const auto& e : std::filesystem::directory_iterator(shims, ec)) std::filesystem::remove_all(e.path(), ec);

  auto storage = fs::CascStorage::open({root, "wow", Locale::enUS, std::nullopt});
  if (!storage) return;
  std::array<std::byte, 16> key;
  std::memcpy(key.data(), fuzz::casc_key.data(), 16);
  (void)storage->add_encryption_key(fuzz::casc_key_name, key);
  auto ids = storage->enumerate_fdids();
  if (!ids) return;
  std::size_t read = 0;
  for (FileDataID id : *ids) {
    if (read++ == 256) break;
    auto first = storage->read_file(FileKey(id));
    if (!first) continue;
    auto again = storage->read_file(FileKey(id));
    if (!again) fuzz::finding("CASC storage", "a file that read once does not read again: " + again.error().message);
    fuzz::expect_same_bytes(*first, *again, "CASC storage (same file read twice)");
  }
  (void)storage->exists(FileKey("world/maps/azeroth/azeroth.wdt"));
}
