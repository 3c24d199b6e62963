// The chunk stream of a chunked model file (MD21 and the rest), every era.
#include "formats/m2/m2_chunked_file.h"
#include "harness.h"

using namespace ostrel;
using ostrel::formats::m2::chunked::M2ChunkedFile;

OSTREL_FUZZ_HARNESS(m2_chunked_file) {
  fuzz::chunked_fixed_point<M2ChunkedFile<versions::legion>>(data, "MD21 file 7.3.5");
  fuzz::chunked_fixed_point<M2ChunkedFile<versions::bfa>>(data, "MD21 file 8.3.7");
  fuzz::chunked_fixed_point<M2ChunkedFile<versions::shadowlands>>(data, "MD21 file 9.2.7");
  fuzz::chunked_fixed_point<M2ChunkedFile<versions::dragonflight>>(data, "MD21 file 10.2.7");
  fuzz::chunked_fixed_point<M2ChunkedFile<versions::the_war_within>>(data, "MD21 file 11.2.7");
}
