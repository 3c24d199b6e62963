// M2 round trips of the chunked releases (7.3.5 on): the model's unknown
// chunks, then the skeleton's; the body and the three offset blocks of the
// skeleton checked, all routed by the skeleton's sequences when the model
// has one; then the skin views and the lod skins. A bare MD20 file under
// 7.3.5 has neither chunks nor skeleton and goes through the body and the
// skins alone.
#include "audit/compare.h"
#include "audit/eras.h"
#include "audit/m2_check.h"
#include "audit/m2_round_trips.h"
#include "formats/m2/model.h"

namespace ostrel::audit::detail {

template <ClientVersion V>
RoundtripReport roundtrip_m2_chunked(fs::FileSystem& fs, const std::string& path) {
  constexpr ClientVersion model_era = m2_model_era<V>;
  RoundtripReport report;
  formats::m2::detail::M2<model_era> model;
  if (auto done = read_model(fs, FileKey(path), model, report)) return std::move(*done);

  collect_unknown_chunks(report, model.chunks);
  const auto* sequences = &model.root.sequences;
  const bool with_skeleton = model.skeleton_based();
  if (with_skeleton) {
    collect_unknown_chunks(report, model.skel);
    sequences = &model.skel.sequence_block.sequences;
  }
  if (auto failed = check_offset_block(model.root, "body", *sequences, report)) return std::move(*failed);
  if (with_skeleton) {
    if (auto failed = check_offset_block(model.skel.bone_block, "SKB1", *sequences, report))
      return std::move(*failed);
    if (auto failed = check_offset_block(model.skel.attachment_block, "SKA1", *sequences, report))
      return std::move(*failed);
    if (auto failed = check_offset_block(model.skel.sequence_block, "SKS1", *sequences, report))
      return std::move(*failed);
  }
  if (auto failed = check_skin_views(model.skins, report)) return std::move(*failed);
  if (auto failed = check_skin_views(model.lod_skins, report, "lod skin")) return std::move(*failed);
  return report;
}

#define OSTREL_AUDIT_M2_CHUNKED(V) \
  template RoundtripReport roundtrip_m2_chunked<V>(fs::FileSystem&, const std::string&);
OSTREL_AUDIT_M2_CHUNKED(versions::legion)
OSTREL_AUDIT_M2_CHUNKED(versions::bfa)
OSTREL_AUDIT_M2_CHUNKED(versions::shadowlands)
OSTREL_AUDIT_M2_CHUNKED(versions::dragonflight)
OSTREL_AUDIT_M2_CHUNKED(versions::the_war_within)
#undef OSTREL_AUDIT_M2_CHUNKED

}  // namespace ostrel::audit::detail
