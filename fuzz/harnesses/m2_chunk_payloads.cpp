// The PABC, PSBC, PGD1 and EXP2 payloads of chunked models.
#include "m2_offset_image.h"

using namespace ostrel;
using namespace ostrel::formats::m2::chunked::record;

OSTREL_FUZZ_HARNESS(m2_chunk_payloads) {
  fuzz::offset_fixed_point<PabcData>(data, "PABC");
  fuzz::offset_fixed_point<PsbcData>(data, "PSBC");
  fuzz::offset_fixed_point<Pgd1Data>(data, "PGD1");
  fuzz::offset_fixed_point<Exp2Data>(data, "EXP2");
}
