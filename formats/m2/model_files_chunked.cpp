// The model roads of 7.3.5 and later over the client filesystem.
#include "formats/m2/model_files.h"
#include "fs/file_system.h"

namespace ostrel {
OSTREL_M2_INSTANTIATE_MODEL(versions::legion, fs::FileSystem)
OSTREL_M2_INSTANTIATE_MODEL(versions::bfa, fs::FileSystem)
OSTREL_M2_INSTANTIATE_MODEL(versions::shadowlands, fs::FileSystem)
OSTREL_M2_INSTANTIATE_MODEL(versions::dragonflight, fs::FileSystem)
OSTREL_M2_INSTANTIATE_MODEL(versions::the_war_within, fs::FileSystem)
}  // namespace ostrel
