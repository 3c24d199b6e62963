// The root file of a split ADT, before and after texture FileDataIDs.
#include "adt_tile.h"

using namespace ostrel;
using ostrel::formats::adt::FileKind;

OSTREL_FUZZ_HARNESS(adt_root_split) {
  fuzz::adt_file_fixed_point<versions::cata>(data, FileKind::root, "ADT root 4.3.4");
  fuzz::adt_file_fixed_point<versions::bfa>(data, FileKind::root, "ADT root 8.3.7");
}
