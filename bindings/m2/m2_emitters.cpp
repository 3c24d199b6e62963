// The emitters of root.record: ribbons of both track layouts and the four
// particle layouts.
#include "bindings/m2/m2_record_binder.h"
#include "bindings/m2/m2_texts.h"

namespace ostrel_py::m2 {
namespace {

namespace det = m2f::root::record::detail;

// The rows pair a field name with the docstring Python shows for it. One table serves both ribbon
// layouts bound at the end, so it also carries the rows marked WotLK+, whose fields the older
// layout doesn't have. A text here must therefore hold for both layouts, or say which version it
// is about.
constexpr FieldDoc ribbon_docs[] = {
    {"ribbon_id", "Always -1 in known files."},
    {"bone_index", "The bone the ribbon trails from."},
    {"position", "Relative to that bone."},
    {"texture_indices", "Into the model's textures."},
    {"material_indices", "Into the model's materials."},
    {"color", "RGB multiplier for the material."},
    {"alpha", "0 transparent .. 0x7FFF opaque."},
    {"height_above", "Ribbon width above the bone origin."},
    {"height_below", "Ribbon width below the bone origin; do not set equal to height_above."},
    {"edges_per_second", "Quad emission rate."},
    {"edge_lifetime", "Seconds a quad stays around."},
    {"gravity", "Sinks/rises the ribbon over time."},
    {"texture_rows", "Flipbook tiling."},
    {"texture_cols", "Flipbook tiling."},
    {"tex_slot", "Animated flipbook cell index."},
    {"visibility", "Bool track: ribbon visible."},
    {"priority_plane", "Render priority plane (WotLK+)."},
    {"ribbon_color_index", "ParticleColor.dbc replacement-color index (WotLK+)."},
    {"texture_transform_lookup_index",
     "Index into the texture-transform combos, applied only under global flag 0x20000 (WotLK+)."},
};

// This is the union of the fields of four particle layouts, not the shape of any one. The static
// ramps (color_values, scale_values, lifespan_uv_anim and the like) belong to the older layouts,
// while color_track, alpha_track, scale_track and head_uv_anim replace them from WotLK on. A name
// whose meaning changes between layouts keeps its oldest text here and gets the newer one from
// particle_overrides. The variation fields are added to their base: lifespan 2 with
// lifespan_variation 0.5 gives lives between 1.5 and 2.5 seconds.
constexpr FieldDoc particle_docs[] = {
    {"particle_id", "Always -1 in known files."},
    {"flags", m2_texts::particle_flags},
    {"position", "Relative to the bone."},
    {"bone_id", "The bone the emitter attaches to."},
    {"texture_id", "Into the model's textures."},
    {"geometry_model_filename", "Spawns model particles when set."},
    {"recursion_model_filename", "Child emitters come from this model."},
    {"blending_type", m2_texts::particle_blending_type},
    {"emitter_type", "1 plane, 2 sphere, 3 spline, 4 bone."},
    {"particle_color_index", "ParticleColor.dbc row selector (0/11/12/13)."},
    {"particle_type", "Render type; in practice implied by flags and model."},
    {"head_or_tail", "0 head, 1 tail, 2 both."},
    {"multi_tex_scale", "2.5 fixed-point per extra layer."},
    {"priority_plane", "Render priority plane."},
    {"rows", "Flipbook tiling."},
    {"columns", "Flipbook tiling."},
    {"emission_speed", "Base emission velocity."},
    {"speed_variation", "Random emission-speed variation (0..1)."},
    {"vertical_range", "Max polar angle (0..pi): of the initial velocity for plane, of the position for sphere emitters."},
    {"horizontal_range",
     "Max azimuth angle (0..2*pi): of the initial velocity for plane, of the position for sphere emitters."},
    {"gravity", "Gravity; a compressed direction vector under the CompressedGravity flag."},
    {"lifespan", "Seconds each particle stays alive."},
    {"lifespan_variation", "+ lifespan_variation * random(-1, 1)."},
    {"emission_rate", "Particles emitted per second."},
    {"emission_rate_variation", "+ emission_rate_variation * random(-1, 1), rerolled per update."},
    {"emission_area_width", "Plane: emission area width; sphere: max radius."},
    {"emission_area_length", "Plane: emission area length; sphere: min radius."},
    {"z_source", "If > 0, initial velocity points from (0, 0, z_source) to the spawn point."},
    {"mid_point", "Parametric middle of the lifespan."},
    {"color_values", "Start/middle/end BGRA multiply."},
    {"scale_values", "Start/middle/end scale."},
    {"lifespan_uv_anim", "Head flipbook cells, first half of life (start/middle/end)."},
    {"decay_uv_anim", "Head flipbook cells, second half of life (start/middle/end)."},
    {"tail_uv_anim", "Tail flipbook cells, first half of life (start/end)."},
    {"tail_decay_uv_anim", "Tail flipbook cells, second half of life (start/end)."},
    {"color_track", "Usually 3 keys: start/middle/end."},
    {"alpha_track", "Opacity ramp: 0 transparent .. 0x7FFF opaque."},
    {"scale_track", "Particle size ramp."},
    {"scale_vary", "Random per-particle scale variation."},
    {"head_uv_anim", "Head flipbook cell ramp."},
    {"tail_length", "Multiplier to the computed tail length."},
    {"twinkle_speed", "Blinking speed."},
    {"twinkle_percent", "Fraction of the time visible (1.0 = always)."},
    {"twinkle_scale", "Min/max random scale variation."},
    {"inherit_velocity_scale", "Scales velocity inherited from the parent particle."},
    {"drag", "Speed is multiplied by exp(-drag * t)."},
    {"spin", "1.0 = one full turn over the lifetime."},
    {"base_spin", "Initial quad rotation."},
    {"base_spin_variation", "Random variation of base_spin."},
    {"spin_speed", "Quad rotation per second."},
    {"spin_speed_variation", "Random variation of spin_speed."},
    {"tumble", "Angular velocity bounds (model particles)."},
    {"wind_vector", "Static wind, unless DynamicWind flag."},
    {"wind_time", "Undocumented; paired with the static wind vector."},
    {"follow_speed1", "Emitter-follow ramp: at this emitter speed particles follow by follow_scale1."},
    {"follow_scale1", "Fraction of emitter motion applied at follow_speed1."},
    {"follow_speed2", "Second point of the emitter-follow ramp."},
    {"follow_scale2", "Fraction of emitter motion applied at follow_speed2."},
    {"spline_points", "Spline emitter path."},
    {"enabled_in", "Bool track: emitter active."},
    {"multi_tex_scroll_mid", "Per extra layer."},
    {"multi_tex_scroll_range", "Per extra layer."},
};
// The WotLK+ tail flipbook is a ramp, and the Cata+ texture id packs three.
constexpr FieldDoc particle_wotlk_docs[] = {{"tail_uv_anim", "Tail flipbook cell ramp."}};
// The tail_uv_anim row is repeated from the WotLK table because particle_overrides hands out
// exactly one table and doesn't chain them. Without the repeat, Cata particles would fall back to
// the start/end wording of the static ramp. A change to that text has to be made in both tables.
// The packed texture_id holds 15 bits in all, so each of its three ids lies in 0..31.
constexpr FieldDoc particle_cata_docs[] = {{"tail_uv_anim", "Tail flipbook cell ramp."},
                                           {"texture_id", "3x5-bit texture ids under the MultiTexture flag."}};

// Picks the texts that replace rows of particle_docs for one version. The tests go upward and each
// relies on the one before: vanilla and TBC leave at the first with an empty span, WotLK at the
// second with one row, and Cata and everything later gets two rows. The returned spans point at
// namespace-scope arrays, so they stay valid for the whole run.
constexpr std::span<const FieldDoc> particle_overrides(ClientVersion e) {
  if (e < versions::wotlk) return {};
  if (e < versions::cata) return particle_wotlk_docs;
  return particle_cata_docs;
}

}  // namespace

// Ribbons pass their table alone because its texts fit both layouts. Particles add an override
// table chosen by E, the version of the layout being described, which is why particle_overrides
// has to be usable at compile time. These lines stand inside the namespace since they use its det
// alias and the unnamed namespace's tables.
OSTREL_M2_ERA_FACE(det::M2Ribbon, ribbon_docs)
OSTREL_M2_ERA_FACE(det::M2Particle, particle_docs, particle_overrides(E))

}  // namespace ostrel_py::m2

// One line per distinct layout, not per client version: a TBC ribbon uses the vanilla layout and a
// Cata ribbon the WotLK one. The same two ribbon and four particle types appear in record_classes
// of the module unit, which takes the addresses of their create and fill functions, so a new
// layout needs a line here and an entry there. The names are spelled out in full because the det
// alias isn't visible outside ostrel_py::m2.
OSTREL_M2_BIND_RECORD(ostrel::formats::m2::root::record::detail::M2Ribbon<ostrel::versions::vanilla>)
OSTREL_M2_BIND_RECORD(ostrel::formats::m2::root::record::detail::M2Ribbon<ostrel::versions::wotlk>)
OSTREL_M2_BIND_RECORD(ostrel::formats::m2::root::record::detail::M2Particle<ostrel::versions::vanilla>)
OSTREL_M2_BIND_RECORD(ostrel::formats::m2::root::record::detail::M2Particle<ostrel::versions::tbc>)
OSTREL_M2_BIND_RECORD(ostrel::formats::m2::root::record::detail::M2Particle<ostrel::versions::wotlk>)
OSTREL_M2_BIND_RECORD(ostrel::formats::m2::root::record::detail::M2Particle<ostrel::versions::cata>)
