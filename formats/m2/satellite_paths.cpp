/*
 * Cuts the model suffix off a path once, in the constructor, and builds every satellite name by
 * appending to the stem kept from it. A separate check turns the list of satellites a read went on
 * without into one error, which lets a write stop before it stores anything.
 */
#include "formats/m2/satellite_paths.h"

#include <array>

#include "core/format.h"

namespace ostrel::formats::m2 {

namespace {
// The match is exact, so a mixed spelling such as .Mdx is not cut and stays in the stem.
constexpr std::array<std::string_view, 8> model_suffixes{".m2", ".M2", ".mdx", ".MDX", ".mdl", ".MDL", ".skel", ".SKEL"};
}

SatellitePaths::SatellitePaths(std::string_view path) : stem(path) {
  for (std::string_view s : model_suffixes) {
    if (path.ends_with(s)) {
      // The length comes from path, not from stem: bear.m2 has 7 characters, less 3 for the suffix
      // leaves bear.
      stem.resize(path.size() - s.size());
      return;
    }
  }
}

// 02 is a least width, not a limit: view 3 gives 03 and view 100 gives 100.
std::string SatellitePaths::view_name(std::size_t view) const { return fmt::format("{}{:02}.skin", stem, view); }
std::string SatellitePaths::lod_skin_name(std::size_t index) const {
  return fmt::format("{}_lod{:02}.skin", stem, index + 1);
}
std::string SatellitePaths::anim_name(SequenceKey key) const {
  return fmt::format("{}{:04}-{:02}.anim", stem, key.anim_id, key.sub_anim_id);
}
std::string SatellitePaths::bone_name(std::size_t index) const { return fmt::format("{}_{:02}.bone", stem, index); }
std::string SatellitePaths::skeleton_name() const { return stem + ".skel"; }
std::string SatellitePaths::physics_name() const { return stem + ".phys"; }

Expected<> check_satellites_loaded(std::string_view entity, std::span<const UnloadedSatellite> unloaded) {
  if (unloaded.empty()) return {};
  std::string names;
  for (const UnloadedSatellite& u : unloaded) {
    if (!names.empty()) names += ", ";
    names += fmt::format("{} ({})", u.name, error_code_spelling(u.code));
  }
  return fail(ErrorCode::InvalidEntityState,
              fmt::format("the {} was read without {}, which the filesystem could not serve; writing it would lose "
                          "their data: read it again through a filesystem that can",
                          entity, names));
}

}  // namespace ostrel::formats::m2
