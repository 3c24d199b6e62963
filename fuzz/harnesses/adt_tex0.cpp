// The tex0 file of a split ADT, before and after texture FileDataIDs.
#include "adt_tile.h"

using namespace ostrel;
using ostrel::formats::adt::FileKind;

OSTREL_FUZZ_HARNESS(adt_tex0) {
  fuzz::adt_file_fixed_point<versions::cata>(data, FileKind::tex0, "ADT tex0 4.3.4");
  fuzz::adt_file_fixed_point<versions::bfa>(data, FileKind::tex0, "ADT tex0 8.3.7");
}
