// The monolithic ADT of the clients before the split, every era.
#include "adt_tile.h"

using namespace ostrel;
using ostrel::formats::adt::FileKind;

OSTREL_FUZZ_HARNESS(adt_root_monolithic) {
  fuzz::adt_file_fixed_point<versions::vanilla>(data, FileKind::monolithic, "ADT 1.12.1");
  fuzz::adt_file_fixed_point<versions::tbc>(data, FileKind::monolithic, "ADT 2.4.3");
  fuzz::adt_file_fixed_point<versions::wotlk>(data, FileKind::monolithic, "ADT 3.3.5");
}
