#pragma once
// Reading and writing whole models through a client filesystem, over any
// filesystem type with read_file, resolve, add_file and kind. Included only
// where the roads are instantiated (the library for fs::FileSystem, the
// tests for their fake).
#include "formats/m2/model.h"
#include "formats/m2/skeleton_files.h"

namespace ostrel::formats::m2::detail {

inline constexpr std::string_view bare_md20_message =
    "bare MD20 model under a BfA+ target \u2014 raw (unchunked) .m2 files no longer exist from 8.0 on; if this "
    "is a Legion-era file, read it with the legion target";

template <ClientVersion V>
Expected<> M2<V>::read(fs::FileSystem& fs, const FileKey& key) {
  return _read_files(fs, key);
}

template <ClientVersion V>
Expected<> M2<V>::write(fs::FileSystem& fs, const FileKey& key) const {
  return _write_files(fs, key);
}

// num_skin_profiles in every MD20 image of 3.3.5 and later.
inline constexpr std::size_t num_skin_profiles_offset = 0x44;
// The MD21 member, whose payload the write encodes in place.
inline constexpr i32 md21_slot = chunked::m2_chunk_first_slot;

// ---------------------------------------------------------------------------
// Reading

template <ClientVersion V>
template <class FS>
Expected<> M2<V>::_read_files(FS& fs, const FileKey& key) {
  auto bytes = fs.read_file(key);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return _read_files(fs, key, *bytes);
}

// Another kind of file (a Legion+ MD21 model, say) fails the header check
// before its bytes are decoded as an MD20 image, which would fail on some
// member instead. Fewer than 4 bytes fail the decode at `magic`.
inline Expected<> check_leading_magic(ByteView file) {
  if (file.size() < 4) return {};
  return check_md20_magic(formats::detail::load_u32(file, 0));
}

template <ClientVersion V>
template <class FS>
Expected<> M2<V>::_read_files(FS& fs, const FileKey& key, ByteView bytes) {
  // The steps fill a fresh entity; this one changes only on success.
  M2 fresh;
  Expected<> r;
  if constexpr (!has_skins) {
    std::size_t cursor = 0;
    r = check_leading_magic(bytes);
    if (r) r = Root::_read_members(fresh.root, bytes, cursor, bytes, OffsetReadContext{});
    if (r) r = _check_header(fresh.root.magic, fresh.root.format_version);
  } else if constexpr (!chunked) {
    r = fresh._read_monolithic(fs, key, bytes);
  } else if (bytes.size() >= 4 && formats::detail::load_u32(bytes, 0) == root::md20_magic) {
    if constexpr (V == versions::legion)
      r = fresh._read_monolithic(fs, key, bytes);
    else
      r = fail(ErrorCode::FormatVersionMismatch, std::string(bare_md20_message));
  } else {
    r = fresh._read_chunked(fs, key, bytes);
  }
  if (!r) return r;
  *this = std::move(fresh);
  return {};
}

template <ClientVersion V>
template <class FS, class S>
Expected<> M2<V>::_read_skin_into(FS& fs, const FileKey& key, std::string_view label, std::vector<S>& out)
  requires has_skins
{
  auto bytes = fs.read_file(key);
  if (!bytes) return std::unexpected(wrap_error(label, bytes.error()));
  S skin;
  if (auto r = skin.read(*bytes); !r) return std::unexpected(wrap_error(label, r.error()));
  if (skin.magic != S::skin_magic)
    return std::unexpected(
        make_version_mismatch_error(fmt::format("{} magic is {:#010x}, expected 'SKIN'", label, skin.magic)));
  out.push_back(std::move(skin));
  return {};
}

template <ClientVersion V>
template <class FS>
Expected<> M2<V>::_read_monolithic(FS& fs, const FileKey& key, ByteView image)
  requires has_skins
{
  FileKey resolved = fs.resolve(key);
  if (!resolved.path)
    return fail(ErrorCode::PathNotResolvable,
                "a monolithic M2's satellite files (.skin/.anim) need a resolvable path for the model key");
  const SatellitePaths paths(*resolved.path);
  if (auto r = check_leading_magic(image); !r) return r;
  {
    AnimCache cache(anim_loader(fs, std::optional<SatellitePaths>(paths), {}));
    // Over root.sequences itself: the reader fills them before any track.
    const OffsetReadContext ctx = cache.sequence_base(root.sequences, image, afm2_chunk);
    std::size_t cursor = 0;
    auto r = Root::_read_members(root, image, cursor, image, ctx);
    // A broken .anim file is the cause of whatever its windows did to the decode.
    if (auto s = cache.status(); !s) return s;
    if (!r) return r;
    cache.append_unloaded(this->unloaded_satellites);
  }
  if (auto r = _check_header(root.magic, root.format_version); !r) return r;
  for (u32 i = 0; i < root.num_skin_profiles; ++i)
    if (auto r = _read_skin_into(fs, FileKey(paths.view_name(i)), fmt::format("skin {}", i), this->skins); !r)
      return r;
  return {};
}

template <ClientVersion V>
template <class FS>
Expected<> M2<V>::_read_chunked(FS& fs, const FileKey& key, ByteView bytes)
  requires chunked
{
  if (auto r = formats::detail::read_entity(this->chunks, bytes); !r) return r;
  bool with_skeleton = false;
  if (skeleton_based()) {
    if (auto r = _load_skeleton(fs); !r) return r;
    with_skeleton = true;
  }
  if (auto r = _read_chunked_body(fs, key, with_skeleton); !r) return r;
  ByteBuffer().swap(this->chunks.md21_image.bytes);
  if (auto r = _read_chunked_skins(fs); !r) return r;
  if (auto r = _read_bone_files(fs, with_skeleton); !r) return r;
  return _read_physics(fs);
}

template <ClientVersion V>
template <class FS>
Expected<> M2<V>::_load_skeleton(FS& fs)
  requires chunked
{
  if (auto r = this->skel._read_files(fs, FileKey(FileDataID(this->chunks.skeleton_fdid[0]))); !r)
    return std::unexpected(wrap_error(".skel", r.error()));
  return {};
}

template <ClientVersion V>
template <class FS>
Expected<> M2<V>::_read_chunked_body(FS& fs, const FileKey& key, bool with_skeleton)
  requires chunked
{
  std::optional<SatellitePaths> paths;
  if (FileKey resolved = fs.resolve(key); resolved.path) paths.emplace(*resolved.path);
  // A skeleton-based body finds its external arrays through the skeleton's
  // sequences and .anim list, never its own.
  const auto& sequences = with_skeleton ? this->skel.sequence_block.sequences : root.sequences;
  const auto& afid = with_skeleton ? this->skel.effective_anim_fdids() : this->chunks.anim_fdids;
  AnimCache cache(anim_loader(fs, std::move(paths), afid));
  const ByteView payload = this->chunks.md21_image.bytes;
  const OffsetReadContext ctx = cache.sequence_base(sequences, payload, afm2_chunk);
  std::size_t cursor = 0;
  auto r = Root::_read_members(root, payload, cursor, payload, ctx);
  if (auto s = cache.status(); !s) return s;
  if (!r) return r;
  cache.append_unloaded(this->unloaded_satellites);
  return _check_header(root.magic, root.format_version);
}

template <ClientVersion V>
template <class FS>
Expected<> M2<V>::_read_chunked_skins(FS& fs)
  requires chunked
{
  const std::vector<u32>& sfid = this->chunks.skin_fdids;
  const u32 views = root.num_skin_profiles;
  if (sfid.size() < views)
    return fail(ErrorCode::InvalidEntityState,
                fmt::format("SFID holds {} entries, the body declares {} views", sfid.size(), views));
  for (std::size_t i = 0; i < views; ++i)
    if (auto r = _read_skin_into(fs, FileKey(FileDataID(sfid[i])), fmt::format("skin {}", i), this->skins); !r)
      return r;
  for (std::size_t i = views; i < sfid.size(); ++i) {
    if (sfid[i] == 0) continue;
    if (auto r = _read_skin_into(fs, FileKey(FileDataID(sfid[i])), fmt::format("lod skin {}", i), this->lod_skins);
        !r)
      return r;
  }
  return {};
}

template <ClientVersion V>
template <class FS>
Expected<> M2<V>::_read_bone_files(FS& fs, bool with_skeleton)
  requires chunked
{
  const std::vector<u32>& list = with_skeleton ? this->skel.effective_bone_fdids() : this->chunks.bone_fdids;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i] == 0) continue;
    auto bytes = fs.read_file(FileKey(FileDataID(list[i])));
    if (!bytes) return std::unexpected(wrap_error(fmt::format(".bone {}", i), bytes.error()));
    bone::BoneFile file;
    if (auto r = formats::detail::read_entity(file, *bytes); !r)
      return std::unexpected(wrap_error(fmt::format(".bone {}", i), r.error()));
    this->bone_files.push_back(std::move(file));
  }
  return {};
}

