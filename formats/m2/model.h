#pragma once
// A whole M2 model of one client release: the MD20 body with every satellite
// baked in. Before 3.3.5 the body is the model; from 3.3.5 on its views are
// .skin files and external sequences keep their track data in .anim files
// (AssemblySkins); from 7.3.5 on the model file is a chunk stream naming a
// skeleton, views, lod skins, .bone files and a .phys file by FileDataID
// (AssemblyLegion).
#include "formats/m2/anim_buffers.h"
#include "formats/m2/bone_file.h"
#include "formats/m2/header_check.h"
#include "formats/m2/m2_chunked_file.h"
#include "formats/m2/root.h"
#include "formats/m2/satellite_paths.h"
#include "formats/m2/skeleton.h"
#include "formats/m2/skin.h"

namespace ostrel::formats::m2 {

// Era gates: per-sequence timelines with .skin and .anim satellites (after
// 2.4.3, from 3.3.5), and the chunked container (after 6.2.4, from 7.3.5).
inline constexpr ClientVersion m2_per_sequence_timelines{3, 0, 0, 0};
inline constexpr ClientVersion m2_chunked_container{7, 0, 0, 0};

// The empty family base of every model era.
struct M2Base {
  friend constexpr bool operator==(const M2Base&, const M2Base&) { return true; }
};

}  // namespace ostrel::formats::m2

namespace ostrel::formats::m2::detail {

// The view type of each era from 3.3.5 on.
template <ClientVersion V>
using ModelSkin = skin::detail::Skin<V == versions::wotlk ? versions::wotlk : versions::cata>;

template <ClientVersion V>
struct AssemblySkins {
  std::vector<ModelSkin<V>> skins;
  // The .anim files (and from 7.3.5 on the .phys file) that the read went
  // on without; a write is refused while any is listed.
  std::vector<UnloadedSatellite> unloaded_satellites;
  friend bool operator==(const AssemblySkins&, const AssemblySkins&) = default;
};

template <ClientVersion V>
struct AssemblyLegion {
  chunked::M2ChunkedFile<V> chunks;
  std::vector<skin::detail::Skin<versions::cata>> lod_skins;
  ChunkBlob phys;
  Skeleton<versions::legion> skel;
  std::vector<bone::BoneFile> bone_files;
  friend bool operator==(const AssemblyLegion&, const AssemblyLegion&) = default;
};

template <ClientVersion V>
struct M2 : M2Base,
            std::conditional_t<(m2_per_sequence_timelines <= V), AssemblySkins<V>, absent<AssemblySkins<V>>>,
            std::conditional_t<(m2_chunked_container <= V), AssemblyLegion<V>, absent<AssemblyLegion<V>>> {
  static constexpr ClientVersion era = V;
  static constexpr bool has_skins = m2_per_sequence_timelines <= V;
  static constexpr bool chunked = m2_chunked_container <= V;
  using Root = root::M2Root<root::root_era(V)>;
  using Sequence = typename Root::era::sequence;

  Root root;

  // Replaces the entity with the model of `key` and all its satellites; a
  // failed read leaves it as it was.
  Expected<> read(fs::FileSystem& fs, const FileKey& key);
  // Stores the model and its satellites; the entity is left as it is.
  Expected<> write(fs::FileSystem& fs, const FileKey& key) const;

  // A model of 7.3.5 or later is skeleton-based when its first SKID entry
  // names a file; the contents of `skel` never decide.
  bool skeleton_based() const
    requires chunked
  {
    return !this->chunks.skeleton_fdid.empty() && this->chunks.skeleton_fdid[0] != 0;
  }

  static Expected<> _check_header(u32 magic, u32 version) {
    return check_md20_header(magic, version, md20_version_window(V));
  }

  // The satellites the read went on without, with those of the skeleton of
  // a skeleton-based model named ".skel: ...".
  std::vector<UnloadedSatellite> _unloaded_satellites() const {
    std::vector<UnloadedSatellite> out;
    if constexpr (has_skins) out = this->unloaded_satellites;
    if constexpr (chunked)
      if (skeleton_based())
        for (const UnloadedSatellite& u : this->skel.unloaded_satellites) out.push_back({".skel: " + u.name, u.code});
    return out;
  }

  // The roads over any filesystem type with read_file, resolve, add_file and
  // kind, defined in model_files.h. `read` and `write` run _read_files and
  // _write_files over fs::FileSystem.
  template <class FS>
  Expected<> _read_files(FS& fs, const FileKey& key);
  // The same over the model file's bytes, already read under `key`.
  template <class FS>
  Expected<> _read_files(FS& fs, const FileKey& key, ByteView model_file);
  template <class FS>
  Expected<> _write_files(FS& fs, const FileKey& key) const;

  // Reading steps. Each fills this entity in place and leaves what it filled
  // when it fails; _read_files runs them on a fresh entity.
  template <class FS>
  Expected<> _read_monolithic(FS& fs, const FileKey& key, ByteView image)
    requires has_skins;
  template <class FS, class S>
  static Expected<> _read_skin_into(FS& fs, const FileKey& key, std::string_view label, std::vector<S>& out)
    requires has_skins;
  template <class FS>
  Expected<> _read_chunked(FS& fs, const FileKey& key, ByteView bytes)
    requires chunked;
  template <class FS>
  Expected<> _load_skeleton(FS& fs)
    requires chunked;
  template <class FS>
  Expected<> _read_chunked_body(FS& fs, const FileKey& key, bool with_skeleton)
    requires chunked;
  template <class FS>
  Expected<> _read_chunked_skins(FS& fs)
    requires chunked;
  template <class FS>
  Expected<> _read_bone_files(FS& fs, bool with_skeleton)
    requires chunked;
  template <class FS>
  Expected<> _read_physics(FS& fs)
    requires chunked;

  // Writing steps; none changes the entity. For a file to be written around
  // the image in its buffer: `head` zero bytes before it, `room` bytes kept
  // free after it.
  Expected<ByteBuffer> _write_image(AnimBuffers& buffers, const std::vector<Sequence>& sequences,
                                    std::size_t head = 0, std::size_t room = 0) const
    requires has_skins;
  template <class FS>
  Expected<> _write_monolithic(FS& fs, const std::string& path, const SatellitePaths& paths) const
    requires(has_skins && !chunked);
  template <class FS>
  Expected<> _write_chunked(FS& fs, const std::string& path, const SatellitePaths& paths) const
    requires chunked;
  template <class FS>
  Expected<> _write_skins(FS& fs, const SatellitePaths& paths, chunked::M2ChunkedFile<V>& out) const
    requires chunked;
  template <class FS>
  Expected<> _write_physics(FS& fs, const SatellitePaths& paths, chunked::M2ChunkedFile<V>& out) const
    requires chunked;
  template <class FS>
  Expected<std::vector<u32>> _write_bone_files(FS& fs, const SatellitePaths& paths) const
    requires chunked;
  template <class FS>
  Expected<> _write_anim_files(FS& fs, const SatellitePaths& paths, const AnimBuffers& buffers,
                               chunked::M2ChunkedFile<V>& out) const
    requires chunked;
  template <class FS>
  Expected<> _write_skeleton(FS& fs, const SatellitePaths& paths, const AnimBuffers& model_buffers,
                             const std::vector<Sequence>& sequences, const std::vector<u32>& bone_file_ids,
                             chunked::M2ChunkedFile<V>& out) const
    requires chunked;

  // The model's load contracts, body and views (formats/m2/validation_model.cpp).
  ValidationReport validate() const;
  Expected<> ensure_valid() const { return validate().to_result(); }

  friend bool operator==(const M2&, const M2&) = default;
};

}  // namespace ostrel::formats::m2::detail

