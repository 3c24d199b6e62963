// The model roads of 7.3.5 and later over the client filesystem.
#include "formats/m2/model_files.h"
#include "fs/file_system.h"

#define OSTREL_M2_INSTANTIATE(V)                                      \
  template struct ostrel::formats::m2::detail::M2<V>;                 \
  OSTREL_M2_MODEL_ROADS(, V, ostrel::fs::FileSystem)

namespace ostrel {
OSTREL_M2_INSTANTIATE(versions::legion)
OSTREL_M2_INSTANTIATE(versions::bfa)
OSTREL_M2_INSTANTIATE(versions::shadowlands)
OSTREL_M2_INSTANTIATE(versions::dragonflight)
OSTREL_M2_INSTANTIATE(versions::the_war_within)
}  // namespace ostrel