// A .phys file that is not there is no data, one the filesystem cannot
// serve is remembered as not loaded; one that cannot be read fails the read,
// lest a later write drop the client's physics.
template <ClientVersion V>
template <class FS>
Expected<> M2<V>::_read_physics(FS& fs)
  requires chunked
{
  const std::vector<u32>& pfid = this->chunks.phys_fdid;
  if (pfid.empty() || pfid[0] == 0) return {};
  auto bytes = fs.read_file(FileKey(FileDataID(pfid[0])));
  if (bytes) {
    this->phys.bytes = std::move(*bytes);
    return {};
  }
  if (is_missing_file(bytes.error())) return {};
  if (is_unservable(bytes.error())) {
    this->unloaded_satellites.push_back({".phys", bytes.error().code});
    return {};
  }
  return std::unexpected(wrap_error(".phys", bytes.error()));
}

// ---------------------------------------------------------------------------
// Writing

template <ClientVersion V>
template <class FS>
Expected<> M2<V>::_write_files(FS& fs, const FileKey& key) const {
  if (auto w = check_write_key(key); !w) return w;
  // FileDataIDs link the satellites of a chunked model; a path-addressed
  // client hands out none, and the stored model would name nothing.
  if constexpr (chunked)
    if (fs.kind() == StorageKind::Mpq)
      return fail(ErrorCode::NotSupported,
                  "saving a chunked M2 needs a CASC client: its satellites are linked by FileDataID");
  FileKey resolved = fs.resolve(key);
  if (!resolved.path) return fail(ErrorCode::PathNotResolvable, "saving an M2 needs a path for the key");
  // Their data never reached this entity: the write would store it empty.
  if constexpr (has_skins)
    if (auto r = check_satellites_loaded("model", _unloaded_satellites()); !r) return r;
  const std::string& path = *resolved.path;
  const SatellitePaths paths(path);
  // The model and its satellites are saved together: a failure stores none
  // of them, so no model names views or files that were not written.
  return fs::save_as_one(fs, [&](auto& batch) -> Expected<> {
    if constexpr (!has_skins) {
      auto image = root.write();
      if (!image) return std::unexpected(std::move(image.error()));
      if (auto id = batch.add_file(path, *image); !id) return std::unexpected(std::move(id.error()));
      return {};
    } else if constexpr (!chunked) {
      return _write_monolithic(batch, path, paths);
    } else {
      return _write_chunked(batch, path, paths);
    }
  });
}

