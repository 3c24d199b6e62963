#pragma once
// Skeletons through a client filesystem, over any filesystem type with
// read_file, resolve, add_file and kind. Included only where the roads are
// instantiated (the library for fs::FileSystem, the tests for their fake).
#include <set>

#include "formats/m2/anim_files.h"
#include "formats/m2/skeleton.h"
#include "fs/file_batch.h"

namespace ostrel::formats::m2::detail {

// A skeleton read from bytes holds its SKB1/SKA1 images but no decoded
// blocks; re-encoding those empty blocks would store a skeleton without
// bones or attachments. Blocks a filesystem read decoded and that were
// emptied since are written as they are.
template <ClientVersion V>
Expected<> check_skeleton_blocks(const Skeleton<V>& skel) {
  if (skel.blocks_decoded) return {};
  auto check = [](bool block_empty, const ChunkBlob& image, std::string_view chunk, std::string_view block,
                  std::string_view elements) -> Expected<> {
    const u32 held = image.size() >= 4 ? formats::detail::load_u32(image.bytes, 0) : 0u;
    if (!block_empty || held == 0) return {};
    return fail(ErrorCode::InvalidEntityState,
                fmt::format("{0}: {1} is empty but the {0} image holds {2} {3}; read the skeleton through a "
                            "filesystem before writing it through one",
                            chunk, block, held, elements));
  };
  if (auto r = check(skel.bone_block == SkelBones<V>{}, skel.skb1_image, "SKB1", "bone_block", "bones"); !r)
    return r;
  return check(skel.attachment_block == SkelAttachments<V>{}, skel.ska1_image, "SKA1", "attachment_block",
               "attachments");
}

// What a filesystem write stores of `skel`: its chunks with the attachment
// block re-encoded into a new SKA1 image and the bone block into `skb1`, the
// external arrays of `sequences` routed into the two buffer sets. The bone
// image starts `head` bytes into `skb1` (where SKB1 will start in the .skel
// file, which is written around it in place) and keeps room for the rest of
// the file (`more`: bytes the BFID list may grow by). The decoded blocks are
// not copied: write() never looks at them.
template <ClientVersion V, class S>
Expected<Skeleton<V>> skeleton_file_copy(const Skeleton<V>& skel, const std::vector<S>& sequences,
                                         AnimBuffers& bones, AnimBuffers& attachments, ByteBuffer& skb1,
                                         std::size_t& head, std::size_t more) {
  Skeleton<V> copy;
  static_cast<ChunkExtras&>(copy) = skel;
  copy.header_block = skel.header_block;
  copy.sequence_block = skel.sequence_block;
  copy.parent_link = skel.parent_link;
  copy.anim_fdids = skel.anim_fdids;
  copy.bone_fdids = skel.bone_fdids;
  // The attachments are encoded first, so that the bone image can go where
  // SKB1 will start; a failure of the bones is still the one reported.
  auto ska1 = attachments.write(skel.attachment_block, sequences, copy.ska1_image.bytes);
  head = formats::detail::payload_place(copy, skb1_slot);
  skb1.assign(head, std::byte{0});
  // One AFID entry per key at the most.
  const std::size_t room = formats::detail::encoded_size_hint(copy) + 8 * sequences.size() + more + 8 * 2;
  if (auto r = bones.write(skel.bone_block, sequences, skb1, room); !r) return std::unexpected(std::move(r.error()));
  if (!ska1) return std::unexpected(std::move(ska1.error()));
  return copy;
}

// Stores one .anim file of AFM2, AFSA and AFSB per key of any of the three
// maps, in key order (a part a map lacks has size 0), and lists each in
// `afid`. The first failure ends it.
template <class FS>
Expected<> store_skeleton_anim_files(FS& fs, const SatellitePaths& paths,
                                     const std::map<SequenceKey, ByteBuffer>& model, const AnimBuffers& attachments,
                                     const AnimBuffers& bones, std::vector<chunked::record::AnimFileEntry>& afid) {
  std::set<SequenceKey> keys;
  for (const auto* m : {&model, &attachments.buffers, &bones.buffers})
    for (const auto& [k, _] : *m) keys.insert(k);
  auto part = [](const std::map<SequenceKey, ByteBuffer>& m, SequenceKey k) -> ByteView {
    auto it = m.find(k);
    return it == m.end() ? ByteView{} : ByteView(it->second);
  };
  for (SequenceKey k : keys) {
    auto bytes = anim_chunk_file({{afm2_chunk, part(model, k)},
                                  {afsa_chunk, part(attachments.buffers, k)},
                                  {afsb_chunk, part(bones.buffers, k)}});
    if (!bytes) return std::unexpected(anim_file_error(k, bytes.error()));
    auto id = fs.add_linked_file(paths.anim_name(k), *bytes);
    if (!id) return std::unexpected(anim_file_error(k, id.error()));
    afid.push_back({k.anim_id, k.sub_anim_id, id->value});
  }
  return {};
}

template <ClientVersion V>
template <class FS>
Expected<> Skeleton<V>::_read_files(FS& fs, const FileKey& key) {
  auto bytes = fs.read_file(key);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  Skeleton fresh;
  if (auto r = formats::detail::read_entity(fresh, *bytes); !r) return r;

  // Only the first SKPD entry counts, and only the parent's own lists are
  // kept; a parent that is not there is no data, one the filesystem cannot
  // serve is remembered as not loaded, one that fails is an error.
  if (!fresh.parent_link.empty() && fresh.parent_link[0].parent_skel_file_id != 0) {
    auto parent_bytes = fs.read_file(FileKey(FileDataID(fresh.parent_link[0].parent_skel_file_id)));
    if (parent_bytes) {
      Skeleton parent;
      if (auto r = formats::detail::read_entity(parent, *parent_bytes); !r)
        return std::unexpected(wrap_error("parent skeleton", r.error()));
      fresh.parent_anim_fdids = std::move(parent.anim_fdids);
      fresh.parent_bone_fdids = std::move(parent.bone_fdids);
    } else if (is_unservable(parent_bytes.error())) {
      fresh.unloaded_satellites.push_back({"parent skeleton", parent_bytes.error().code});
    } else if (!is_missing_file(parent_bytes.error())) {
      return std::unexpected(wrap_error("parent skeleton", parent_bytes.error()));
    }
  }

  std::optional<SatellitePaths> paths;
  if (FileKey resolved = fs.resolve(key); resolved.path) paths.emplace(*resolved.path);
  AnimCache cache(anim_loader(fs, std::move(paths), fresh.effective_anim_fdids()));
  const auto& sequences = fresh.sequence_block.sequences;
  // A broken .anim file is the cause of whatever its windows did to a decode.
  if (!fresh.skb1_image.empty()) {
    const ByteView image = fresh.skb1_image.bytes;
    std::size_t cursor = 0;
    auto r = SkelBones<V>::_read_members(fresh.bone_block, image, cursor, image,
                                         cache.sequence_base(sequences, image, afsb_chunk));
    if (auto s = cache.status(); !s) return s;
    if (!r) return std::unexpected(wrap_error("SKB1", r.error()));
  }
  if (!fresh.ska1_image.empty()) {
    const ByteView image = fresh.ska1_image.bytes;
    std::size_t cursor = 0;
    auto r = SkelAttachments<V>::_read_members(fresh.attachment_block, image, cursor, image,
                                               cache.sequence_base(sequences, image, afsa_chunk));
    if (auto s = cache.status(); !s) return s;
    if (!r) return std::unexpected(wrap_error("SKA1", r.error()));
  }
  if (auto s = cache.status(); !s) return s;
  cache.append_unloaded(fresh.unloaded_satellites);
  fresh.blocks_decoded = true;
  *this = std::move(fresh);
  return {};
}

template <ClientVersion V>
template <class FS>
Expected<> Skeleton<V>::_write_files(FS& fs, const FileKey& key) const {
  if (auto w = check_write_key(key); !w) return w;
  FileKey resolved = fs.resolve(key);
  if (!resolved.path) return fail(ErrorCode::PathNotResolvable, "saving a skeleton needs a path for the key");
  if (auto r = check_satellites_loaded("skeleton", unloaded_satellites); !r) return r;
  if (auto r = check_skeleton_blocks(*this); !r) return r;
  const SatellitePaths paths(*resolved.path);

  AnimBuffers bones, attachments;
  ByteBuffer file;
  std::size_t head = 0;
  auto encoded = skeleton_file_copy(*this, sequence_block.sequences, bones, attachments, file, head, 0);
  if (!encoded) return std::unexpected(std::move(encoded.error()));
  Skeleton& copy = *encoded;

  // A model sharing this stem keeps its own data in AFM2 of the same files:
  // carry over what is stored now, overlay first, before storing anything.
  std::map<SequenceKey, ByteBuffer> carried;
  for (const auto* m : {&attachments.buffers, &bones.buffers}) {
    for (const auto& [k, _] : *m) {
      if (carried.count(k)) continue;
      auto stored = fs.read_file(FileKey(paths.anim_name(k)));
      if (!stored) {
        if (is_missing_file(stored.error())) continue;
        return std::unexpected(anim_file_error(k, stored.error()));
      }
      auto afm2 = anim_file_chunk(*stored, afm2_chunk);
      if (!afm2) return std::unexpected(anim_file_error(k, afm2.error()));
      carried.emplace(k, ByteBuffer(afm2->begin(), afm2->end()));
    }
  }

  copy.anim_fdids.clear();
  // The skeleton and its .anim files are saved together.
  return fs::save_as_one(fs, [&](auto& batch) -> Expected<> {
    if (auto r = store_skeleton_anim_files(batch, paths, carried, attachments, bones, copy.anim_fdids); !r) return r;
    if (auto r = formats::detail::write_entity_around(copy, skb1_slot, file, head); !r) return r;
    if (auto id = batch.add_file(*resolved.path, file); !id) return std::unexpected(std::move(id.error()));
    return {};
  });
}

}  // namespace ostrel::formats::m2::detail
