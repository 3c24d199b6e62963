// Whole models, chunked files, skeletons and .bone files. A model checks its
// body under "root", its bone lookups against the model's bones (from 7.3.5
// on the skeleton's when the body has none), then every view against the
// body: .skin views walked whole, embedded ones only cross-checked, since
// the body walk has already checked their own contracts.
#include <span>

#include "formats/m2/model.h"
#include "formats/m2/validation.h"

namespace ostrel::formats::m2 {

namespace detail {

template <ClientVersion V>
ValidationReport M2<V>::validate() const {
  ValidationReport report;
  validate_m2_root_members(root, report);
  validate_bones_and_sequences(root, report);
  prefix_issue_paths(report, 0, "root");

  std::size_t bones = root.bones.size();
  if constexpr (chunked)
    if (bones == 0) bones = this->skel.bone_block.bones.size();
  check_index_range(SkipFFFF{root.bone_lookup_table}, bones, "root.bone_lookup_table", "the model bones", report);
  check_index_range(std::span<const i16>(root.key_bone_lookup), bones, "root.key_bone_lookup", "the model bones",
                    report);

  if constexpr (has_skins) {
    const auto view = [&](const auto& skin) {
      validate_member("profile", report, [&] {
        validate_skin_buffers(skin.profile, report);
        validate_skin_sections(skin.profile, report);
        validate_skin_against_model(skin.profile, root, report);
      });
    };
    validate_elements(this->skins, "skins", report, view);
    if constexpr (chunked) validate_elements(this->lod_skins, "lod_skins", report, view);
  } else {
    validate_elements(root.skin_profiles, "root.skin_profiles", report,
                      [&](const auto& profile) { validate_skin_against_model(profile, root, report); });
  }

  // What a write loses; a skeleton-based body's tracks follow the skeleton's sequences.
  const std::size_t writes = report.issues.size();
  std::vector<u8> aliases;
  if constexpr (chunked)
    aliases = skeleton_based() ? alias_sequences(this->skel.sequence_block.sequences) : alias_sequences(root.sequences);
  else
    aliases = alias_sequences(root.sequences);
  validate_root_writes(root, aliases, report);
  prefix_issue_paths(report, writes, "root");
  if constexpr (has_skins)
    validate_elements(this->skins, "skins", report, [&](const auto& skin) {
      validate_member("profile", report, [&] { validate_profile_writes(skin.profile, report); });
    });
  return report;
}

#define OSTREL_M2_INSTANTIATE_MODEL_VALIDATE(V) template ValidationReport M2<V>::validate() const;
OSTREL_M2_MODEL_ERAS(OSTREL_M2_INSTANTIATE_MODEL_VALIDATE)

template <ClientVersion V>
ValidationReport Skeleton<V>::validate() const {
  ValidationReport report;
  validate_bone_list(bone_block.bones, report);
  prefix_issue_paths(report, 0, "bone_block");
  validate_member("attachment_block", report,
                  [&] { validate_attachment_list(attachment_block.attachments, report); });

  // What a write loses. write() stores the SKB1 and SKA1 images as read:
  // blocks of a skeleton that has none are left out.
  validate_member("header_block", report, [&] { check_text_members(header_block, report); });
  validate_skeleton_track_writes(bone_block.bones, attachment_block.attachments,
                                 alias_sequences(sequence_block.sequences), report);
  const auto unwritten = [&](bool empty_image, bool block_empty, std::string_view block, std::string_view chunk) {
    if (empty_image && !block_empty)
      report.add_warning(std::string(block), fmt::format("not written by write(), which stores the {} image as read, "
                                                         "and there is none; a write through a filesystem encodes it",
                                                         chunk));
  };
  unwritten(skb1_image.empty(), bone_block == SkelBones<V>{}, "bone_block", "SKB1");
  unwritten(ska1_image.empty(), attachment_block == SkelAttachments<V>{}, "attachment_block", "SKA1");
  return report;
}

template ValidationReport Skeleton<versions::legion>::validate() const;

}  // namespace detail

namespace chunked {

template <ClientVersion V>
ValidationReport M2ChunkedFile<V>::validate() const {
  ValidationReport report;
  validate_exp2_content(extended_particles2, report);
  prefix_issue_paths(report, 0, "extended_particles2");
  return report;
}

#define OSTREL_M2_INSTANTIATE_CHUNKED_VALIDATE(PREFIX, ...) template ValidationReport __VA_ARGS__::validate() const;
OSTREL_M2_CHUNKED_ERAS(OSTREL_M2_INSTANTIATE_CHUNKED_VALIDATE, )

}  // namespace chunked

ValidationReport bone::BoneFile::validate() const { return {}; }

}  // namespace ostrel::formats::m2
