#pragma once
// Load contracts of M2 bodies, views, skeleton parts and chunk payloads that
// writing never enforces, as errors, and what a write stores in a way that
// does not read back, as warnings. A walk reports paths relative to what it
// walks and its caller puts its own name in front (prefix_issue_paths), so
// paths read like root.bones[3].translation.values.
// Loops over the elements of an array stop before the next element once the
// report is full, so a badly broken model costs bounded work. Every range end
// is summed in 64 bits: a hostile start near the top of its u16 field cannot
// wrap back into range.
#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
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

// ------------------------------------------------ what a write loses ----
//
// Warnings: states that write() stores without complaint but that do not
// read back the same. They follow every error of the walk they belong to.

// A NUL inside a text member: the written text ends there when read back.
void check_text(const std::string& text, ValidationReport& report);

template <class R>
void check_text_members(const R& record, ValidationReport& report) {
  for_each_member<R>([&](const auto& m) {
    if constexpr (std::remove_cvref_t<decltype(m)>::kind == MemberKind::string)
      validate_member(m.name, report, [&] { check_text(record.*m.ptr, report); });
  });
}

// Which sequences are aliases (0x40), by index; empty when none is. A read
// gives an alias no per-sequence track data, whatever the image holds.
template <class Sequence>
std::vector<u8> alias_sequences(const std::vector<Sequence>& sequences) {
  std::vector<u8> out;
  for (std::size_t i = 0; i < sequences.size(); ++i) {
    if (!sequences[i].is_alias()) continue;
    if (out.empty()) out.assign(sequences.size(), 0);
    out[i] = 1;
  }
  return out;
}

template <class M>
inline constexpr bool is_per_sequence_track_v = false;
template <class T, ClientVersion E>
  requires(versions::wotlk <= E)
inline constexpr bool is_per_sequence_track_v<root::record::detail::M2Track<T, E>> = true;
template <ClientVersion E>
  requires(versions::wotlk <= E)
inline constexpr bool is_per_sequence_track_v<root::record::detail::M2TrackBase<E>> = true;

void report_alias_data(std::size_t sequence, std::size_t timestamps, std::size_t values, ValidationReport& report);

// The per-sequence arrays of alias sequences in a track that follows the
// sequences (one with a global sequence keeps every array in the image).
template <class Track>
void check_alias_data(const Track& track, std::span<const u8> aliases, ValidationReport& report) {
  if (aliases.empty() || !follows_sequences(track)) return;
  std::size_t n = track.timestamps.size();
  if constexpr (requires { track.values; }) n = std::max(n, track.values.size());
  n = std::min(n, aliases.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (!aliases[i]) continue;
    const std::size_t times = i < track.timestamps.size() ? track.timestamps[i].size() : 0;
    std::size_t values = 0;
    if constexpr (requires { track.values; }) values = i < track.values.size() ? track.values[i].size() : 0;
    if (times != 0 || values != 0) report_alias_data(i, times, values, report);
  }
}

template <class R>
void check_alias_tracks(const R& record, std::span<const u8> aliases, ValidationReport& report) {
  for_each_member<R>([&](const auto& m) {
    using M = typename std::remove_cvref_t<decltype(m)>::value_type;
    if constexpr (is_per_sequence_track_v<M>)
      validate_member(m.name, report, [&] { check_alias_data(record.*m.ptr, aliases, report); });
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

// What a write of the root loses: combiner combos without
// UseTextureCombinerCombos, text after a NUL, the per-sequence data of the
// `aliases` (by the sequences that route the root's tracks), the ribbon
// tail and the shadow batches of embedded views before 3.3.5.
template <ClientVersion E>
void validate_root_writes(const root::M2Root<E>& root, std::span<const u8> aliases, ValidationReport& report);
// The shadow batches of a view whose layout has none (before 4.3.4).
template <ClientVersion P>
void validate_profile_writes(const SkinProfile<P>& view, ValidationReport& report);
// The per-sequence data of aliases in a skeleton's bone and attachment tracks.
void validate_skeleton_track_writes(const std::vector<root::record::detail::M2CompBone<versions::wotlk>>& bones,
                                    const std::vector<root::record::detail::M2Attachment<versions::wotlk>>& attachments,
                                    std::span<const u8> aliases, ValidationReport& report);

// The bone and attachment blocks of a skeleton: tracks only.
void validate_bone_list(const std::vector<root::record::detail::M2CompBone<versions::wotlk>>& bones,
                        ValidationReport& report);
void validate_attachment_list(const std::vector<root::record::detail::M2Attachment<versions::wotlk>>& attachments,
                              ValidationReport& report);

// The alpha cutoff ramps of an EXP2 payload.
void validate_exp2_content(const chunked::record::Exp2Data& data, ValidationReport& report);

}  // namespace ostrel::formats::m2
