/*
 * Opens a local game storage and reads files out of its archives. Opening works as a chain: the
 * build info names a configuration, which gives the keys of the encoding table and the root
 * manifest, and the local index says where each lies. Later reads follow the same path, from file
 * id to content key to encoding key to archive position, and then decode the BLTE stream found
 * there. Sizes claimed by the tables are checked against the archive before memory is allocated
 * for them. Archives are opened on first use and kept, and many failures also leave a readable
 * cause in failure_cause_.
 */
#include "fs/casc/storage.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <system_error>

#include "core/format.h"
#include "fs/casc/blte.h"
#include "fs/file_io.h"
#include "fs/casc/config.h"
#include "fs/casc/name_hash.h"

namespace ostrel::fs::casc {

namespace {

constexpr u64 entry_header_size = 30;  // reversed encoding key, size, flags, two checksums

// Deflate expands at most about 1032:1; a content size beyond this for the
// bytes that hold it is a lie, and must not drive an allocation.
bool plausible_content_size(u64 content_size, u64 entry_size) {
  // A 100-byte entry may claim up to 100 * 2048 + 65536 = 270336 bytes; the constant term leaves
  // room for very small entries.
  return content_size <= entry_size * 2048 + (u64{1} << 16);
}

bool is_dir(const std::filesystem::path& p) {
  // The error_code overload does not throw, so a path that cannot be examined simply counts as no
  // directory.
  std::error_code ec;
  return std::filesystem::is_directory(p, ec);
}

bool is_file(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec);
}

bool names_data(const std::filesystem::path& p) {
  std::string name = p.filename().string();
  if (name.size() != 4) return false;
  // Lower-cases ASCII only, so "DATA" and "Data" both match whatever the file system's case rules.
  for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return name == "data";
}

// What a code says about bytes that did not decode.
std::string_view decode_failure_text(u32 code) {
  switch (code) {
    case native::bad_format: return "malformed";
    case native::not_supported: return "a block mode or cipher this reader does not know";
    case native::checksum_mismatch: return "a checksum mismatch";
    case native::not_enough_memory: return "not enough memory";
    default: return "corrupt data";
  }
}

}  // namespace

