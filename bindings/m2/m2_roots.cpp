// The MD20 body classes of formats.m2.root, one per body layout, and their
// abstract family class.
#include "bindings/m2/m2_record_binder.h"

namespace ostrel_py::m2 {
namespace {

// Matched to members by name, so each spelling must equal the one in the codec's member table; a
// misspelt row leaves its member without text, which fails the import. Row order here does not set
// property order: field_rows walks the member table, then moves the members of leading mixins to
// the front. One table serves all layouts, so a row such as playable_animation_lookup simply goes
// unused by an era whose record lacks that member.
constexpr FieldDoc root_docs[] = {
    {"playable_animation_lookup", "Playable-animation fallbacks, one per AnimationData.dbc id (pre-WotLK)."},
    {"skin_profiles",
     "The skin profiles (LOD views), embedded in the model pre-WotLK; WotLK+ moves them to .skin files."},
    {"texture_flipbooks", "Texture flipbooks (pre-WotLK; never seen engaged)."},
    {"texture_combiner_combos",
     "Second-texture material override combos; present in the layout only under global flag 0x8 (TBC+)."},
    {"format_version", "The MD20 format version (256 vanilla .. 274 Legion+)."},
    {"name", "The model's internal name; empty in 9.2+ files."},
    {"global_flags", "Global flags, see GlobalFlags."},
    {"global_loops", "Global-sequence loop lengths (timestamps)."},
    {"sequences", "The animation sequences."},
    {"sequence_lookups",
     "Animation-id hash table: AnimationData.dbc id -> sequence index, quadratic probing, -1 empty."},
    {"bones", "The bones (MAX_BONES nominally 256)."},
    {"key_bone_lookup", "Key-bone lookup: key bone slot -> bone index, -1 if none."},
    {"vertices", "The global vertex list (Z-up model space)."},
    {"colors", "Color and alpha animations, referenced from skin batches."},
    {"textures", "The texture definitions."},
    {"texture_weights", "Global transparency weights."},
    {"texture_transforms", "UV animations."},
    {"replacable_texture_lookup", "Replacable-texture reverse lookup: replacable id -> texture index or -1."},
    {"materials", "Materials: render flags + blending modes."},
    {"bone_lookup_table", "Bone lookup: skin sections select bone subsets through it."},
    {"texture_lookup_table", "Texture lookup: batches select textures through it."},
    {"texture_mapping_lookup_table",
     "Texture-mapping lookup: -1 environment, 0 first UV set, 1 second (unused since Cata)."},
    {"transparency_lookup_table", "Transparency lookup: batches select texture weights through it."},
    {"texture_transforms_lookup_table", "Texture-transform lookup: batches select UV animations through it, -1 static."},
    {"bounding_box", "The render bounds."},
    {"bounding_sphere_radius", "The render bounding-sphere radius."},
    {"collision_box", "The collision bounds."},
    {"collision_sphere_radius", "The collision bounding-sphere radius."},
    {"collision_triangles", "Collision-hull triangle indices (3 per face)."},
    {"collision_vertices", "Collision-hull vertices."},
    {"collision_normals", "Collision-hull per-face normals."},
    {"attachments", "Attachment points (weapons, effects, name plates)."},
    {"attachment_lookup_table", "Attachment lookup: attachment id -> index."},
    {"events", "Timed events (sounds, footsteps, death thud)."},
    {"lights", "Model lights."},
    {"cameras", "Cameras (portrait, character info, flyby)."},
    {"camera_lookup_table", "Camera lookup: camera type -> index."},
    {"ribbon_emitters", "Ribbon (trail) emitters."},
    {"particle_emitters", "Particle emitters."},
};
// Kept as read and written back, but no property: the model write stamps
// the view count from its skins.
constexpr const char* root_hidden[] = {"magic", "num_skin_profiles"};

}  // namespace

// Expands to a partial specialisation of RecordFace covering M2Root<E> for any E, so a new era
// needs no face of its own. The arguments fill Face by position: the empty braces stand for
// overrides, which keeps root_hidden in the hidden slot, and methods stays null. fill_entity uses
// this face for the property rows alone.
OSTREL_M2_ERA_FACE(m2f::root::M2Root, root_docs, {}, root_hidden)

}  // namespace ostrel_py::m2

// These explicit instantiations emit the creators and fillers that other units link against, so a
// further layout needs its own line here, after the face above. Their order does not matter, but
// the order of calls at import does: create_class for M2RootBase must run before that of the eras,
// whose nb::class_ names it as base, and each class must be created before its filler, which
// fetches it from the module by name. The family class gets only copying and equality; the
// entities also get read, write, validation and properties, with vector members as read-only
// views.
OSTREL_M2_BIND_FAMILY(ostrel::formats::m2::root::M2RootBase)
OSTREL_M2_BIND_ENTITY(ostrel::formats::m2::root::M2Root<ostrel::versions::vanilla>)
OSTREL_M2_BIND_ENTITY(ostrel::formats::m2::root::M2Root<ostrel::versions::tbc>)
OSTREL_M2_BIND_ENTITY(ostrel::formats::m2::root::M2Root<ostrel::versions::wotlk>)
OSTREL_M2_BIND_ENTITY(ostrel::formats::m2::root::M2Root<ostrel::versions::cata>)
OSTREL_M2_BIND_ENTITY(ostrel::formats::m2::root::M2Root<ostrel::versions::wod>)
OSTREL_M2_BIND_ENTITY(ostrel::formats::m2::root::M2Root<ostrel::versions::legion>)
