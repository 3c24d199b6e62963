// A .bone file.
#include "formats/m2/bone_file.h"
#include "harness.h"

// Feeds the whole input, with no settings byte, to BoneFile's chunked fixed-point check.
OSTREL_FUZZ_HARNESS(m2_bone_file) { ostrel::fuzz::chunked_fixed_point<ostrel::formats::m2::bone::BoneFile>(data, ".bone"); }
