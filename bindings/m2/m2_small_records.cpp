// The small value records of root.record (ranges, bounds, loops, compressed
// quaternions, boxes, vertices, materials, textures, fallbacks, spline keys,
// fake animation blocks, the partial track) and the three sequence layouts.
#include <cstddef>

#include "bindings/m2/m2_record_binder.h"
#include "bindings/quorlin/record_field.h"

namespace ostrel_py::m2 {
namespace {

namespace rec = m2f::root::record;
namespace det = m2f::root::record::detail;
using ostrel::formats::common::C2Vector;
using ostrel::formats::common::C3Vector;
using ostrel::formats::common::fixed16;

// Both ends belong to the range: 3 to 5 covers three values, and equal bounds still cover one.
constexpr FieldDoc range_docs[] = {{"minimum", "The inclusive lower bound."},
                                   {"maximum", "The inclusive upper bound."}};
constexpr FieldDoc bounds_docs[] = {{"extent", "The axis-aligned extent."}, {"radius", "The bounding-sphere radius."}};
constexpr FieldDoc loop_docs[] = {{"timestamp", "The timestamp the global sequence wraps at."}};
// The components are the stored integers, not floats, which is why the identity shows 65535 in w
// rather than 1.0.
constexpr FieldDoc comp_quat_docs[] = {{"x", "The compressed x component."},
                                       {"y", "The compressed y component."},
                                       {"z", "The compressed z component."},
                                       {"w", "The compressed w component (identity stores 65535)."}};
constexpr FieldDoc box_docs[] = {{"minimum", "The minimum corner."}, {"maximum", "The maximum corner."}};
// With nine fractional bits, a raw value of 512 stands for 1.0 and 256 for 0.5. The properties
// give the raw number, so a caller has to divide by 512.
constexpr FieldDoc vec2fp69_docs[] = {{"x", "Raw 6.9 fixed-point x component."},
                                      {"y", "Raw 6.9 fixed-point y component."}};
// bone_weights and bone_indices are parallel, slot by slot. A vertex that follows one bone has the
// weights 255, 0, 0, 0; raising one weight means lowering another to keep the sum.
constexpr FieldDoc vertex_docs[] = {{"pos", "Position in model space."},
                                    {"bone_weights", "Influence weights of the four bones; they sum to 255."},
                                    {"bone_indices", "The four influencing bone indices."},
                                    {"normal", "Normal in model space."},
                                    {"tex_coords", "Two UV sets; the shader picks which are used."}};
constexpr FieldDoc material_docs[] = {{"flags", "See MaterialFlags."},
                                      {"blending_mode", "M2BLEND blending mode (see M2/Rendering)."}};
// The two flag bits combine, so 0x3 wraps on both axes. As the NUL is counted, a filename of 10
// characters is written with a count of 11.
constexpr FieldDoc texture_docs[] = {{"type", "0 = filename-referenced, else a component slot."},
                                     {"flags", "0x1 wrap X, 0x2 wrap Y."},
                                     {"filename", "For type 0; the serializer writes the NUL inside the count."}};
// The playback modes are plain values, not bits: 3 means freeze, not backwards and frame-by-frame
// together.
constexpr FieldDoc fallback_docs[] = {
    {"fallback_animation_id", "Substitute animation id in AnimationData.dbc."},
    {"flags", "Playback mode: 0 normal, 1 backwards, 2 frame-by-frame, 3 freeze."}};
constexpr FieldDoc spline_key_docs[] = {{"value", "The keyframe value."},
                                        {"in_tan", "The incoming tangent."},
                                        {"out_tan", "The outgoing tangent."}};
// The two lists are parallel, so a key added at index i needs its timestamp at index i too.
constexpr FieldDoc fblock_docs[] = {{"timestamps", "Sequence-independent keyframe timestamps."},
                                    {"keys", "The keys, one per timestamp."}};
constexpr FieldDoc part_track_docs[] = {{"times", "Normalized fixed16 key times."},
                                        {"values", "The values, one per time."}};

// One table serves the vanilla, wotlk and wod layouts. The frequency weights are shared out among
// the variations of one id: two that are about equally likely would hold 16384 and 16383, which
// add up to 0x7FFF (32767). Adding a variation means redistributing the others' weights.
constexpr FieldDoc sequence_docs[] = {
    {"id", "Animation id in AnimationData.dbc."},
    {"variation_index", "Which variation of the animation this is."},
    {"start_timestamp", "Slice start on the global timeline."},
    {"end_timestamp", "Slice end on the global timeline."},
    {"duration", "Sequence length, milliseconds."},
    {"movespeed", "Character move speed during the sequence."},
    {"flags", "See SequenceFlags."},
    {"frequency", "Playback probability weight (sums to 0x7FFF per id)."},
    {"padding", "Unused alignment padding."},
    {"replay", "Random repetition bounds; both 0 = no repeat."},
    {"blend_time", "Transition blend duration, milliseconds."},
    {"blend_time_in", "Blend-in duration, milliseconds."},
    {"blend_time_out", "Blend-out duration, milliseconds."},
    {"bounds", "Bounds while the sequence plays."},
    {"variation_next", "Next variation index, -1 if none."},
    {"alias_next", "Alias target (flags & 0x40 chains)."},
};

// is_alias() and owns_anim_file() read the flags of any sequence layout by
// their offset, so the three classes share two functions.
void def_sequence_tests(nb::handle cls, std::uint32_t flags_offset) {
  // The two methods need the class and the offset on each call. nb::object holds a counted
  // reference, so the class pointer stays valid for as long as either method exists.
  struct Capture {
    nb::object cls;
    std::uint32_t offset;
  };
  // Finds the record behind self, with the captured class passed along, and reads its flags. The
  // lambda captures nothing itself, so both methods can copy it freely. The value is read anew on
  // each call, so a change to flags shows in the next result.
  auto flags = [](const Capture& c, nb::handle self) {
    const char* record = static_cast<const char*>(quorlin::record_of(self.ptr(), c.cls.ptr()));
    ostrel::u32 value;
    // The field is known only as a byte offset, so its four bytes are copied out. Unlike a cast to
    // a u32 pointer, memcpy makes no demand on alignment and does not break the aliasing rules.
    std::memcpy(&value, record + c.offset, sizeof value);
    return value;
  };
  // nb::borrow takes a reference of its own and leaves the caller's handle untouched. Both lambdas
  // below capture a copy of c, so nothing refers to this local after the function returns.
  Capture c{nb::borrow(cls), flags_offset};
  // Other bits do not matter to the test: flags of 0x60 give 0x60 & 0x40 = 0x40, hence True, while
  // 0x20 gives 0, hence False.
  nb::cpp_function_def(
      [c, flags](nb::handle self) { return (flags(c, self) & rec::sequence_alias_flag) != 0; }, nb::scope(cls),
      nb::name("is_alias"), nb::is_method(),
      "Whether this sequence is an alias (flag 0x40): it owns NO track data \u2014 resolve it by following "
      "alias_next. Files still carry stale array records for aliases (dead offsets, junk values), so they are "
      "never chased.");
  // Here the test is for zero, so one set bit of the mask is enough for False. By the bits the
  // docstring lists, flags of 0x1 give True, while 0x20 (data in the image) and 0x40 (an alias)
  // both give False.
  nb::cpp_function_def(
      [c, flags](nb::handle self) { return (flags(c, self) & rec::sequence_in_image_mask) == 0; }, nb::scope(cls),
      nb::name("owns_anim_file"), nb::is_method(),
      "Whether this sequence owns an external .anim file: its data is low-priority (0x10/0x20/0x100 all clear) and "
      "it is no alias.");
}

// Only the offset depends on the layout, so this thin template works it out with offsetof and
// leaves the real work to the plain function. R must have a member named flags, of the four bytes
// that the reader copies.
template <class R>
void sequence_tests(nb::handle cls) {
  def_sequence_tests(cls, offsetof(R, flags));
}

}  // namespace

OSTREL_M2_FACE(rec::M2Range, range_docs)
OSTREL_M2_FACE(rec::M2Bounds, bounds_docs)
OSTREL_M2_FACE(rec::M2Loop, loop_docs)
OSTREL_M2_FACE(rec::M2CompQuat, comp_quat_docs)
OSTREL_M2_FACE(rec::M2Box, box_docs)
OSTREL_M2_FACE(rec::M2Vec2FP69, vec2fp69_docs)
OSTREL_M2_FACE(rec::M2Vertex, vertex_docs)
OSTREL_M2_FACE(rec::M2Material, material_docs)
OSTREL_M2_FACE(rec::M2Texture, texture_docs)
OSTREL_M2_FACE(rec::M2SequenceFallback, fallback_docs)
template <class T>
struct RecordFace<rec::M2SplineKey<T>> {
  // The records with a type parameter get a handwritten partial specialization, which covers every
  // T at once. A new value type therefore needs only a bind line at the end of the file.
  static constexpr Face face{spline_key_docs};
};
template <class T>
struct RecordFace<rec::FBlock<T>> {
  static constexpr Face face{fblock_docs};
};
template <class T>
struct RecordFace<m2f::chunked::record::M2PartTrack<T>> {
  // This record lives in chunked::record, unlike the others here, which come from root::record.
  static constexpr Face face{part_track_docs};
};
// The last argument is a function that receives the class, here the one that adds the two flag
// tests. It is instantiated for each era's own layout, so each class gets the offset of its own
// flags. The empty braces only fill the places before it.
OSTREL_M2_ERA_FACE(det::M2Sequence, sequence_docs, {}, {}, &sequence_tests<det::M2Sequence<E>>)

}  // namespace ostrel_py::m2