// The body with the external arrays routed into `buffers`, its view count
// stamped from `skins` in the image only.
template <ClientVersion V>
Expected<ByteBuffer> M2<V>::_write_image(AnimBuffers& buffers, const std::vector<Sequence>& sequences,
                                         std::size_t head, std::size_t room) const
  requires has_skins
{
  ByteBuffer image(head);
  if (auto r = buffers.write(root, sequences, image, room); !r) return std::unexpected(std::move(r.error()));
  const std::size_t views = this->skins.size();
  if (views > 0xFFFFFFFFu)
    return fail(ErrorCode::InvalidEntityState, fmt::format("{} views do not fit num_skin_profiles", views));
  const u32 n = static_cast<u32>(views);
  std::memcpy(image.data() + head + num_skin_profiles_offset, &n, sizeof n);
  return image;
}

template <ClientVersion V>
template <class FS>
Expected<> M2<V>::_write_monolithic(FS& fs, const std::string& path, const SatellitePaths& paths) const
  requires(has_skins && !chunked)
{
  AnimBuffers buffers;
  auto image = _write_image(buffers, root.sequences);
  if (!image) return std::unexpected(std::move(image.error()));
  if (auto id = fs.add_file(path, *image); !id) return std::unexpected(std::move(id.error()));
  for (const auto& [k, bytes] : buffers.buffers)
    if (auto id = fs.add_file(paths.anim_name(k), bytes); !id) return std::unexpected(anim_file_error(k, id.error()));
  for (std::size_t i = 0; i < this->skins.size(); ++i) {
    auto bytes = this->skins[i].write();
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    if (auto id = fs.add_file(paths.view_name(i), *bytes); !id)
      return std::unexpected(wrap_error(fmt::format("skin {}", i), id.error()));
  }
  return {};
}