// *found becomes true once the build configuration has been read and parsed, and stays true if a
// later step fails. A caller can thus tell "no such storage here" from "a storage that would not
// open".
Result<std::unique_ptr<Storage>> Storage::open(const OpenArgs& args, bool* found) {
  std::filesystem::path local = args.local_path;
  // A path with a trailing separator has an empty filename; "game/Data/" becomes "game/Data", so
  // that names_data and parent_path see the real last component.
  if (local.has_filename() == false) local = local.parent_path();
  std::filesystem::path base, data;
  if (is_file(local / ".build.info")) {
    base = local;
    data = local / "Data";
  } else if (names_data(local) && is_file(local.parent_path() / ".build.info")) {
    base = local.parent_path();
    data = local;
  } else {
    return failure(native::not_found);
  }
  if (!is_dir(data)) return failure(native::not_found);
  // Archives open lazily on later reads: resolve the links now (a shim's
  // Data link is rewritten by other opens and may vanish with the temporary
  // directory).
  std::error_code canonical_ec;
  // If the path cannot be resolved, the unresolved one is kept and the open goes on.
  if (auto resolved = std::filesystem::canonical(data, canonical_ec); !canonical_ec) data = resolved;

  auto info = read_whole_file(base / ".build.info", max_text_file_size);
  if (!info) return std::unexpected(info.error());
  auto build_key = select_build_key(std::string_view(reinterpret_cast<const char*>(info->data()), info->size()),
                                    args.product);
  if (!build_key) return std::unexpected(build_key.error());
  // The key's first two pairs of characters name the directories: a key starting "abcd" is looked
  // for under config/ab/cd. Fewer than four characters could not form that path.
  if (build_key->size() < 4) return failure(native::bad_format);
  const std::string& bk = *build_key;
  auto config_text = read_whole_file(data / "config" / bk.substr(0, 2) / bk.substr(2, 2) / bk, max_text_file_size);
  if (!config_text) return std::unexpected(config_text.error());
  auto config =
      parse_build_config(std::string_view(reinterpret_cast<const char*>(config_text->data()), config_text->size()));
  if (!config) return std::unexpected(config.error());
  if (found) *found = true;

  std::unique_ptr<Storage> storage(new Storage());
  storage->data_dir_ = data;
  storage->locale_mask_ = args.locale_mask;
  // The index has to come first, because both the encoding table and the root are found through
  // it.
  auto index = LocalIndex::load(data / "data");
  if (!index) return std::unexpected(index.error());
  storage->index_ = std::move(*index);

  // The encoding table is found by its encoding key alone.
  auto enc_at = storage->index_.find(config->encoding_ekey);
  if (!enc_at) return failure(native::not_found);
  auto enc_blte = storage->read_entry(*enc_at);
  if (!enc_blte) return std::unexpected(enc_blte.error());
  // A configuration without a size for the table falls back on the size the stream itself
  // declares. Either one is only a claim, which content_buffer tests before allocating.
  auto enc_size = config->encoding_size ? config->encoding_size : blte_declared_size(*enc_blte);
  if (!enc_size) return failure(native::bad_format);
  auto enc_buffer = storage->content_buffer(*enc_at, *enc_size);
  if (!enc_buffer) return std::unexpected(enc_buffer.error());
  std::vector<u8>& enc = *enc_buffer;
  auto enc_written = decode_blte(*enc_blte, enc, storage->keys_, &config->encoding_ekey);
  if (!enc_written) return std::unexpected(enc_written.error());
  // A stream that ends early would leave zero bytes at the end of the buffer, to be parsed as
  // table data.
  if (*enc_written != enc.size()) return failure(native::corrupt);
  enc_blte->clear();
  auto encoding = EncodingTable::parse(std::move(enc));
  if (!encoding) return std::unexpected(encoding.error());
  storage->encoding_ = std::move(*encoding);

  // Unlike the encoding table, the root is known by its content key, so locate works here only
  // because encoding_ was set just above.
  auto root_at = storage->locate(config->root_ckey);
  if (!root_at) return failure(native::not_found);
  auto root_buffer = storage->content_buffer(root_at->where, root_at->content_size);
  if (!root_buffer) return std::unexpected(root_buffer.error());
  std::vector<u8>& root = *root_buffer;
  auto root_written = storage->decode_entry(root_at->where, root_at->ekey, root, nullptr);
  if (!root_written) return std::unexpected(root_written.error());
  if (*root_written != root.size()) return failure(native::corrupt);
  auto manifest = RootManifest::parse(std::move(root));
  if (!manifest) return std::unexpected(manifest.error());
  storage->root_ = std::move(*manifest);
  return storage;
}

// Two steps, content key to encoding key in the encoding table, then encoding key to archive
// position in the index. A miss in either gives nothing, so the caller cannot tell an unknown key
// from content that is not stored locally.
std::optional<Storage::Located> Storage::locate(const Key16& ckey) const {
  auto entry = encoding_->find(ckey);
  if (!entry) return std::nullopt;
  auto where = index_.find(entry->ekey);
  if (!where) return std::nullopt;
  return Located{*where, entry->content_size, entry->ekey};
}

// Resolves the position without touching an archive, so damage there shows up only when the File
// is asked for its size or content. The File is handed a pointer to this Storage and goes through
// it for each of these calls, so the Storage must outlive it.
Result<File> Storage::open_file(FileDataID id, u32 locale_mask) {
  auto ckey = root_->find(id, locale_mask);
  if (!ckey) return failure(native::not_found);
  auto found = locate(*ckey);
  if (!found) return failure(native::not_found);
  return File(this, found->where, found->content_size, found->ekey);
}

Result<File> Storage::open_file(std::string_view name, u32 locale_mask) {
  auto id = find_name(name);
  if (!id) return failure(native::not_found);
  return open_file(*id, locale_mask);
}

std::optional<FileDataID> Storage::find_name(std::string_view name) const { return root_->find_name(name_hash(name)); }