// A face alone creates no class; each concrete type needs its line here. That is why FBlock
// appears four times and M2SplineKey twice although each has one face.
OSTREL_M2_BIND_RECORD(ostrel::formats::m2::root::record::M2Range)
OSTREL_M2_BIND_RECORD(ostrel::formats::m2::root::record::M2Bounds)
OSTREL_M2_BIND_RECORD(ostrel::formats::m2::root::record::M2Loop)
OSTREL_M2_BIND_RECORD(ostrel::formats::m2::root::record::M2CompQuat)
OSTREL_M2_BIND_RECORD(ostrel::formats::m2::root::record::M2Box)
OSTREL_M2_BIND_RECORD(ostrel::formats::m2::root::record::M2Vec2FP69)
OSTREL_M2_BIND_RECORD(ostrel::formats::m2::root::record::M2Vertex)
OSTREL_M2_BIND_RECORD(ostrel::formats::m2::root::record::M2Material)
OSTREL_M2_BIND_RECORD(ostrel::formats::m2::root::record::M2Texture)
OSTREL_M2_BIND_RECORD(ostrel::formats::m2::root::record::M2SequenceFallback)
OSTREL_M2_BIND_RECORD(ostrel::formats::m2::root::record::M2SplineKey<ostrel::formats::common::C3Vector>)
OSTREL_M2_BIND_RECORD(ostrel::formats::m2::root::record::M2SplineKey<float>)
OSTREL_M2_BIND_RECORD(ostrel::formats::m2::root::record::FBlock<ostrel::formats::common::C3Vector>)
OSTREL_M2_BIND_RECORD(ostrel::formats::m2::root::record::FBlock<ostrel::formats::common::C2Vector>)
OSTREL_M2_BIND_RECORD(ostrel::formats::m2::root::record::FBlock<ostrel::formats::common::fixed16>)
OSTREL_M2_BIND_RECORD(ostrel::formats::m2::root::record::FBlock<ostrel::u16>)
OSTREL_M2_BIND_RECORD(ostrel::formats::m2::chunked::record::M2PartTrack<ostrel::formats::common::fixed16>)
OSTREL_M2_BIND_RECORD(ostrel::formats::m2::root::record::detail::M2Sequence<ostrel::versions::vanilla>)
OSTREL_M2_BIND_RECORD(ostrel::formats::m2::root::record::detail::M2Sequence<ostrel::versions::wotlk>)
OSTREL_M2_BIND_RECORD(ostrel::formats::m2::root::record::detail::M2Sequence<ostrel::versions::wod>)
