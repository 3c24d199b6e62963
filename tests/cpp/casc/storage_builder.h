#pragma once
// Writes miniature local CASC storages for the tests, from its own byte
// builders: nothing here calls the reader under test.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace casc_fixture {

using Bytes = std::vector<std::uint8_t>;
using Key = std::array<std::uint8_t, 16>;

Bytes bytes_of(std::string_view text);
std::string hex(const Bytes& b);
std::string hex(const Key& k);

// Reference Salsa20/20 with a 16-byte key, written from the cipher's
// definition, and ARC4.
void salsa20_16(Bytes& data, const Key& key, const std::array<std::uint8_t, 8>& nonce);
void arc4(Bytes& data, const Bytes& key);
// lookup3 hashlittle2, for the root's name hashes.
void jenkins_hashlittle2(const std::string& text, std::uint32_t& pc, std::uint32_t& pb);
std::uint64_t root_name_hash(std::string path);

// One BLTE block.
struct Chunk {
  char mode = 'N';  // 'N' raw, 'Z' zlib, 'S' Salsa20, 'A' ARC4 (encrypted around inner), 'F' nested frame
  Bytes plain;      // the decoded bytes of this block ('F': of the whole nested frame)
  char inner = 'N';  // for 'S' and 'A': the block mode inside the cipher
  std::uint64_t key_name = 0;
  Key key{};
  Bytes iv{1, 2, 3, 4};
  std::vector<Chunk> nested;  // for 'F'
};

// Recomputes the block checksums of a framed stream's table after a test
// changed its blocks, so the damage reaches the block decoder.
void restamp_block_checksums(Bytes& stream);

Chunk raw(Bytes b);
Chunk zlib(Bytes b);
// block_index is the block's place in its frame, folded into the nonce.
Bytes encode_block(const Chunk& c, std::size_t block_index);
Bytes blte(const std::vector<Chunk>& chunks, bool framed = true);

namespace locale {
constexpr std::uint32_t enUS = 0x2, deDE = 0x20, frFR = 0x10, all = 0x1F3F6;
}

struct FileSpec {
  std::uint32_t fdid = 0;
  std::string name;  // hashed into the root when names are on; empty gives hash 0
  std::vector<Chunk> chunks;  // the content is their concatenation
  bool framed = true;
  std::uint32_t locale_flags = locale::all;
  std::uint32_t content_flags = 0;
  bool local = true;  // false: in root and encoding, but not stored
  std::optional<std::uint64_t> claimed_size;  // content size written into the encoding table
  Bytes content() const;
  // The key the builder stores the file's stream under.
  Key encoding_key() const;
};

enum class RootForm { Legacy, Counts, HeaderV1, HeaderV2 };

struct StorageSpec {
  RootForm root_form = RootForm::Legacy;
  bool name_hashes = true;  // newer forms only: false sets the no-name-hash flag
  std::string product = "wow";
  bool write_build_info = true;
  std::string build_name = "WOW-45745patch9.2.7_Retail";
  std::vector<FileSpec> files;
  bool encoding_size_line = true;
  // Damage for hostile-storage tests: the root's content size in the
  // encoding table, and the size of its entry in the index.
  std::optional<std::uint64_t> root_claimed_size;
  std::optional<std::uint32_t> root_index_size;
  // Edits of the decoded root and encoding images, made before they are
  // keyed and stored, so that the damage gets past every checksum.
  std::function<void(Bytes&)> edit_root;
  std::function<void(Bytes&)> edit_encoding;
};

struct BuiltStorage {
  std::filesystem::path root;
  std::string build_config;  // file name of the build configuration
  std::filesystem::path data_archive;
  std::vector<std::filesystem::path> index_files;
  Bytes encoding_image;  // decoded, as stored
  Bytes root_image;
};

BuiltStorage build_storage(const std::filesystem::path& root, const StorageSpec& spec);

// A fresh empty directory under the test's temporary area.
std::filesystem::path scratch_dir(const std::string& name);

// Points the process's temporary directory (TMPDIR) at dir for one scope, so
// that shims of a test never touch those of other runs.
class ScopedTmpdir {
 public:
  explicit ScopedTmpdir(const std::filesystem::path& dir);
  ~ScopedTmpdir();
  ScopedTmpdir(const ScopedTmpdir&) = delete;
  ScopedTmpdir& operator=(const ScopedTmpdir&) = delete;

 private:
  std::optional<std::string> old_;
};

}  // namespace casc_fixture
