#pragma once
// Load contracts of M2 bodies, views, skeleton parts and chunk payloads that
// writing never enforces. Every finding is an error; a walk reports paths
// relative to what it walks and its caller puts its own name in front
// (prefix_issue_paths), so paths read like root.bones[3].translation.values.
// Loops over the elements of an array stop before the next element once the
// report is full, so a badly broken model costs bounded work. Every range end
// is summed in 64 bits: a hostile start near the top of its u16 field cannot
// wrap back into range.
#include <algorithm>
#include <cstddef>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/format.h"
#include "core/validation.h"
#include "formats/m2/chunk_payloads.h"
#include "formats/m2/root.h"
#include "formats/m2/skeleton_parts.h"
#include "formats/m2/skin.h"

namespace ostrel::formats::m2 {

inline bool report_full(const ValidationReport& report) {
  return report.issues.size() >= ValidationReport::max_issues;
}

// The element loop of every walk: before element i it ends when the report
// is full; otherwise it runs check(element) and puts "name[i]" in front of
// whatever the check added.
template <class List, class Check>
void validate_elements(const List& list, std::string_view name, ValidationReport& report, Check&& check) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (report_full(report)) return;
    const std::size_t first = report.issues.size();
    check(list[i]);
    if (report.issues.size() > first) prefix_issue_paths(report, first, fmt::format("{}[{}]", name, i));
  }
}

// Runs check() and puts `name` in front of whatever it added.
template <class Check>
void validate_member(std::string_view name, ValidationReport& report, Check&& check) {
  const std::size_t first = report.issues.size();
  check();
  if (report.issues.size() > first) prefix_issue_paths(report, first, name);
}

// ---------------------------------------------------------------- tracks ----

// A pre-3.3.5 track: one value per timestamp, unless it has no values.
template <class T, ClientVersion E>
  requires(E < versions::wotlk)
void check_track_counts(const root::record::detail::M2Track<T, E>& track, ValidationReport& report) {
  check_count_equal(track.values.size(), track.timestamps.size(), "values", "timestamps", report);
}

// A track of 3.3.5 on: as many value lists as timestamp lists, then equal
// lengths per sequence; beside a non-empty list an empty one is no exemption.
template <class T, ClientVersion E>
  requires(versions::wotlk <= E)
void check_track_counts(const root::record::detail::M2Track<T, E>& track, ValidationReport& report) {
  check_count_equal(track.values.size(), track.timestamps.size(), "values", "timestamps", report);
  const std::size_t n = std::min(track.values.size(), track.timestamps.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t values = track.values[i].size(), times = track.timestamps[i].size();
    if (values != times)
      report.add_error(fmt::format("values[{}]", i),
                       fmt::format("count {} != {}[{}] count {}", values, "timestamps", i, times));
  }
}

// A particle ramp: one key per timestamp, unless it has no keys.
template <class T>
void check_track_counts(const root::record::FBlock<T>& ramp, ValidationReport& report) {
  check_count_equal(ramp.keys.size(), ramp.timestamps.size(), "keys", "timestamps", report);
}

template <class M>
inline constexpr bool is_animated_v = false;
template <class T, ClientVersion E>
inline constexpr bool is_animated_v<root::record::detail::M2Track<T, E>> = true;
template <class T>
inline constexpr bool is_animated_v<root::record::FBlock<T>> = true;

// Every track and ramp of a record, in the order and under the names of its
// member table. Value-less event tracks are not animated members.
template <class R>
void validate_record_tracks(const R& record, ValidationReport& report) {
  for_each_member<R>([&](const auto& m) {
    using M = typename std::remove_cvref_t<decltype(m)>::value_type;
    if constexpr (is_animated_v<M>) validate_member(m.name, report, [&] { check_track_counts(record.*m.ptr, report); });
  });
}

// ----------------------------------------------------------------- skins ----

template <ClientVersion P>
using SkinProfile = skin::detail::M2SkinProfile<P>;

// The triangle list and bone groups against the view's own vertices.
template <ClientVersion P>
void validate_skin_buffers(const SkinProfile<P>& view, ValidationReport& report);
// Submesh ranges and batch submesh indices.
template <ClientVersion P>
void validate_skin_sections(const SkinProfile<P>& view, ValidationReport& report);
// The view's references into the root of the model it belongs to.
template <ClientVersion P, ClientVersion E>
void validate_skin_against_model(const SkinProfile<P>& view, const root::M2Root<E>& root, ValidationReport& report);

// ----------------------------------------------------------------- roots ----

// Lookups, collision counts and the tracks of every record of a body.
template <ClientVersion E>
void validate_m2_root_members(const root::M2Root<E>& root, ValidationReport& report);
// Parent order of the bones and the alias chains of the sequences.
template <ClientVersion E>
void validate_bones_and_sequences(const root::M2Root<E>& root, ValidationReport& report);

// The bone and attachment blocks of a skeleton: tracks only.
void validate_bone_list(const std::vector<root::record::detail::M2CompBone<versions::wotlk>>& bones,
                        ValidationReport& report);
void validate_attachment_list(const std::vector<root::record::detail::M2Attachment<versions::wotlk>>& attachments,
                              ValidationReport& report);

// The alpha cutoff ramps of an EXP2 payload.
void validate_exp2_content(const chunked::record::Exp2Data& data, ValidationReport& report);

}  // namespace ostrel::formats::m2
