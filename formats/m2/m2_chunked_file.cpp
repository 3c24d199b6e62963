/*
 * Instantiates the chunk walks that the header declares extern, one per chunked era.
 */
#include "formats/m2/m2_chunked_file.h"

namespace ostrel::formats::detail {
OSTREL_M2_CHUNKED_ERAS(OSTREL_CHUNK_WALKS, )
}  // namespace ostrel::formats::detail