// Lists each id of the root once, in ascending order, with the content chosen for the storage's
// default locale mask. "available" means that the index has an entry for it; the archive itself is
// not examined.
std::vector<FoundFile> Storage::find_files() const {
  struct Chosen {
    Key16 ckey;
    u32 at;  // position in out
  };
  std::vector<FoundFile> out;
  std::vector<Chosen> chosen;
  out.reserve(root_->entry_count());
  chosen.reserve(root_->entry_count());
  root_->for_each(locale_mask_, [&](FileDataID id, const Key16& ckey) {
    chosen.push_back({ckey, static_cast<u32>(out.size())});
    out.push_back({id, false});
  });
  // One ordered walk of the encoding table against the content keys sorted,
  // instead of a table search per file.
  auto less = [](const Key16& a, const Key16& b) { return std::memcmp(a.data(), b.data(), 16) < 0; };
  std::sort(chosen.begin(), chosen.end(), [&](const Chosen& a, const Chosen& b) { return less(a.ckey, b.ckey); });
  std::size_t next = 0;
  // Both sides ascend by content key, so next only moves forward. With chosen keys A, A, C and
  // table keys A, B, C, the step for A marks both files, the one for B skips past them, and the
  // one for C marks the last. next stays on equal keys, since several ids may share one content.
  bool ordered = encoding_->for_each_in_order([&](const Key16& ckey, const EncodingTable::Entry& entry) {
    while (next < chosen.size() && less(chosen[next].ckey, ckey)) ++next;
    for (std::size_t i = next; i < chosen.size() && chosen[i].ckey == ckey; ++i)
      out[chosen[i].at].available = index_.find(entry.ekey).has_value();
  });
  if (!ordered) {  // a table out of order cannot be merged; search per file
    // Every file is looked up again, which overwrites whatever the abandoned walk had marked.
    for (const auto& c : chosen) out[c.at].available = locate(c.ckey).has_value();
  }
  return out;
}

std::filesystem::path Storage::archive_path(u32 number) const {
  return data_dir_ / "data" / format("data.{:03}", number);
}

// Stores the readable cause next to the code being returned. File::size and File::read clear it on
// entry, so the text does not outlast the call it belongs to.
std::unexpected<u32> Storage::damaged(u32 code, std::string cause) {
  failure_cause_ = std::move(cause);
  return failure(code);
}

Result<const ReadOnlyFile*> Storage::archive(u32 number) {
  // Only successful opens are kept in archives_; one that failed is tried again on the next call.
  if (auto it = archives_.find(number); it != archives_.end()) return &it->second;
  const std::filesystem::path path = archive_path(number);
  int os_error = 0;
  auto file = ReadOnlyFile::open(path, &os_error);
  if (!file) {
    // An archive the index points into that is not there is damage too.
    if (file.error() == native::not_found) return damaged(native::corrupt, format("'{}' is missing", path.string()));
    return damaged(file.error(), format("'{}' cannot be opened: {}", path.string(), fs::detail::os_reason(os_error)));
  }
  return &archives_.emplace(number, std::move(*file)).first->second;
}

// Adds the cause to a failed read: an I/O error is reported with the system's reason, any other
// failure as an archive that ends too soon.
Result<void> Storage::read_archive(const ReadOnlyFile& file, u32 number, u64 offset, std::span<u8> out) {
  int os_error = 0;
  auto read = file.read_at(offset, out, &os_error);
  if (read) return {};
  const std::string path = archive_path(number).string();
  if (read.error() == native::io_error)
    return damaged(native::io_error,
                   format("reading '{}' at {:#x} failed: {}", path, offset, fs::detail::os_reason(os_error)));
  return damaged(read.error(), format("'{}' ends before {:#x}", path, offset + out.size()));
}

Result<void> Storage::check_in_archive(const ArchiveLocation& where) {
  auto file = archive(where.archive);
  if (!file) return std::unexpected(file.error());
  // The sum is taken in 64 bits: offset 0xFFFFFFF0 plus size 0x20 would wrap to 0x10 in 32 bits
  // and pass.
  if (u64{where.offset} + where.size > (*file)->size())
    return damaged(native::corrupt, format("the entry at {:#x} ({} bytes) lies beyond the end of '{}' ({} bytes)",
                                           where.offset, where.size, archive_path(where.archive).string(),
                                           (*file)->size()));
  return {};
}

