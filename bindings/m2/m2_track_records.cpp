// The records of root.record that hold tracks, in both track layouts:
// colors, texture weights, flipbooks, texture transforms, attachments,
// events and lights.
#include "bindings/m2/m2_record_binder.h"
#include "bindings/m2/m2_texts.h"

namespace ostrel_py::m2 {
namespace {

namespace det = m2f::root::record::detail;

// Opacity is an integer scale up to 0x7FFF = 32767, so 0x4000 is about one half.
constexpr FieldDoc color_docs[] = {{"color", "RGB vertex color."}, {"alpha", "0 transparent .. 0x7FFF opaque."}};
// Because the two multiply, a weight of about one half over a color alpha of about one half leaves
// a quarter of full opacity.
constexpr FieldDoc texture_weight_docs[] = {
    {"weight", "0 transparent .. 0x7FFF opaque; multiplies the color block's alpha."}};
constexpr FieldDoc flipbook_docs[] = {{"frames", "Frame index keyframes."}};
// As rotation turns about the center, the UV point (0.5, 0.5) stays where it is, while the origin
// (0, 0) moves.
constexpr FieldDoc texture_transform_docs[] = {{"translation", "UV translation keyframes."},
                                               {"rotation", "UV rotation keyframes, pivoting at the texture center."},
                                               {"scaling", "UV scaling keyframes."}};
// The id's text comes from m2_texts because it cites a documentation page. position is an offset
// from the bone, so moving the point to another bone usually means working out a new position.
constexpr FieldDoc attachment_docs[] = {
    {"id", m2_texts::attachment_id},
    {"bone", "The bone the point follows."},
    {"unknown", "Unknown; almost always 0 (vanilla's BogBeast.m2 carries values here)."},
    {"position", "Relative to the bone, typically its pivot."},
    {"animate_attached", "Bool track: animate the attached model."},
};
// enabled has times but no values: keys at 100 and 400 mean two firings, not a span during which
// the event is on.
constexpr FieldDoc event_docs[] = {
    {"identifier", "Usually a '$xxx' four-char tag stored raw."},
    {"data", "Payload passed on fire (sound entry id, ...)."},
    {"bone", "The bone the event hangs off."},
    {"position", "Relative to the bone."},
    {"enabled", "Timestamp-only track: each key fires the event."},
};
// Color and intensity are separate tracks that get multiplied, so an intensity of 0 darkens the
// light whatever its color. With bone -1 there is no bone for position to be relative to.
constexpr FieldDoc light_docs[] = {
    {"type", "0 directional, 1 point."},
    {"bone", "Bone to attach to, -1 for none."},
    {"position", "Relative to the bone, if any."},
    {"ambient_color", "RGB ambient color (no alpha)."},
    {"ambient_intensity", "Multiplies the ambient color; defaults to 1.0."},
    {"diffuse_color", "RGB diffuse color (no alpha)."},
    {"diffuse_intensity", "Multiplies the diffuse color; defaults to 1.0."},
    {"attenuation_start", "Distance where attenuation begins."},
    {"attenuation_end", "Distance where the light fades out entirely."},
    {"visibility", "Bool track: the light is enabled."},
};

}  // namespace

// Each face takes one table for both track layouts: the layouts change the type of the track
// members, not the names documented here.
OSTREL_M2_ERA_FACE(det::M2Color, color_docs)
OSTREL_M2_ERA_FACE(det::M2TextureWeight, texture_weight_docs)
OSTREL_M2_ERA_FACE(det::M2TextureFlipbook, flipbook_docs)
OSTREL_M2_ERA_FACE(det::M2TextureTransform, texture_transform_docs)
OSTREL_M2_ERA_FACE(det::M2Attachment, attachment_docs)
OSTREL_M2_ERA_FACE(det::M2Event, event_docs)
OSTREL_M2_ERA_FACE(det::M2Light, light_docs)

}  // namespace ostrel_py::m2

// Lists the seven records once, so that both eras bind the same set. The lines are spliced before
// comments are removed, so a // comment inside the macro would swallow the rest of it. The
// expansions need no separators between them.
#define OSTREL_M2_BIND_TRACK_RECORDS(E)                                              \
  OSTREL_M2_BIND_RECORD(ostrel::formats::m2::root::record::detail::M2Color<E>)           \
  OSTREL_M2_BIND_RECORD(ostrel::formats::m2::root::record::detail::M2TextureWeight<E>)   \
  OSTREL_M2_BIND_RECORD(ostrel::formats::m2::root::record::detail::M2TextureFlipbook<E>) \
  OSTREL_M2_BIND_RECORD(ostrel::formats::m2::root::record::detail::M2TextureTransform<E>) \
  OSTREL_M2_BIND_RECORD(ostrel::formats::m2::root::record::detail::M2Attachment<E>)      \
  OSTREL_M2_BIND_RECORD(ostrel::formats::m2::root::record::detail::M2Event<E>)           \
  OSTREL_M2_BIND_RECORD(ostrel::formats::m2::root::record::detail::M2Light<E>)

// Two expansions of seven give fourteen classes. The vanilla tag selects the track layout used
// before WotLK, and the wotlk tag the one used from then on.
OSTREL_M2_BIND_TRACK_RECORDS(ostrel::versions::vanilla)
OSTREL_M2_BIND_TRACK_RECORDS(ostrel::versions::wotlk)
