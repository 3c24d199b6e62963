/*
 * Finds and builds chunks in .anim files, and caches the loaded files by sequence key. A window
 * request loads its file on first use, then searches the stored bytes for the wanted chunk. It
 * returns an empty view for absent data and for failures alike, so a reader has to ask for the
 * status after its windows have been requested.
 */
#include "formats/m2/anim_files.h"

#include "core/chunk.h"

namespace ostrel::formats::m2 {

Expected<ByteView> anim_file_chunk(ByteView file, u32 chunk) {
  const std::size_t n = file.size();
  if (n < 8 || formats::detail::load_u32(file, 0) != afm2_chunk) return chunk == afm2_chunk ? file : ByteView{};
  for (std::size_t f = 0;;) {
    const u32 id = formats::detail::load_u32(file, f);
    const u32 size = formats::detail::load_u32(file, f + 4);
    // At least 8 bytes remain at the top of each pass, so this subtraction cannot wrap, and a size
    // that passes keeps f within the file.
    if (size > n - f - 8)
      return std::unexpected(formats::detail::chunk_error(ErrorCode::ChunkTruncated, id, f,
                                                          fmt::format("size {} overruns the buffer", size),
                                                          FourCCEndian::Forward));
    if (id == chunk) return file.subspan(f + 8, size);
    f += 8 + std::size_t(size);
    // A tail too short for a header ends the search without an error: in a 24-byte file, a first
    // chunk of size 12 leaves 4 bytes, which are ignored.
    if (n - f < 8) return ByteView{};
  }
}

Expected<ByteBuffer> anim_chunk_file(std::initializer_list<std::pair<u32, ByteView>> chunks) {
  ByteBuffer out;
  std::size_t total = 0;
  for (const auto& [id, payload] : chunks) total += 8 + payload.size();
  out.reserve(total);
  formats::detail::ChunkWriter w{&out};
  for (const auto& [id, payload] : chunks) {
    const std::size_t at = w.begin_chunk(id);
    formats::detail::append_bytes(out, payload.data(), payload.size());
    if (auto r = w.end_chunk(at, id, FourCCEndian::Forward); !r) return std::unexpected(std::move(r.error()));
  }
  return out;
}

Error anim_file_error(SequenceKey key, const Error& e) {
  return make_error(e.code, fmt::format("anim {:04}-{:02}: {}", key.anim_id, key.sub_anim_id, e.message),
                    e.native_error);
}

ByteView AnimCache::window(SequenceKey key, u32 chunk) {
  // The empty entry goes in before the load, so a failed key is found next time and not loaded
  // again.
  auto [it, inserted] = entries_.try_emplace(key);
  if (inserted) {
    auto loaded = loader_(key);
    if (loaded)
      it->second = std::move(*loaded);
    else if (is_unservable(loaded.error()))
      unservable_.emplace_back(key, loaded.error().code);
    else if (!is_missing_file(loaded.error()) && !failure_)
      failure_ = anim_file_error(key, loaded.error());
  }
  if (!it->second) return {};
  auto payload = anim_file_chunk(*it->second, chunk);
  if (payload) return *payload;
  // Only the first failure is kept; later ones leave it untouched.
  if (!failure_) failure_ = anim_file_error(key, payload.error());
  return {};
}

Expected<> AnimCache::status() const {
  if (failure_) return std::unexpected(*failure_);
  return {};
}

std::string AnimCache::loaded_file(SequenceKey key) const {
  // A lookup alone: it never starts a load, so a key not yet requested gives an empty name.
  auto it = entries_.find(key);
  if (it == entries_.end() || !it->second) return {};
  return fmt::format("anim {:04}-{:02}", key.anim_id, key.sub_anim_id);
}

void AnimCache::append_unloaded(std::vector<UnloadedSatellite>& out) const {
  for (const auto& [key, code] : unservable_)
    out.push_back({fmt::format("anim {:04}-{:02}", key.anim_id, key.sub_anim_id), code});
}

}  // namespace ostrel::formats::m2