Result<std::vector<u8>> Storage::content_buffer(const ArchiveLocation& where, u64 content_size) {
  // This must precede the plausibility test, which trusts where.size: an entry known to lie in its
  // archive is backed by real bytes, so its size is a fair bound for the claim.
  if (auto inside = check_in_archive(where); !inside) return std::unexpected(inside.error());
  if (!plausible_content_size(content_size, where.size) || content_size > std::vector<u8>().max_size())
    return failure(native::corrupt);
  try {
    // Running out of memory becomes an error code here, so callers need not catch an exception.
    return std::vector<u8>(static_cast<std::size_t>(content_size));
  } catch (const std::bad_alloc&) {
    return failure(native::not_enough_memory);
  }
}

Result<std::vector<u8>> Storage::read_entry(const ArchiveLocation& where) {
  if (auto inside = check_in_archive(where); !inside) return std::unexpected(inside.error());
  // The check above has already opened this archive, so the lookup returns the kept file and its
  // result needs no test.
  auto file = archive(where.archive);
  // Without this the unsigned subtraction below would wrap to a huge allocation.
  if (where.size < entry_header_size)
    return damaged(native::corrupt, format("the entry at {:#x} in '{}' is {} bytes, too short for its header",
                                           where.offset, archive_path(where.archive).string(), where.size));
  std::vector<u8> blte(where.size - entry_header_size);
  if (auto r = read_archive(**file, where.archive, u64{where.offset} + entry_header_size, blte); !r)
    return std::unexpected(r.error());
  return blte;
}

// Decodes one entry into out and returns the number of bytes written, which may be less than
// out.size(); callers compare it with the size they expect. *failed_block, when given, receives
// the index of a framed block whose checksum did not match.
Result<u64> Storage::decode_entry(const ArchiveLocation& where, const Key16& ekey, std::span<u8> out,
                                  u64* failed_block) {
  if (auto inside = check_in_archive(where); !inside) return std::unexpected(inside.error());
  auto file = archive(where.archive);
  const std::string entry = format("the entry at {:#x} in '{}'", where.offset, archive_path(where.archive).string());
  if (where.size < entry_header_size + 8)
    return damaged(native::corrupt, format("{} is {} bytes, too short for a BLTE stream", entry, where.size));
  const u64 start = u64{where.offset} + entry_header_size, end = u64{where.offset} + where.size;
  // One read takes the frame table and, for small files, every block.
  constexpr u64 prefix_size = u64{1} << 16;
  // Never reads past the entry, so a short entry at the end of an archive does not fail as a
  // truncated file.
  std::vector<u8> head(static_cast<std::size_t>(std::min(prefix_size, end - start)));
  if (auto r = read_archive(**file, where.archive, start, head); !r) return std::unexpected(r.error());
  auto header_size = blte_header_size(head);
  if (!header_size) return damaged(native::corrupt, format("{} holds no BLTE stream", entry));

  auto undecodable = [&](u32 code, std::string what) {
    // A missing key is not damage, so this code goes back without a cause.
    if (code == native::encrypted) return failure(code);
    return damaged(code, format("{} of {} does not decode: {}", what, entry, decode_failure_text(code)));
  };
  if (*header_size == 8) {  // one block without a frame table: decode it whole
    Result<std::size_t> decoded;
    // The first read already holds the whole entry when it is at most 64 KiB after its header; a
    // longer one is read again in full.
    if (head.size() == end - start) {
      decoded = decode_blte(head, out, keys_, &ekey, failed_block);
    } else {
      auto blte = read_entry(where);
      if (!blte) return std::unexpected(blte.error());
      decoded = decode_blte(*blte, out, keys_, &ekey, failed_block);
    }
    if (!decoded) return undecodable(decoded.error(), "the BLTE stream");
    return *decoded;
  }
  // Framed: decode block by block, so the encoded stream is never held whole
  // and raw blocks are copied while still in cache.
  if (*header_size > end - start) return damaged(native::corrupt, format("the BLTE frame table of {} overruns it", entry));
  // A table longer than the first read is fetched again from the start, so positions in head stay
  // relative to start.
  if (*header_size > head.size()) {
    head.resize(static_cast<std::size_t>(*header_size));
    if (auto r = read_archive(**file, where.archive, start, head); !r) return std::unexpected(r.error());
  }
  std::size_t body_at = 0;
  auto frames = read_blte_frames(head, body_at);
  if (!frames || frames->empty()) return damaged(native::corrupt, format("the BLTE frame table of {} is malformed", entry));
  u64 in_pos = body_at, out_pos = 0;  // relative to start
  std::vector<u8> block;
  for (std::size_t i = 0; i < frames->size(); ++i) {
    const BlteFrame& f = (*frames)[i];
    // Compared by subtraction, so a huge claimed length cannot wrap a sum. It also guarantees that
    // the subspan of out taken below is in range.
    if (f.encoded > (end - start) - in_pos || f.decoded > out.size() - out_pos)
      return damaged(native::corrupt, format("BLTE block {} of {} overruns the entry or the content size", i, entry));
    std::span<const u8> bytes;
    // Blocks wholly inside head need no further read. One that crosses its end is read anew in
    // full: at position 60000 with 10000 bytes and a 65536-byte head, all 10000 come from the
    // archive.
    if (in_pos + f.encoded <= head.size()) {
      bytes = std::span<const u8>(head).subspan(static_cast<std::size_t>(in_pos), static_cast<std::size_t>(f.encoded));
    } else {
      block.resize(static_cast<std::size_t>(f.encoded));
      if (auto r = read_archive(**file, where.archive, start + in_pos, block); !r) return std::unexpected(r.error());
      bytes = block;
    }
    auto fail_block = [&](u32 error) {
      if (error == native::checksum_mismatch && failed_block) *failed_block = i;
      return undecodable(error, format("BLTE block {}", i));
    };
    // The checksum covers the encoded bytes, so it is tested before any of them reach the decoder.
    if (auto checked = check_md5(bytes, f.md5); !checked) return fail_block(checked.error());
    // A nested frame checks its own blocks; its mismatch is this block's.
    auto written = decode_blte_block(
        bytes, out.subspan(static_cast<std::size_t>(out_pos), static_cast<std::size_t>(f.decoded)), keys_, i);
    if (!written) return fail_block(written.error());
    // The next block is written at out_pos + f.decoded, so a short block would leave a gap in the
    // output.
    if (*written != f.decoded)
      return damaged(native::corrupt,
                     format("BLTE block {} of {} decodes to {} bytes, not {}", i, entry, *written, f.decoded));
    in_pos += f.encoded;
    out_pos += f.decoded;
  }
  return out_pos;
}

