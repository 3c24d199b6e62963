/*
 * Expands the chunk-walk macro for BoneFile without the header's extern.
 */
#include "formats/m2/bone_file.h"

namespace ostrel::formats::detail {
OSTREL_CHUNK_WALKS(, ostrel::formats::m2::bone::BoneFile)
}  // namespace ostrel::formats::detail
