// The bone layouts (1.12.1, 2.4.3, 3.3.5) and the camera layouts (1.12.1,
// 3.3.5, 4.3.4) of root.record.
#include "bindings/m2/m2_record_binder.h"

namespace ostrel_py::m2 {
namespace {

namespace det = m2f::root::record::detail;

// One table serves all three bone layouts. Texts are found by field name, so the order of rows
// here does not set the order of the properties, but a bound field without a row makes field_doc
// throw.
constexpr FieldDoc bone_docs[] = {
    {"key_bone_id", "Key-bone-lookup back reference, -1 if none."},
    {"flags", "See BoneFlags."},
    {"parent_bone", "Parent bone index, -1 for roots."},
    {"submesh_id", "Mesh part id."},
    {"bone_name_crc", "CRC of the authoring bone name (debug only)."},
    {"translation", "Translation keyframes, relative to the parent bone."},
    {"rotation", "Rotation keyframes as compressed quaternions."},
    {"scale", "Scale keyframes."},
    {"pivot", "The bone's pivot point."},
};
// Replaces only the rotation text; the other names are not found here and fall through to
// bone_docs.
constexpr FieldDoc raw_rotation_docs[] = {{"rotation", "Rotation keyframes as raw quaternions."}};

constexpr FieldDoc camera_docs[] = {
    {"type", "0 portrait, 1 character info, -1 flyby."},
    {"fov", "Diagonal field of view, radians."},
    {"far_clip", "Far clip distance."},
    {"near_clip", "Near clip distance."},
    {"positions", "Spline track moving the camera, one spline per segment."},
    {"position_base", "Pivot point the position splines are relative to."},
    {"target_position", "Spline track moving the look-at target, one spline per segment."},
    {"target_position_base", "Pivot point the target splines are relative to."},
    {"roll", "0 .. 2*pi."},
};

}  // namespace

// For vanilla the condition holds and rotation reads as raw quaternions. For tbc and wotlk the
// override list is empty, so the compressed text applies. Both branches name the span type because
// the conditional needs a common one.
OSTREL_M2_ERA_FACE(det::M2CompBone, bone_docs,
                   E < versions::tbc ? std::span<const FieldDoc>(raw_rotation_docs) : std::span<const FieldDoc>())
OSTREL_M2_ERA_FACE(det::M2Camera, camera_docs)

}  // namespace ostrel_py::m2

// The list follows layouts, not client versions, which is why bones have no cata line and cameras
// no tbc line.
OSTREL_M2_BIND_RECORD(ostrel::formats::m2::root::record::detail::M2CompBone<ostrel::versions::vanilla>)
OSTREL_M2_BIND_RECORD(ostrel::formats::m2::root::record::detail::M2CompBone<ostrel::versions::tbc>)
OSTREL_M2_BIND_RECORD(ostrel::formats::m2::root::record::detail::M2CompBone<ostrel::versions::wotlk>)
OSTREL_M2_BIND_RECORD(ostrel::formats::m2::root::record::detail::M2Camera<ostrel::versions::vanilla>)
OSTREL_M2_BIND_RECORD(ostrel::formats::m2::root::record::detail::M2Camera<ostrel::versions::wotlk>)
OSTREL_M2_BIND_RECORD(ostrel::formats::m2::root::record::detail::M2Camera<ostrel::versions::cata>)