std::filesystem::path File::archive_path() const { return storage_->archive_path(where_.archive); }

Result<u64> File::size() const {
  storage_->failure_cause_.clear();
  // The index's entry size bounds the content claim only once the entry is
  // known to lie in its archive; otherwise any index could claim terabytes.
  if (auto inside = storage_->check_in_archive(where_); !inside) return std::unexpected(inside.error());
  if (!plausible_content_size(content_size_, where_.size)) return implausible_size();
  return content_size_;
}

// Needs an archive position only for its message; both size and read report an impossible claim
// through it, so the two give the same text.
std::unexpected<u32> File::implausible_size() const {
  return storage_->damaged(
      native::corrupt, format("the encoding table claims {} bytes, more than the {}-byte entry at {:#x} in '{}' can "
                              "decode to",
                              content_size_, where_.size, where_.offset, archive_path().string()));
}

Result<u64> File::read(std::span<std::byte> out, u64* failed_block) {
  storage_->failure_cause_.clear();
  if (!plausible_content_size(content_size_, where_.size)) return implausible_size();
  // Reads are whole files only: the buffer must match the content size exactly, neither smaller
  // nor larger.
  if (out.size() != content_size_) return failure(native::invalid_parameter);
  auto written = storage_->decode_entry(where_, ekey_, std::span<u8>(reinterpret_cast<u8*>(out.data()), out.size()),
                                        failed_block);
  if (!written) return written;
  // The frame table may add up to less than the encoding table promises, which decode_entry does
  // not treat as an error.
  if (*written != content_size_)
    return storage_->damaged(native::corrupt,
                             format("the entry at {:#x} in '{}' decodes to {} bytes, not the {} of its encoding entry",
                                    where_.offset, archive_path().string(), *written, content_size_));
  return *written;
}

}  // namespace ostrel::fs::casc
