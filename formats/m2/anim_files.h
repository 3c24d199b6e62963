#pragma once
// .anim files: raw (the arrays back to back) or a stream of AFM2, AFSA and
// AFSB chunks. On read one cache per model or skeleton read loads each file
// at most once, hands out windows into it and maps each sequence to the
// bytes that hold its per-sequence arrays.
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>

#include "formats/m2/anim_buffers.h"
#include "formats/m2/m2_chunked_file.h"
#include "formats/m2/satellite_paths.h"

namespace ostrel::formats::m2 {

inline constexpr u32 afm2_chunk = 0x324D4641;  // "AFM2": the model's data
inline constexpr u32 afsa_chunk = 0x41534641;  // "AFSA": a skeleton's attachments
inline constexpr u32 afsb_chunk = 0x42534641;  // "AFSB": a skeleton's bones

// The payload of `chunk` in an .anim file. A file of 8 bytes or more whose
// first u32 is AFM2 is a chunk stream: the first whole chunk with that id,
// or nothing; a chunk whose size runs past the file fails with
// ChunkTruncated. Any other file is raw: all of it for AFM2, nothing else.
Expected<ByteView> anim_file_chunk(ByteView file, u32 chunk);

// A chunked .anim file: each (id, payload) as one chunk, in order. A
// payload beyond the u32 size field is refused.
Expected<ByteBuffer> anim_chunk_file(std::initializer_list<std::pair<u32, ByteView>> chunks);

// A satellite that is not there reads as no data. A CASC client answers a
// name it cannot find with PathNotResolvable.
inline bool is_missing_file(const Error& e) {
  return e.code == ErrorCode::FileNotFound || e.code == ErrorCode::PathNotResolvable;
}

// One the filesystem cannot hand out (by FileDataID on a path-addressed
// client, or encrypted with a key it lacks) reads as no data too, and is
// remembered as an UnloadedSatellite. Any other failure (unreadable,
// truncated) ends the read, lest a later write store an empty replacement
// over the client's file.
inline bool is_unservable(const Error& e) {
  return e.code == ErrorCode::FdidNotResolvable || e.code == ErrorCode::EncryptedContent;
}

// "anim {:04}-{:02}: {}" in front of a failure, code and native error kept.
Error anim_file_error(SequenceKey key, const Error& e);

class AnimCache {
 public:
  using Loader = std::function<Expected<ByteBuffer>(SequenceKey)>;

  explicit AnimCache(Loader loader) : loader_(std::move(loader)) {}
  AnimCache(const AnimCache&) = delete;
  AnimCache& operator=(const AnimCache&) = delete;

  // Loads the file of `key` on first use (the loader runs at most once per
  // key, also after a failure) and returns the chunk's payload, or nothing.
  // A missing or unservable file is no data; any other failure, and a chunk
  // stream that runs past its end, is remembered for status().
  ByteView window(SequenceKey key, u32 chunk);

  // The bytes of sequence i: the image beyond the list, nothing for an
  // alias (0x40), the window of its key when no bit of 0x130 keeps its data
  // in the image, else the image. A window of a file that was loaded names
  // that file, so that entries it lacks fail the read instead of reading as
  // no data. The cache, the sequences and the bytes under `image` must
  // outlive the result.
  template <RoutedSequence S>
  OffsetReadContext sequence_base(const std::vector<S>& sequences, ByteView image, u32 chunk) {
    const auto routed_key = [seqs = &sequences](std::size_t i) -> std::optional<SequenceKey> {
      const S& s = (*seqs)[i];
      if ((s.flags & (root::record::sequence_alias_flag | sequence_data_in_image)) != 0) return std::nullopt;
      return SequenceKey{s.id, s.variation_index};
    };
    // Every track asks again for every sequence: each answer is worked out
    // once (windows never move while the cache lives).
    return OffsetReadContext{
        [this, seqs = &sequences, image, chunk, routed_key,
         known = std::vector<std::optional<ByteView>>()](std::size_t i) mutable -> ByteView {
          if (i >= seqs->size()) return image;
          if (known.empty()) known.resize(seqs->size());
          if (known[i]) return *known[i];
          ByteView v = image;
          if ((*seqs)[i].flags & root::record::sequence_alias_flag)
            v = {};
          else if (auto key = routed_key(i))
            v = window(*key, chunk);
          known[i] = v;
          return v;
        },
        [this, seqs = &sequences, routed_key](std::size_t i) -> std::string {
          if (i >= seqs->size()) return {};
          auto key = routed_key(i);
          return key ? loaded_file(*key) : std::string();
        }};
  }

  // The first failure that is more than a missing file, or success.
  Expected<> status() const;
  // Appends the files that could not be served ("anim {:04}-{:02}"), in load order.
  void append_unloaded(std::vector<UnloadedSatellite>& out) const;
  // "anim {:04}-{:02}" when the file of `key` was loaded, else empty.
  std::string loaded_file(SequenceKey key) const;

  static constexpr u32 sequence_data_in_image = 0x130;

 private:
  Loader loader_;
  std::map<SequenceKey, std::optional<ByteBuffer>> entries_;
  std::optional<Error> failure_;
  std::vector<std::pair<SequenceKey, ErrorCode>> unservable_;
};

// The .anim loaders of the three readers. The first AFID entry of a key
// decides: a non-zero id is read by FileDataID and its failure stands (the
// path is not tried); id 0, or no entry, falls back to the stem's name, and
// without a stem the file is missing. The monolithic read passes no entries.
template <class FS>
AnimCache::Loader anim_loader(FS& fs, std::optional<SatellitePaths> paths,
                              std::span<const chunked::record::AnimFileEntry> afid) {
  return [&fs, paths = std::move(paths), afid](SequenceKey key) -> Expected<ByteBuffer> {
    for (const auto& e : afid) {
      if (e.anim_id != key.anim_id || e.sub_anim_id != key.sub_anim_id) continue;
      if (e.file_id != 0) return fs.read_file(FileKey(FileDataID(e.file_id)));
      break;
    }
    if (!paths) return fail(ErrorCode::FileNotFound, "no AFID entry and no path");
    return fs.read_file(FileKey(paths->anim_name(key)));
  };
}

}  // namespace ostrel::formats::m2
