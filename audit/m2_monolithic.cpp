// M2 round trips of the monolithic releases (1.12.1 to 6.2.4): the stability
// check of the body, then every skin view written, reparsed and rewritten.
#include "audit/drivers.h"
#include "audit/eras.h"
#include "audit/m2_check.h"
#include "audit/m2_round_trips.h"
#include "formats/m2/model.h"

namespace ostrel::audit::detail {

// Each step hands back an optional report: a filled one ends the round trip at once, an empty one
// lets it go on. The body's own sequence table routes its offset data, and one report is passed
// through every step, moved out by whichever one stops.
template <ClientVersion V>
RoundtripReport roundtrip_m2_monolithic(fs::FileSystem& fs, const std::string& path) {
  constexpr ClientVersion model_era = m2_model_era<V>;
  RoundtripReport report;
  formats::m2::detail::M2<model_era> model;
  if (auto done = read_model(fs, FileKey(path), model, report)) return std::move(*done);
  if (auto failed = check_offset_block(model.root, "body", model.root.sequences, report)) return std::move(*failed);
  // An era whose model type has no skins discards this call at compile time, so its M2 needs no
  // skins member.
  if constexpr (formats::m2::detail::M2<model_era>::has_skins)
    if (auto failed = check_skin_views(model.skins, report)) return std::move(*failed);
  return report;
}

// The header only declares the template, so each release before legion needs its instance here or
// roundtrip_m2 fails to link.
#define OSTREL_AUDIT_M2_MONOLITHIC(V) \
  template RoundtripReport roundtrip_m2_monolithic<V>(fs::FileSystem&, const std::string&);
OSTREL_AUDIT_M2_MONOLITHIC(versions::vanilla)
OSTREL_AUDIT_M2_MONOLITHIC(versions::tbc)
OSTREL_AUDIT_M2_MONOLITHIC(versions::wotlk)
OSTREL_AUDIT_M2_MONOLITHIC(versions::cata)
OSTREL_AUDIT_M2_MONOLITHIC(versions::mop)
OSTREL_AUDIT_M2_MONOLITHIC(versions::wod)
#undef OSTREL_AUDIT_M2_MONOLITHIC

OSTREL_AUDIT_VERSIONED_DRIVER(m2)

}  // namespace ostrel::audit::detail