// The ten model eras; 4.3.4 also serves 5.4.8.
#define OSTREL_M2_MODEL_ERAS(X)     \
  X(ostrel::versions::vanilla)      \
  X(ostrel::versions::tbc)          \
  X(ostrel::versions::wotlk)        \
  X(ostrel::versions::cata)         \
  X(ostrel::versions::wod)          \
  X(ostrel::versions::legion)       \
  X(ostrel::versions::bfa)          \
  X(ostrel::versions::shadowlands)  \
  X(ostrel::versions::dragonflight) \
  X(ostrel::versions::the_war_within)

#define OSTREL_M2_MODEL_ROADS(PREFIX, V, FS)                                                                \
  PREFIX template Expected<> ostrel::formats::m2::detail::M2<V>::_read_files<FS>(FS&, const FileKey&);     \
  PREFIX template Expected<> ostrel::formats::m2::detail::M2<V>::_read_files<FS>(FS&, const FileKey&,      \
                                                                               std::span<const std::byte>);   \
  PREFIX template Expected<> ostrel::formats::m2::detail::M2<V>::_write_files<FS>(FS&, const FileKey&) const;

#define OSTREL_M2_EXTERN_MODEL_ROADS(V) OSTREL_M2_MODEL_ROADS(extern, V, ostrel::fs::FileSystem)
namespace ostrel {
OSTREL_M2_MODEL_ERAS(OSTREL_M2_EXTERN_MODEL_ROADS)
}
#undef OSTREL_M2_EXTERN_MODEL_ROADS
