// The member walk of every body layout. The layouts before 3.3.5 walk their
// embedded views and flipbooks first; everything after is one walk whose
// records take the era's layout.
#include <span>

#include "formats/m2/validation.h"

namespace ostrel::formats::m2 {

namespace {

// An empty list passes, since 0 % 3 is 0. A list of 7 indices fails: two triangles use 6 and one
// index is left over.
void check_multiple_of_three(std::size_t count, std::string_view path, ValidationReport& report) {
  if (count % 3 != 0) report.add_error(std::string(path), fmt::format("count {} is not a multiple of {}", count, 3));
}

}  // namespace

// Adds only errors, with paths relative to the body; M2::validate() puts "root" in front of them
// afterwards. Events are not walked here, because their tracks have no values to count against the
// timestamps, but validate_root_writes does visit them.
template <ClientVersion E>
void validate_m2_root_members(const root::M2Root<E>& root, ValidationReport& report) {
  using Root = root::M2Root<E>;
  using std::span;
  // One generic lambda serves every record type: each instantiation walks the member table of its
  // own record and compares the counts of the tracks it finds there.
  const auto tracks = [&](const auto& record) { validate_record_tracks(record, report); };

  // Only the layouts derived from DataPreWotlk have these two members, so the branch must be
  // discarded at compile time for the others. The views are checked against themselves here;
  // M2::validate() later checks the same views against the body.
  if constexpr (std::is_base_of_v<root::detail::DataPreWotlk<E>, Root>) {
    validate_elements(root.skin_profiles, "skin_profiles", report, [&](const auto& view) {
      validate_skin_buffers(view, report);
      validate_skin_sections(view, report);
    });
    validate_elements(root.texture_flipbooks, "texture_flipbooks", report, tracks);
  }
  check_index_range(span<const i16>(root.sequence_lookups), root.sequences.size(), "sequence_lookups", "sequences",
                    report);
  // Only the tracks of the bones are checked here. The lookups into the bones are left to
  // M2::validate(), which may have to take the bone count from the skeleton.
  validate_elements(root.bones, "bones", report, tracks);
  validate_elements(root.colors, "colors", report, tracks);
  validate_elements(root.texture_weights, "texture_weights", report, tracks);
  validate_elements(root.texture_transforms, "texture_transforms", report, tracks);
  check_index_range(span<const i16>(root.replacable_texture_lookup), root.textures.size(),
                    "replacable_texture_lookup", "textures", report);
  // SkipFFFF marks a table in which 0xFFFF means "none", so such an entry is not reported as out
  // of range.
  check_index_range(SkipFFFF{root.texture_lookup_table}, root.textures.size(), "texture_lookup_table", "textures",
                    report);
  check_index_range(SkipFFFF{root.transparency_lookup_table}, root.texture_weights.size(),
                    "transparency_lookup_table", "texture_weights", report);
  check_index_range(span<const i16>(root.texture_transforms_lookup_table), root.texture_transforms.size(),
                    "texture_transforms_lookup_table", "texture_transforms", report);
  // Collision triangles have no none value: 0xFFFF is checked like any entry.
  check_multiple_of_three(root.collision_triangles.size(), "collision_triangles", report);
  check_index_range(span<const u16>(root.collision_triangles), root.collision_vertices.size(), "collision_triangles",
                    "collision_vertices", report);
  // There is one normal per triangle, that is per three indices: 36 indices go with 12 normals.
  check_count_multiple(root.collision_normals.size(), 3, root.collision_triangles.size(), "collision_normals",
                       "collision_triangles", report);
  validate_elements(root.attachments, "attachments", report, tracks);
  check_index_range(SkipFFFF{root.attachment_lookup_table}, root.attachments.size(), "attachment_lookup_table",
                    "attachments", report);
  validate_elements(root.lights, "lights", report, tracks);
  validate_elements(root.cameras, "cameras", report, tracks);
  check_index_range(SkipFFFF{root.camera_lookup_table}, root.cameras.size(), "camera_lookup_table", "cameras",
                    report);
  validate_elements(root.ribbon_emitters, "ribbon_emitters", report, tracks);
  // Besides tracks, emitters can hold FBlock ramps, whose keys are compared with their timestamps
  // in the same walk.
  validate_elements(root.particle_emitters, "particle_emitters", report, tracks);
}

// Adds only warnings and runs after all the errors of the model: the caller notes the report size
// first and prefixes just what is added here. When errors have already filled the report, the
// element loops below end before their first element.
template <ClientVersion E>
void validate_root_writes(const root::M2Root<E>& root, std::span<const u8> aliases, ValidationReport& report) {
  using Root = root::M2Root<E>;
  check_text_members(root, report);
  // An empty table loses nothing, so the flag matters only when there are entries to drop.
  if constexpr (std::is_base_of_v<root::detail::DataTbc, Root>)
    if (!root.texture_combiner_combos.empty() && !root::uses_combiner_combos(root))
      report.add_warning("texture_combiner_combos",
                         fmt::format("{} entries are not written: global_flags lacks UseTextureCombinerCombos (0x8)",
                                     root.texture_combiner_combos.size()));
  const auto texts = [&](const auto& record) { check_text_members(record, report); };
  validate_elements(root.textures, "textures", report, texts);
  validate_elements(root.particle_emitters, "particle_emitters", report, texts);

  // The two branches exclude each other because a track before 3.3.5 has one flat list of
  // timestamps and no per-sequence arrays an alias could lose. `aliases` is therefore ignored for
  // those layouts.
  if constexpr (E < versions::wotlk) {
    validate_elements(root.skin_profiles, "skin_profiles", report,
                      [&](const auto& view) { validate_profile_writes(view, report); });
    validate_elements(root.ribbon_emitters, "ribbon_emitters", report, [&](const auto& ribbon) {
      // A value of 0 is left alone because it reads back as 0 anyway; a priority_plane of 2 gives
      // one warning.
      const auto tail = [&](std::string_view name, int value) {
        if (value != 0)
          report.add_warning(std::string(name), fmt::format("{} is not written: the ribbon layout before 3.3.5 has no "
                                                            "such field, so it reads back as 0",
                                                            value));
      };
      tail("priority_plane", ribbon.priority_plane);
      tail("ribbon_color_index", ribbon.ribbon_color_index);
      tail("texture_transform_lookup_index", ribbon.texture_transform_lookup_index);
    });
  } else if (!aliases.empty()) {
    // `aliases` has one byte per sequence. With {0, 1, 0}, a track that follows the sequences and
    // has 4 timestamps in list 1 gets one warning, for sequence 1.
    const auto tracks = [&](const auto& record) { check_alias_tracks(record, aliases, report); };
    validate_elements(root.bones, "bones", report, tracks);
    validate_elements(root.colors, "colors", report, tracks);
    validate_elements(root.texture_weights, "texture_weights", report, tracks);
    validate_elements(root.texture_transforms, "texture_transforms", report, tracks);
    validate_elements(root.attachments, "attachments", report, tracks);
    // Event tracks have no values, but their timestamps are stored per sequence and are lost for
    // an alias just the same.
    validate_elements(root.events, "events", report, tracks);
    validate_elements(root.lights, "lights", report, tracks);
    validate_elements(root.cameras, "cameras", report, tracks);
    validate_elements(root.ribbon_emitters, "ribbon_emitters", report, tracks);
    validate_elements(root.particle_emitters, "particle_emitters", report, tracks);
  }
}

// The header only declares these two templates, so each root layout must be instantiated here or
// its callers fail to link. The macro is variadic so that a type with commas in its template
// arguments passes through whole.
#define OSTREL_M2_INSTANTIATE_ROOT_WALK(...)                                        \
  template void validate_m2_root_members(const __VA_ARGS__&, ValidationReport&); \
  template void validate_root_writes(const __VA_ARGS__&, std::span<const u8>, ValidationReport&);
OSTREL_M2_ROOTS(OSTREL_M2_INSTANTIATE_ROOT_WALK)

}  // namespace ostrel::formats::m2
