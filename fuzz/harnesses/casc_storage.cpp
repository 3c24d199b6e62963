// A whole tiny CASC storage, opened through the client storage layer, every
// file it lists read twice. Bit 0 of the first byte picks how the rest lays
// it out; the rest is sections (a little-endian u32 length and that many
// bytes; a length past the end takes the rest).
//
// Bit 0 clear, the files as they are: .build.info, the build configuration
// (stored under the build key that .build.info selects), Data/data/data.000,
// then one .idx file per further section (bucket 00, 01, ... at version 1).
//
// Bit 0 set, a storage built by the tests' storage builder, which computes
// every key and checksum, so that damage inside the encoding table, the root
// and the files reaches their parsers. The second byte holds the settings:
// bits 0-1 the root form (legacy, counts, header v1, header v2), bit 2 name
// hashes in the root, bit 3 an encoding-size line in the configuration. Then
// two edits, of the decoded root and of the decoded encoding table: each a
// little-endian u32 offset (bit 31: cut the image after the edit; the rest
// taken modulo the image size + 1) and the bytes written over the image from
// there. Each further section is a file, FileDataID 1, 2, ... in turn: its
// first byte bits 0-2 the block mode (raw, zlib, Salsa20, ARC4, a nested
// frame), bit 3 no frame table (one block), bit 4 only under deDE, bit 5 not
// stored locally, bits 6-7 one to four blocks (framed only); its other bytes
// the content, cut into those blocks. With no edit, every stored file of the
// enUS locale reads back as its content, by FileDataID and, with name hashes,
// by name.
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "casc/storage_builder.h"
#include "casc_key.h"
#include "fs/casc/config.h"
#include "fs/casc_storage.h"
#include "harness.h"

using namespace ostrel;
namespace fx = casc_fixture;