template <ClientVersion V>
template <class FS>
Expected<> M2<V>::_write_chunked(FS& fs, const std::string& path, const SatellitePaths& paths) const
  requires chunked
{
  const bool with_skeleton = skeleton_based();
  if (with_skeleton)
    if (auto r = check_skeleton_blocks(this->skel); !r) return r;
  // The routing looks up a sequence in the list that the reader uses.
  const auto& sequences = with_skeleton ? this->skel.sequence_block.sequences : root.sequences;
  chunked::M2ChunkedFile<V> out = this->chunks;
  out.md21_image.bytes.clear();
  // The model file is written around the image in its buffer: the image goes
  // where its chunk will start (unless a list before it changes size), with
  // room after it for the other chunks, their FileDataID lists at the most
  // they can hold.
  const std::size_t head = formats::detail::payload_place(out, md21_slot);
  const std::size_t lists = this->skins.size() + this->lod_skins.size() + this->bone_files.size() + 2;
  const std::size_t room = formats::detail::encoded_size_hint(out) + 4 * lists + 8 * sequences.size() + 8 * 6;
  AnimBuffers buffers;
  auto image = _write_image(buffers, sequences, head, room);
  if (!image) return std::unexpected(std::move(image.error()));

  auto bone_ids = _write_bone_files(fs, paths);
  if (!bone_ids) return std::unexpected(std::move(bone_ids.error()));
  out.anim_fdids.clear();
  if (with_skeleton) {
    if (auto r = _write_skeleton(fs, paths, buffers, sequences, *bone_ids, out); !r) return r;
  } else {
    if (auto r = _write_anim_files(fs, paths, buffers, out); !r) return r;
    out.bone_fdids = std::move(*bone_ids);
  }
  if (auto r = _write_skins(fs, paths, out); !r) return r;
  if (auto r = _write_physics(fs, paths, out); !r) return r;
  // Last, so that a stored model never names satellites of a failed write.
  if (auto r = formats::detail::write_entity_around(out, md21_slot, *image, head); !r) return r;
  if (auto id = fs.add_file(path, *image); !id) return std::unexpected(std::move(id.error()));
  return {};
}

template <ClientVersion V>
template <class FS>
Expected<> M2<V>::_write_skins(FS& fs, const SatellitePaths& paths, chunked::M2ChunkedFile<V>& out) const
  requires chunked
{
  out.skin_fdids.clear();
  // Views, then lod skins (g counting from 0, their names from _lod01).
  auto store = [&](const auto& skins, auto name, std::string_view label) -> Expected<> {
    for (std::size_t i = 0; i < skins.size(); ++i) {
      auto bytes = skins[i].write();
      if (!bytes) return std::unexpected(std::move(bytes.error()));
      auto id = fs.add_linked_file((paths.*name)(i), *bytes);
      if (!id) return std::unexpected(wrap_error(fmt::format("{} {}", label, i), id.error()));
      out.skin_fdids.push_back(id->value);
    }
    return {};
  };
  if (auto r = store(this->skins, &SatellitePaths::view_name, "skin"); !r) return r;
  return store(this->lod_skins, &SatellitePaths::lod_skin_name, "lod skin");
}

