// The obj0 file of a split ADT, before and after texture FileDataIDs.
#include "adt_tile.h"

using namespace ostrel;
using ostrel::formats::adt::FileKind;

OSTREL_FUZZ_HARNESS(adt_obj0) {
  fuzz::adt_file_fixed_point<versions::cata>(data, FileKind::obj0, "ADT obj0 4.3.4");
  fuzz::adt_file_fixed_point<versions::bfa>(data, FileKind::obj0, "ADT obj0 8.3.7");
}