namespace {

const std::filesystem::path& storage_root() {
  static const std::filesystem::path root = fuzz::scratch_dir() / "storage";
  return root;
}

// Shims the storage layer made for a storage it could not open.
void remove_shims() {
  std::error_code ec;
  if (const auto shims = std::filesystem::path(std::getenv("TMPDIR")); std::filesystem::exists(shims, ec))
    for (const auto& e : std::filesystem::directory_iterator(shims, ec)) std::filesystem::remove_all(e.path(), ec);
}

// Each input starts from an empty storage directory: files another input
// left (other .idx buckets or versions, configurations) would answer too.
void clear_storage() {
  std::error_code ec;
  std::filesystem::remove_all(storage_root(), ec);
}

void lay_out_files(const std::vector<fuzz::Input>& parts) {
  auto part = [&](std::size_t i) { return i < parts.size() ? parts[i] : fuzz::Input{}; };
  const std::filesystem::path& root = storage_root();
  const std::filesystem::path store = root / "Data";
  fuzz::put_file(root / ".build.info", part(0));
  const std::string_view info(reinterpret_cast<const char*>(part(0).data()), part(0).size());
  if (auto key = fs::casc::select_build_key(info, "wow"); key && key->size() >= 4)
    fuzz::put_file(store / "config" / key->substr(0, 2) / key->substr(2, 2) / *key, part(1));
  fuzz::put_file(store / "data" / "data.000", part(2));
  for (std::size_t i = 3; i < parts.size(); ++i)
    fuzz::put_file(store / "data" / format("{:02x}00000001.idx", i - 3), parts[i]);
}

fx::Bytes bytes_of(fuzz::Input in) {
  const auto* p = reinterpret_cast<const u8*>(in.data());
  return fx::Bytes(p, p + in.size());
}

std::function<void(fx::Bytes&)> edit_of(fuzz::Input section) {
  if (section.empty()) return {};
  return [section](fx::Bytes& image) {
    u32 word = 0;
    const std::size_t head = std::min<std::size_t>(4, section.size());
    for (std::size_t i = 0; i < head; ++i) word |= static_cast<u32>(section[i]) << (8 * i);
    const std::size_t at = (word & 0x7FFFFFFF) % (image.size() + 1);
    const fx::Bytes bytes = bytes_of(section.subspan(head));
    if (image.size() < at + bytes.size()) image.resize(at + bytes.size());
    std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
    if (word & 0x80000000) image.resize(at + bytes.size());
  };
}

fx::Chunk chunk_of(u8 mode, fx::Bytes plain) {
  fx::Chunk c = fx::raw(std::move(plain));
  switch (mode % 5) {
    case 1: c.mode = 'Z'; break;
    case 2:
    case 3:
      c.mode = mode % 5 == 2 ? 'S' : 'A';
      c.key_name = fuzz::casc_key_name;
      c.key = fuzz::casc_key;
      break;
    case 4: {
      // Half raw, half zlib, inside a frame of its own.
      const std::size_t half = c.plain.size() / 2;
      c.nested = {fx::raw(fx::Bytes(c.plain.begin(), c.plain.begin() + static_cast<std::ptrdiff_t>(half))),
                  fx::zlib(fx::Bytes(c.plain.begin() + static_cast<std::ptrdiff_t>(half), c.plain.end()))};
      c.mode = 'F';
      break;
    }
    default: break;
  }
  return c;
}

fx::FileSpec file_of(fuzz::Input section, u32 fdid) {
  fx::FileSpec f;
  f.fdid = fdid;
  f.name = format("fuzz\\{}.bin", fdid);
  const u8 flags = section.empty() ? 0 : static_cast<u8>(section[0]);
  const fx::Bytes content = bytes_of(section.empty() ? section : section.subspan(1));
  f.framed = (flags & 0x08) == 0;
  if (flags & 0x10) f.locale_flags = fx::locale::deDE;
  f.local = (flags & 0x20) == 0;
  const std::size_t blocks = f.framed ? 1 + (flags >> 6) : 1;
  for (std::size_t b = 0; b < blocks; ++b) {
    const std::size_t from = content.size() * b / blocks, to = content.size() * (b + 1) / blocks;
    f.chunks.push_back(chunk_of(flags & 7, fx::Bytes(content.begin() + static_cast<std::ptrdiff_t>(from),
                                                     content.begin() + static_cast<std::ptrdiff_t>(to))));
  }
  return f;
}

struct Built {
  bool pristine = false;  // no edit: the storage must open
  std::vector<fx::FileSpec> promised;  // and these files read back as built
};

Built build(fuzz::Input data) {
  const u8 settings = data.empty() ? 0 : static_cast<u8>(data[0]);
  const auto parts = fuzz::sections(data.empty() ? data : data.subspan(1), 2 + 8);
  auto part = [&](std::size_t i) { return i < parts.size() ? parts[i] : fuzz::Input{}; };
  fx::StorageSpec spec;
  spec.root_form = static_cast<fx::RootForm>(settings & 3);
  spec.name_hashes = (settings & 0x04) != 0;
  spec.encoding_size_line = (settings & 0x08) != 0;
  spec.edit_root = edit_of(part(0));
  spec.edit_encoding = edit_of(part(1));
  for (std::size_t i = 2; i < parts.size(); ++i) spec.files.push_back(file_of(parts[i], static_cast<u32>(i - 1)));
  const fx::BuiltStorage storage = fx::build_storage(storage_root(), spec);
  Built out;
  if (spec.edit_root || spec.edit_encoding) return out;
  out.pristine = true;
  // The encoding table keys content: a file whose content another holds
  // without storing it (or the root holds) is not promised.
  auto shadowed = [&](const fx::FileSpec& f) {
    const fx::Bytes content = f.content();
    if (content == storage.root_image) return true;
    for (const auto& other : spec.files)
      if (!other.local && other.content() == content) return true;
    return false;
  };
  for (auto& f : spec.files)
    if (f.local && f.locale_flags == fx::locale::all && !shadowed(f)) out.promised.push_back(f);
  return out;
}

void read_back(fs::CascStorage& storage, const fx::FileSpec& f, bool by_name) {
  const fx::Bytes content = f.content();
  const auto expected = std::as_bytes(std::span(content));
  auto by_id = storage.read_file(FileKey(FileDataID(f.fdid)));
  if (!by_id) fuzz::finding("CASC storage", format("built file {} does not read: {}", f.fdid, by_id.error().message));
  fuzz::expect_same_bytes(expected, *by_id, "CASC storage (a built file read by FileDataID)");
  if (!by_name) return;
  auto named = storage.read_file(FileKey(f.name));
  if (!named) fuzz::finding("CASC storage", format("built file {} does not read by name: {}", f.fdid,
                                                   named.error().message));
  fuzz::expect_same_bytes(expected, *named, "CASC storage (a built file read by name)");
}

}  // namespace

OSTREL_FUZZ_HARNESS(casc_storage) {
  if (data.empty()) return;
  const bool built = (static_cast<u8>(data[0]) & 1) != 0;
  clear_storage();
  Built expected;
  bool names = false;
  if (built) {
    const fuzz::Input rest = data.subspan(1);
    expected = build(rest);
    const u8 settings = rest.empty() ? 0 : static_cast<u8>(rest[0]);
    names = (settings & 3) == 0 || (settings & 0x04) != 0;  // the legacy form always hashes names
  } else {
    lay_out_files(fuzz::sections(data.subspan(1), 4 + 256));
  }
  remove_shims();

  auto storage = fs::CascStorage::open({storage_root(), "wow", Locale::enUS, std::nullopt});
  if (!storage) {
    if (expected.pristine) fuzz::finding("CASC storage", "a built storage does not open: " + storage.error().message);
    return;
  }
  std::array<std::byte, 16> key;
  std::memcpy(key.data(), fuzz::casc_key.data(), 16);
  (void)storage->add_encryption_key(fuzz::casc_key_name, key);
  for (const auto& f : expected.promised) read_back(*storage, f, names);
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