template <ClientVersion V>
template <class FS>
Expected<> M2<V>::_write_physics(FS& fs, const SatellitePaths& paths, chunked::M2ChunkedFile<V>& out) const
  requires chunked
{
  out.phys_fdid.clear();
  if (this->phys.empty()) return {};
  auto id = fs.add_linked_file(paths.physics_name(), this->phys.bytes);
  if (!id) return std::unexpected(wrap_error(".phys", id.error()));
  out.phys_fdid.push_back(id->value);
  return {};
}

template <ClientVersion V>
template <class FS>
Expected<std::vector<u32>> M2<V>::_write_bone_files(FS& fs, const SatellitePaths& paths) const
  requires chunked
{
  std::vector<u32> ids;
  ids.reserve(this->bone_files.size());
  for (std::size_t i = 0; i < this->bone_files.size(); ++i) {
    auto bytes = this->bone_files[i].write();
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    auto id = fs.add_linked_file(paths.bone_name(i), *bytes);
    if (!id) return std::unexpected(wrap_error(fmt::format(".bone {}", i), id.error()));
    ids.push_back(id->value);
  }
  return ids;
}

template <ClientVersion V>
template <class FS>
Expected<> M2<V>::_write_anim_files(FS& fs, const SatellitePaths& paths, const AnimBuffers& buffers,
                                    chunked::M2ChunkedFile<V>& out) const
  requires chunked
{
  const bool as_chunk = (root.global_flags & static_cast<u32>(root::GlobalFlags::ChunkedAnimFiles)) != 0;
  for (const auto& [k, data] : buffers.buffers) {
    Expected<FileDataID> id;
    if (as_chunk) {
      auto bytes = anim_chunk_file({{afm2_chunk, data}});
      if (!bytes) return std::unexpected(anim_file_error(k, bytes.error()));
      id = fs.add_linked_file(paths.anim_name(k), *bytes);
    } else {
      id = fs.add_linked_file(paths.anim_name(k), data);
    }
    if (!id) return std::unexpected(anim_file_error(k, id.error()));
    out.anim_fdids.push_back({k.anim_id, k.sub_anim_id, id->value});
  }
  return {};
}

template <ClientVersion V>
template <class FS>
Expected<> M2<V>::_write_skeleton(FS& fs, const SatellitePaths& paths, const AnimBuffers& model_buffers,
                                  const std::vector<Sequence>& sequences, const std::vector<u32>& bone_file_ids,
                                  chunked::M2ChunkedFile<V>& out) const
  requires chunked
{
  AnimBuffers bones, attachments;
  ByteBuffer file;
  std::size_t head = 0;
  auto encoded =
      skeleton_file_copy(this->skel, sequences, bones, attachments, file, head, 4 * bone_file_ids.size());
  if (!encoded) return std::unexpected(std::move(encoded.error()));
  Skeleton<versions::legion>& copy = *encoded;
  copy.anim_fdids.clear();
  if (auto r = store_skeleton_anim_files(fs, paths, model_buffers.buffers, attachments, bones, copy.anim_fdids); !r)
    return r;
  copy.bone_fdids = bone_file_ids;
  if (auto r = formats::detail::write_entity_around(copy, skb1_slot, file, head); !r) return r;
  auto id = fs.add_linked_file(paths.skeleton_name(), file);
  if (!id) return std::unexpected(wrap_error(".skel", id.error()));
  out.skeleton_fdid.assign(1, id->value);
  return {};
}

}  // namespace ostrel::formats::m2::detail

// The explicit instantiation of one era's model with its roads over FS.
#define OSTREL_M2_INSTANTIATE_MODEL(V, FS)              \
  template struct ostrel::formats::m2::detail::M2<V>; \
  OSTREL_M2_MODEL_ROADS(, V, FS)
