#pragma once
// The names of a model's or skeleton's satellite files, formatted from one
// stem: the path without its model suffix, otherwise as given (case and
// separators kept; readers normalise the names they build keys from).
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/m2/anim_buffers.h"

namespace ostrel::formats::m2 {

// An optional satellite (an .anim file, the .phys file, a parent skeleton)
// that a read went on without although the filesystem may hold it: one it
// cannot serve by FileDataID (a path-addressed client) or whose content is
// encrypted with a key it lacks. The entity remembers it, because a write
// would replace that file's data with nothing.
struct UnloadedSatellite {
  std::string name;  // as the read's messages name it: "anim 0001-00", ".phys", "parent skeleton"
  ErrorCode code = ErrorCode::FdidNotResolvable;
  friend bool operator==(const UnloadedSatellite&, const UnloadedSatellite&) = default;
};

// Writing an entity read without some of its satellites is refused, naming
// them, before anything is stored; `entity` is "model" or "skeleton".
Expected<> check_satellites_loaded(std::string_view entity, std::span<const UnloadedSatellite> unloaded);

struct SatellitePaths {
  std::string stem;

  // Removes at most one of .m2 .M2 .mdx .MDX .mdl .MDL .skel .SKEL.
  explicit SatellitePaths(std::string_view path);

  std::string view_name(std::size_t view) const;            // {stem}{:02}.skin
  std::string lod_skin_name(std::size_t index) const;       // {stem}_lod{:02}.skin, the first is _lod01
  std::string anim_name(SequenceKey key) const;             // {stem}{:04}-{:02}.anim
  std::string bone_name(std::size_t index) const;           // {stem}_{:02}.bone
  std::string skeleton_name() const;                        // {stem}.skel
  std::string physics_name() const;                         // {stem}.phys

  friend bool operator==(const SatellitePaths&, const SatellitePaths&) = default;
};

}  // namespace ostrel::formats::m2
