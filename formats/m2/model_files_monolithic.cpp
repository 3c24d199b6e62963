// The model roads of 1.12.1 to 6.2.4 over the client filesystem.
#include "formats/m2/model_files.h"
#include "fs/file_system.h"

namespace ostrel {
OSTREL_M2_INSTANTIATE_MODEL(versions::vanilla, fs::FileSystem)
OSTREL_M2_INSTANTIATE_MODEL(versions::tbc, fs::FileSystem)
OSTREL_M2_INSTANTIATE_MODEL(versions::wotlk, fs::FileSystem)
OSTREL_M2_INSTANTIATE_MODEL(versions::cata, fs::FileSystem)
OSTREL_M2_INSTANTIATE_MODEL(versions::wod, fs::FileSystem)
}  // namespace ostrel
