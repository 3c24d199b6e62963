// Views, bones and sequences, skeleton blocks, EXP2 ramps, and the
// validate() of every offset block.
#include "formats/m2/validation.h"

#include <concepts>
#include <span>

namespace ostrel::formats::m2 {

// ------------------------------------------------ what a write loses ----

void check_text(const std::string& text, ValidationReport& report) {
  // Only the first NUL matters, since everything from it on is lost. Empty text has none and
  // passes.
  const std::size_t nul = text.find('\0');
  if (nul == std::string::npos) return;
  // The NUL itself counts as lost: for the five bytes "ab", NUL, "cd" the NUL is at byte 2 and 5 -
  // 2 = 3 bytes are lost.
  report.add_warning({}, fmt::format("a NUL at byte {} ends the text when it is read back: {} of its {} bytes are lost",
                                     nul, text.size() - nul, text.size()));
}

// A warning and not an error: the data does reach the file, but it does not survive a round trip.
// The path stays empty, so the message has to carry the sequence number itself.
void report_alias_data(std::size_t sequence, std::size_t timestamps, std::size_t values, ValidationReport& report) {
  report.add_warning({}, fmt::format("sequence {} is an alias (0x40): its {} timestamp(s) and {} value(s) are "
                                     "written, but a read gives an alias no track data",
                                     sequence, timestamps, values));
}

// The view has a shadow_batches member in every layout, so a caller can fill it for a layout that
// cannot store it. This reports that loss before a write.
template <ClientVersion P>
void validate_profile_writes(const SkinProfile<P>& view, ValidationReport& report) {
  // Decided at compile time: for a profile that stores shadow batches the whole body drops out and
  // nothing is reported.
  if constexpr (!SkinProfile<P>::stores_shadow_batches)
    if (!view.shadow_batches.empty())
      report.add_warning("shadow_batches", fmt::format("{} shadow batches are not written: the skin layout before "
                                                       "4.3.4 has none",
                                                       view.shadow_batches.size()));
}

// The template bodies are in this source file, so a further profile layout needs its own line here
// to link from elsewhere.
template void validate_profile_writes(const SkinProfile<versions::vanilla>&, ValidationReport&);
template void validate_profile_writes(const SkinProfile<versions::tbc>&, ValidationReport&);
template void validate_profile_writes(const SkinProfile<versions::cata>&, ValidationReport&);

// Reports alias track data in the bones and attachments of a skeleton, under the names of the two
// blocks that hold them. The alias marks come from the caller because neither list contains the
// sequences.
void validate_skeleton_track_writes(const std::vector<root::record::detail::M2CompBone<versions::wotlk>>& bones,
                                    const std::vector<root::record::detail::M2Attachment<versions::wotlk>>& attachments,
                                    std::span<const u8> aliases, ValidationReport& report) {
  // Without alias marks no track can belong to an alias, so both walks are skipped.
  if (aliases.empty()) return;
  validate_member("bone_block", report, [&] {
    validate_elements(bones, "bones", report, [&](const auto& bone) { check_alias_tracks(bone, aliases, report); });
  });
  validate_member("attachment_block", report, [&] {
    validate_elements(attachments, "attachments", report,
                      [&](const auto& attachment) { check_alias_tracks(attachment, aliases, report); });
  });
}

// ----------------------------------------------------------------- skins ----

template <ClientVersion P>
void validate_skin_buffers(const SkinProfile<P>& view, ValidationReport& report) {
  // Indices form triangles, three to each: 7 indices would leave one over. An empty list passes.
  if (view.indices.size() % 3 != 0)
    report.add_error("indices", fmt::format("count {} is not a multiple of {}", view.indices.size(), 3));
  // The indices address the view's own vertex list, not the model's; that list is compared with
  // the model in validate_skin_against_model.
  check_index_range(std::span<const u16>(view.indices), view.vertices.size(), "indices", "vertices", report);
  // The bones run parallel to the vertices, one entry for each, so the two counts must agree.
  check_count_equal(view.bones.size(), view.vertices.size(), "bones", "vertices", report);
}

// Checks the ranges inside one view, without a model. Every submesh and batch is visited even
// after an error, so one pass reports all the bad ones.
template <ClientVersion P>
void validate_skin_sections(const SkinProfile<P>& view, ValidationReport& report) {
  const u64 vertices = view.vertices.size(), indices = view.indices.size();
  for (std::size_t k = 0; k < view.submeshes.size(); ++k) {
    const auto& s = view.submeshes[k];
    // Widened before the addition so that the sum cannot wrap to a small number and pass. The end
    // is exclusive: start 90 with count 10 fits 100 vertices exactly, count 11 does not.
    const u64 vertex_end = u64(s.vertex_start) + s.vertex_count;
    if (vertex_end > vertices)
      report.add_error(fmt::format("submeshes[{}]", k),
                       fmt::format("vertex range [{}, {}) overruns the {} local vertices", s.vertex_start,
                                   vertex_end, vertices));
    // `level` addresses index lists beyond 65535 entries.
    const u64 first = (u64(s.level) << 16) + s.index_start;
    // With level 1 and index_start 10 the range starts at 65536 + 10 = 65546. Reading index_start
    // alone would check the wrong part of the list.
    const u64 index_end = first + s.index_count;
    if (index_end > indices)
      report.add_error(fmt::format("submeshes[{}]", k),
                       fmt::format("index range [{}, {}) overruns the {} indices", first, index_end, indices));
    // Checked per submesh as well as for the whole list: counts of 4 and 5 add up to 9, which
    // divides by 3, yet neither submesh holds whole triangles.
    if (s.index_count % 3 != 0)
      report.add_error(fmt::format("submeshes[{}]", k),
                       fmt::format("index count {} is not a multiple of 3", s.index_count));
  }
  const std::size_t sections = view.submeshes.size();
  for (std::size_t k = 0; k < view.batches.size(); ++k) {
    // A batch draws one submesh by its index. In a view without submeshes any index is out of
    // range, so each batch is reported.
    const u16 section = view.batches[k].skin_section_index;
    if (section >= sections)
      report.add_error(fmt::format("batches[{}]", k),
                       fmt::format("skin_section_index {} out of range: {} submeshes", section, sections));
  }
}

// Checks the references that lead out of a view into the model's tables. It is separate from the
// checks above because a view can be validated with no model at hand.
template <ClientVersion P, ClientVersion E>
void validate_skin_against_model(const SkinProfile<P>& view, const root::M2Root<E>& root, ValidationReport& report) {
  // The view's vertex list holds indices into the model's vertices, so its values are checked
  // here, where only its size mattered before.
  check_index_range(std::span<const u16>(view.vertices), root.vertices.size(), "vertices", "the model vertices",
                    report);
  const u64 bone_lookups = root.bone_lookup_table.size();
  validate_elements(view.submeshes, "submeshes", report, [&](const auto& s) {
    // The exclusive end of the submesh's run in the bone lookup table. A run that ends exactly at
    // the table size is accepted.
    const u64 end = u64(s.bone_combo_index) + s.bone_count;
    if (end > bone_lookups)
      report.add_error({}, fmt::format("bone-lookup range [{}, {}) overruns the {} entries", s.bone_combo_index, end,
                                       bone_lookups));
  });
  const std::size_t materials = root.materials.size(), colors = root.colors.size();
  const u64 texture_lookups = root.texture_lookup_table.size();
  const std::size_t transparency = root.transparency_lookup_table.size();
  const std::size_t transforms = root.texture_transforms_lookup_table.size();
  validate_elements(view.batches, "batches", report, [&](const skin::M2Batch& b) {
    // 0xFFFF stands for "no color" only; a material is always needed.
    if (b.material_index >= materials)
      report.add_error({}, fmt::format("material_index {} out of range: {} materials", b.material_index, materials));
    // The mark has to be excluded first, or a batch without a color would be reported as out of
    // range in any model with fewer than 65536 colors.
    if (b.color_index != 0xFFFF && b.color_index >= colors)
      report.add_error({}, fmt::format("color_index {} out of range: {} colors", b.color_index, colors));
    // The whole run is checked here: start 3 with count 2 ends at 5 and overruns a table of 4
    // entries, although its first entry exists.
    const u64 texture_end = u64(b.texture_combo_index) + b.texture_count;
    if (texture_end > texture_lookups)
      report.add_error({}, fmt::format("texture-lookup range [{}, {}) overruns the {} entries", b.texture_combo_index,
                                       texture_end, texture_lookups));
    // The weight and transform runs are checked at their first entry only.
    if (transparency != 0 && b.texture_weight_combo_index >= transparency)
      report.add_error({}, fmt::format("{} start {} out of range: {} entries", "transparency-lookup",
                                       b.texture_weight_combo_index, transparency));
    // An empty table skips the check, as with the transparency table above; otherwise every start,
    // even 0, would be reported against it.
    if (transforms != 0 && b.texture_transform_combo_index >= transforms)
      report.add_error({}, fmt::format("{} start {} out of range: {} entries", "texture-transform-lookup",
                                       b.texture_transform_combo_index, transforms));
  });
}

template void validate_skin_buffers(const SkinProfile<versions::vanilla>&, ValidationReport&);
template void validate_skin_buffers(const SkinProfile<versions::tbc>&, ValidationReport&);
template void validate_skin_buffers(const SkinProfile<versions::cata>&, ValidationReport&);
template void validate_skin_sections(const SkinProfile<versions::vanilla>&, ValidationReport&);
template void validate_skin_sections(const SkinProfile<versions::tbc>&, ValidationReport&);
template void validate_skin_sections(const SkinProfile<versions::cata>&, ValidationReport&);
// Each view against the roots of the models it serves.
template void validate_skin_against_model(const SkinProfile<versions::vanilla>&,
                                          const root::M2Root<versions::vanilla>&, ValidationReport&);
template void validate_skin_against_model(const SkinProfile<versions::tbc>&, const root::M2Root<versions::tbc>&,
                                          ValidationReport&);
// View and root layouts change at different versions, so one view layout can serve several root
// layouts; each pair in use needs its own instantiation.
template void validate_skin_against_model(const SkinProfile<versions::tbc>&, const root::M2Root<versions::wotlk>&,
                                          ValidationReport&);
template void validate_skin_against_model(const SkinProfile<versions::cata>&, const root::M2Root<versions::cata>&,
                                          ValidationReport&);
template void validate_skin_against_model(const SkinProfile<versions::cata>&, const root::M2Root<versions::wod>&,
                                          ValidationReport&);
template void validate_skin_against_model(const SkinProfile<versions::cata>&, const root::M2Root<versions::legion>&,
                                          ValidationReport&);

// ------------------------------------------------- bones and sequences ----

namespace {

// Requires each parent to come before its child, so one forward pass over the bones meets every
// parent first and no parent cycle can exist. A bone that names itself is rejected too.
template <class Bone>
void check_bone_parents(const std::vector<Bone>& bones, ValidationReport& report) {
  const std::size_t n = bones.size();
  for (std::size_t i = 0; i < n; ++i) {
    const i16 p = bones[i].parent_bone;
    // A negative parent marks a bone without one. It must be skipped before the casts below, which
    // would turn -1 into a huge index.
    if (p < 0) continue;
    // The range test comes first because an index past the end also fails the order test. With 3
    // bones, parent 3 of bone 1 is out of range, while parent 2 merely does not precede it.
    if (static_cast<std::size_t>(p) >= n)
      report.add_error(fmt::format("bones[{}]", i), fmt::format("parent_bone {} out of range: {} bones", p, n));
    else if (static_cast<std::size_t>(p) >= i)
      report.add_error(fmt::format("bones[{}]", i), fmt::format("parent_bone {} does not precede the child", p));
  }
}

// Alias chains. Followed link by link from every alias, a chain through n
// aliases costs n steps and n chains share it: quadratic on hostile input.
// Each alias's outcome is computed once instead and shared by every chain
// that reaches it, which gives the same findings in the same order: a bad
// link is reported at the alias that holds it, once per chain that comes to
// it; a cycle at the alias each such chain started from.
//
// Outcome of the chain from an alias: sound, a cycle, or the index of the
// alias whose link is bad (out of range or pointing at itself), as the
// narrowest type that holds every index beside the four marks.
template <class Outcome, class Sequence>
void check_alias_chains(const std::vector<Sequence>& sequences, ValidationReport& report) {
  const std::size_t n = sequences.size();
  // The marks take the four highest values, sound being the lowest of them. Anything below sound
  // is therefore an index, and anything below on_path is a finished outcome; the comparison
  // further down relies on this order.
  constexpr Outcome unvisited = ~Outcome{0}, on_path = unvisited - 1, cycle = unvisited - 2, sound = unvisited - 3;
  std::vector<Outcome> outcome;
  // Resolved from the last sequence down: a chain that links forward then
  // finds its next link resolved, without a walk.
  for (std::size_t i = n; i-- > 0;) {
    if (!sequences[i].is_alias()) continue;
    // Allocated at the first alias, so a list without aliases costs no memory and leaves the
    // vector empty for the early return below.
    if (outcome.empty()) outcome.assign(n, unvisited);
    if (outcome[i] != unvisited) continue;
    const std::size_t next = sequences[i].alias_next;
    // The range test guards the two lookups after it. A bad link or an unresolved one falls
    // through to the walk, which sorts out the cases.
    if (next < n && next != i && sequences[next].is_alias() && outcome[next] < on_path) {
      outcome[i] = outcome[next];  // the usual case: the next link is resolved
      continue;
    }
    // Follow the chain until its end, a known outcome or this walk's own path.
    std::size_t c = i;
    Outcome result;
    for (;;) {
      // Marked before the link is followed, so that a chain that returns to this entry is
      // recognized and the walk ends.
      outcome[c] = on_path;
      const std::size_t t = sequences[c].alias_next;
      if (t >= n || t == c) {
        // The outcome is the index of the alias that holds the bad link, not of the one the walk
        // started from.
        result = static_cast<Outcome>(c);
        break;
      }
      if (!sequences[t].is_alias()) {
        result = sound;
        break;
      }
      // Only this walk can have left the mark, since each walk replaces its own marks before it
      // ends. With links 2 to 1, 1 to 0 and 0 to 2, the walk from 2 finds entry 2 marked again.
      if (outcome[t] == on_path) {
        result = cycle;
        break;
      }
      if (outcome[t] != unvisited) {
        result = outcome[t];
        break;
      }
      c = t;
    }
    // Every alias on the path shares the outcome.
    for (c = i;;) {
      outcome[c] = result;
      const std::size_t t = sequences[c].alias_next;
      // The path ends at the first entry that is not marked: a non-alias, one resolved earlier, or
      // in a cycle one just rewritten. The range test must stay first, as a bad link has no entry
      // to look up.
      if (t >= n || outcome[t] != on_path) break;
      c = t;
    }
  }
  if (outcome.empty()) return;
  // A second pass in ascending order, because the outcomes were found from the last sequence down
  // and the findings should follow the sequence order.
  for (std::size_t i = 0; i < n; ++i) {
    const Outcome r = outcome[i];
    // Non-aliases were never given an outcome and still hold unvisited here.
    if (r == sound || r == unvisited) continue;
    if (r == cycle) {
      report.add_error(fmt::format("sequences[{}]", i), "alias chain does not reach a non-alias sequence (cycle)");
      continue;
    }
    // The link is read again from the alias at fault. If sequence 0 links to 1 and 1 links to 9 in
    // a list of 5, both have outcome 1, and sequences[1] is reported twice.
    const std::size_t t = sequences[r].alias_next;
    if (t >= n)
      report.add_error(fmt::format("sequences[{}]", r), fmt::format("alias_next {} out of range: {} sequences", t, n));
    else
      report.add_error(fmt::format("sequences[{}]", r), "alias_next points at itself");
  }
}

}  // namespace

template <ClientVersion E>
void validate_bones_and_sequences(const root::M2Root<E>& root, ValidationReport& report) {
  check_bone_parents(root.bones, report);
  // As u32 the lowest mark is 2^32 - 4, so indices below it cannot be mistaken for one. Longer
  // lists use std::size_t; the shorter type keeps the table small on 64-bit builds.
  if (root.sequences.size() < (u64{1} << 32) - 4)
    check_alias_chains<u32>(root.sequences, report);
  else
    check_alias_chains<std::size_t>(root.sequences, report);
}

#define OSTREL_M2_INSTANTIATE_BONES_AND_SEQUENCES(...) \
  template void validate_bones_and_sequences(const __VA_ARGS__&, ValidationReport&);
OSTREL_M2_ROOTS(OSTREL_M2_INSTANTIATE_BONES_AND_SEQUENCES)

// ----------------------------------------------------- skeleton blocks ----

void validate_bone_list(const std::vector<root::record::detail::M2CompBone<versions::wotlk>>& bones,
                        ValidationReport& report) {
  // The skeleton blocks of legion pass their bones here too: the record layout is the one that
  // starts at 3.3.5.
  validate_elements(bones, "bones", report, [&](const auto& bone) { validate_record_tracks(bone, report); });
}

void validate_attachment_list(const std::vector<root::record::detail::M2Attachment<versions::wotlk>>& attachments,
                              ValidationReport& report) {
  validate_elements(attachments, "attachments", report,
                    [&](const auto& attachment) { validate_record_tracks(attachment, report); });
}

// ------------------------------------------------------------------ EXP2 ----

void validate_exp2_content(const chunked::record::Exp2Data& data, ValidationReport& report) {
  // Each key of the ramp needs a time and a value, so the two arrays must be equally long; both
  // empty is fine.
  validate_elements(data.content, "content", report, [&](const chunked::record::M2ExtendedParticle& particle) {
    validate_member("alpha_cutoff", report, [&] {
      check_count_equal(particle.alpha_cutoff.values.size(), particle.alpha_cutoff.times.size(), "values", "times",
                        report);
    });
  });
}

// -------------------------------------------------------- offset blocks ----

namespace {

// The overloads of validate_owner choose the checks for a block by its type. For a root, the alias
// marks are derived from its own sequences and handed to the write checks.
template <ClientVersion E>
void validate_owner(const root::M2Root<E>& root, ValidationReport& report) {
  validate_m2_root_members(root, report);
  validate_bones_and_sequences(root, report);
  validate_root_writes(root, alias_sequences(root.sequences), report);
}

// A view alone is never compared with a model.
template <ClientVersion E>
void validate_owner(const skin::detail::Skin<E>& file, ValidationReport& report) {
  validate_skin_buffers(file.profile, report);
  validate_skin_sections(file.profile, report);
  validate_profile_writes(file.profile, report);
  // The three checks name members relative to the profile. The prefix is added once, after all of
  // them, and from issue 0, as the report starts empty in validate_block.
  prefix_issue_paths(report, 0, "profile");
}

void validate_owner(const detail::SkelHeader<versions::legion>& header, ValidationReport& report) {
  check_text_members(header, report);
}

void validate_owner(const detail::SkelBones<versions::legion>& block, ValidationReport& report) {
  validate_bone_list(block.bones, report);
}

void validate_owner(const detail::SkelAttachments<versions::legion>& block, ValidationReport& report) {
  validate_attachment_list(block.attachments, report);
}

void validate_owner(const chunked::record::Exp2Data& data, ValidationReport& report) {
  validate_exp2_content(data, report);
}

// Blocks without load contracts.
template <class T>
  requires(std::same_as<T, detail::SkelSequences<versions::legion>> || std::same_as<T, chunked::record::PabcData> ||
           std::same_as<T, chunked::record::PsbcData> || std::same_as<T, chunked::record::Pgd1Data>)
void validate_owner(const T&, ValidationReport&) {}

}  // namespace

namespace detail {

// The overload is picked at compile time. The empty one above is constrained to a list of types,
// so a new block type without checks fails to compile here instead of passing unchecked.
template <class T>
ValidationReport validate_block(const T& block) {
  ValidationReport report;
  validate_owner(block, report);
  return report;
}

#define OSTREL_M2_INSTANTIATE_VALIDATE(...) template ValidationReport validate_block(const __VA_ARGS__&);
OSTREL_M2_ROOTS(OSTREL_M2_INSTANTIATE_VALIDATE)
OSTREL_M2_INSTANTIATE_VALIDATE(skin::detail::Skin<versions::wotlk>)
OSTREL_M2_INSTANTIATE_VALIDATE(skin::detail::Skin<versions::cata>)
OSTREL_M2_SKELETON_PARTS(OSTREL_M2_INSTANTIATE_VALIDATE)
OSTREL_M2_CHUNK_PAYLOADS(OSTREL_M2_INSTANTIATE_VALIDATE)

}  // namespace detail

}  // namespace ostrel::formats::m2
