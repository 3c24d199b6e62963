// The twenty track classes of root.record: nine value types and the event
// track, in the pre-WotLK layout (one timeline, per-sequence ranges) and the
// WotLK+ layout (one array pair per sequence).
#include "bindings/m2/m2_record_binder.h"

namespace ostrel_py::m2 {
namespace {

namespace det = m2f::root::record::detail;

// The shared texts are named once, so the old and new tables cannot drift apart in wording. Events
// have their own interpolation text because they carry no values.
constexpr const char* value_interpolation =
    "Interpolation: 0 none, 1 linear, 2 bezier, 3 hermite (spline types only valid for spline-key tracks).";
constexpr const char* event_interpolation = "Interpolation: 0 none, 1 linear (keys fire, no value to interpolate).";
constexpr const char* global_sequence = "The global sequence driving this track; -1: none.";
// Both ends are key indices and both are included: a range of [4, 9] gives its sequence the six
// keys 4 to 9 of the flat timestamps and values. Inserting a key shifts the ranges of the
// sequences that come after it.
constexpr const char* ranges = "Per-sequence [first, last] key-index ranges into the global timeline.";

// In this layout the keys of all sequences share one flat timeline, so interpolation_ranges is
// what tells them apart.
constexpr FieldDoc old_value_docs[] = {
    {"interpolation_type", value_interpolation},
    {"global_sequence", global_sequence},
    {"interpolation_ranges", ranges},
    {"timestamps", "The global timeline's keyframe timestamps."},
    {"values", "The keyframe values, one per timestamp."},
};
constexpr FieldDoc old_event_docs[] = {
    {"interpolation_type", event_interpolation},
    {"global_sequence", global_sequence},
    {"interpolation_ranges", ranges},
    {"timestamps", "The global timeline's trigger timestamps."},
};
// The ranges are gone here, since the outer index is the sequence: timestamps[2][0] belongs to
// values[2][0]. An empty inner array can mean that the keys are in the .anim file, not that the
// sequence has none.
constexpr FieldDoc new_value_docs[] = {
    {"interpolation_type", value_interpolation},
    {"global_sequence", global_sequence},
    {"timestamps", "Keyframe timestamps, one array per sequence (an external sequence keeps its arrays in the .anim "
                   "file)."},
    {"values", "Keyframe values, per sequence, parallel to timestamps."},
};
constexpr FieldDoc new_event_docs[] = {
    {"interpolation_type", event_interpolation},
    {"global_sequence", global_sequence},
    {"timestamps", "Trigger timestamps, one array per sequence (an external sequence keeps its arrays in the .anim "
                   "file)."},
};

}  // namespace

// Written by hand because the track has two parameters, the value type and the era; the era alone
// decides which table applies.
template <class T, ClientVersion E>
struct RecordFace<det::M2Track<T, E>> {
  // The tables have five and four rows and so are different array types. Wrapping each in a span
  // gives the two branches of ?: one common type. The choice is made at compile time: vanilla is
  // below wotlk and takes the old table, while wotlk itself takes the new one.
  static constexpr Face face{E < versions::wotlk ? std::span<const FieldDoc>(old_value_docs)
                                                 : std::span<const FieldDoc>(new_value_docs)};
};
// The same choice for the event track, whose tables leave out values. E is the era parameter
// supplied by the macro.
OSTREL_M2_ERA_FACE(det::M2TrackBase, E < versions::wotlk ? std::span<const FieldDoc>(old_event_docs)
                                                        : std::span<const FieldDoc>(new_event_docs))

}  // namespace ostrel_py::m2

// Binds nine value types and the event track for one era. The preprocessor does not treat angle
// brackets as grouping, so the comma before E splits the type into several macro arguments;
// OSTREL_M2_BIND_RECORD therefore has to accept a variable number of them.
#define OSTREL_M2_BIND_TRACKS(E)                                                                          \
  OSTREL_M2_BIND_RECORD(ostrel::formats::m2::root::record::detail::M2Track<ostrel::formats::common::C3Vector, E>) \
  OSTREL_M2_BIND_RECORD(                                                                                    \
      ostrel::formats::m2::root::record::detail::M2Track<ostrel::formats::common::C4Quaternion, E>)         \
  OSTREL_M2_BIND_RECORD(                                                                                    \
      ostrel::formats::m2::root::record::detail::M2Track<ostrel::formats::m2::root::record::M2CompQuat, E>) \
  OSTREL_M2_BIND_RECORD(ostrel::formats::m2::root::record::detail::M2Track<float, E>)                      \
  OSTREL_M2_BIND_RECORD(ostrel::formats::m2::root::record::detail::M2Track<ostrel::formats::common::fixed16, E>) \
  OSTREL_M2_BIND_RECORD(ostrel::formats::m2::root::record::detail::M2Track<ostrel::u8, E>)                 \
  OSTREL_M2_BIND_RECORD(ostrel::formats::m2::root::record::detail::M2Track<ostrel::u16, E>)                \
  OSTREL_M2_BIND_RECORD(ostrel::formats::m2::root::record::detail::M2Track<                                \
                        ostrel::formats::m2::root::record::M2SplineKey<ostrel::formats::common::C3Vector>, E>) \
  OSTREL_M2_BIND_RECORD(                                                                                    \
      ostrel::formats::m2::root::record::detail::M2Track<ostrel::formats::m2::root::record::M2SplineKey<float>, E>) \
  OSTREL_M2_BIND_RECORD(ostrel::formats::m2::root::record::detail::M2TrackBase<E>)

// A new value type goes into the macro, not here, so that it is bound in both layouts.
OSTREL_M2_BIND_TRACKS(ostrel::versions::vanilla)
OSTREL_M2_BIND_TRACKS(ostrel::versions::wotlk)
