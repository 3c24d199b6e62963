// One BLTE stream, decoded whole into the buffer its frame table declares.
#include <algorithm>
#include <vector>

#include "casc_key.h"
#include "fs/casc/blte.h"
#include "harness.h"

using namespace ostrel;

OSTREL_FUZZ_HARNESS(casc_blte) {
  const std::span<const u8> in(reinterpret_cast<const u8*>(data.data()), data.size());
  fs::casc::KeyStore keys;
  keys.add(fuzz::casc_key_name, fuzz::casc_key);
  std::size_t body_at = 0;
  (void)fs::casc::read_blte_frames(in, body_at);
  (void)fs::casc::blte_header_size(in.first(std::min<std::size_t>(8, in.size())));
  // The storage sizes the output from the encoding table within the same
  // bound; a single compressed block declares nothing.
  const u64 bound = u64{in.size()} * 2048 + (u64{1} << 16);
  const u64 size = std::min(fs::casc::blte_declared_size(in).value_or(bound), bound);
  std::vector<u8> out(static_cast<std::size_t>(size));
  auto written = fs::casc::decode_blte(in, out, keys);
  if (written && *written > out.size()) fuzz::finding("BLTE", "decoded more bytes than the buffer holds");
}
