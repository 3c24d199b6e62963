// The model roads of 1.12.1 to 6.2.4 over the client filesystem.
#include "formats/m2/model_files.h"
#include "fs/file_system.h"

#define OSTREL_M2_INSTANTIATE(V)                                      \
  template struct ostrel::formats::m2::detail::M2<V>;                 \
  OSTREL_M2_MODEL_ROADS(, V, ostrel::fs::FileSystem)

namespace ostrel {
OSTREL_M2_INSTANTIATE(versions::vanilla)
OSTREL_M2_INSTANTIATE(versions::tbc)
OSTREL_M2_INSTANTIATE(versions::wotlk)
OSTREL_M2_INSTANTIATE(versions::cata)
OSTREL_M2_INSTANTIATE(versions::wod)
}  // namespace ostrel
