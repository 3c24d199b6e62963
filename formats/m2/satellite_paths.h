#pragma once
// The names of a model's or skeleton's satellite files, formatted from one
// stem: the path without its model suffix, otherwise as given (case and
// separators kept; readers normalise the names they build keys from).
#include <string>
#include <string_view>

#include "formats/m2/anim_buffers.h"

namespace ostrel::formats::m2 {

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
