// A decoded BLP level encoded again, with the settings the input picks. The
// input is three setting bytes and then a BLP2 file:
//   byte 0: bits 0-6 the encoding (value mod 5: JPEG, palettized, DXT,
//           BGRA, BGRA alt);
//           bit 7 set: generate the mip chain
//   byte 1: block format (value mod 12)
//   byte 2: bits 0-1 the alpha depth 0, 1, 4 or 8 (bit 7 set: bits 0-6 as
//           the depth itself, mostly refused); bits 2-5 the level decoded
// A refused encode leaves the texture as it was; an encoded one holds the
// level chain its settings ask for, writes, reads back and writes the same
// bytes, and a BGRA one decodes to the very pixels it was given. Where the
// host's processor path is not the portable one, both decodes give on the
// portable path what they give on the host's.
#include <algorithm>
#include <bit>

#include "formats/blp/blp.h"
#include "harness.h"

using namespace ostrel;
using namespace ostrel::formats::blp;

namespace {

// Larger levels only cost time: every codec walks pixels the same way.
constexpr std::size_t max_encoded_pixels = 256 * 256;

EncodeSettings settings_of(fuzz::Input data) {
  const auto byte = [&](std::size_t i) { return static_cast<u8>(data[i]); };
  constexpr u8 depths[] = {0, 1, 4, 8};
  EncodeSettings s;
  s.encoding = static_cast<ColorEncoding>((byte(0) & 0x7F) % 5);
  s.mipmaps = (byte(0) & 0x80) != 0;
  s.format = static_cast<PixelFormat>(byte(1) % 12);
  s.alpha_depth = (byte(2) & 0x80) ? static_cast<u8>(byte(2) & 0x7F) : depths[byte(2) & 3];
  return s;
}

u32 expected_levels(const Image& image, bool mipmaps) {
  if (!mipmaps) return 1;
  // 1 + floor(log2(the longer side)), at most 16.
  return std::min<u32>(BLP::max_levels, static_cast<u32>(std::bit_width(std::max(image.width, image.height))));
}

}  // namespace

OSTREL_FUZZ_HARNESS(blp_encode) {
  if (data.size() < 3) return;
  const EncodeSettings settings = settings_of(data);
  const u32 level = (static_cast<u8>(data[2]) >> 2) & 0x0F;
  BLP texture;
  if (!texture.read(data.subspan(3)) || texture.mip_count() == 0) return;
  const bool compare_paths = cpu_path() != CpuPath::portable;
  const u32 decoded_level = level % texture.mip_count();
  auto image = texture.decode(decoded_level);
  if (compare_paths && with_cpu_path(CpuPath::portable, [&] { return texture.decode(decoded_level); }) != image)
    fuzz::finding("BLP encode", "the level decodes otherwise on the portable processor path");
  if (!image || image->pixels.size() > 4 * max_encoded_pixels) return;

  const BLP before = texture;
  if (auto r = texture.encode(*image, settings); !r) {
    if (texture != before) fuzz::finding("BLP encode", "a refused encode changed the texture: " + r.error().message);
    return;
  }
  (void)texture.validate();
  if (texture.width != image->width || texture.height != image->height)
    fuzz::finding("BLP encode", "the texture does not take the image's dimensions");
  if (texture.mip_count() != expected_levels(*image, settings.mipmaps))
    fuzz::finding("BLP encode", format("{} levels for a {}x{} image", texture.mip_count(), image->width,
                                       image->height));
  auto written = texture.write();
  if (!written) fuzz::finding("BLP encode", "the encoded texture does not write: " + written.error().message);
  BLP again;
  if (auto r = again.read(*written); !r)
    fuzz::finding("BLP encode", "the written texture does not read back: " + r.error().message);
  auto rewritten = again.write();
  if (!rewritten) fuzz::finding("BLP encode", "the re-read texture does not write: " + rewritten.error().message);
  fuzz::expect_same_bytes(*written, *rewritten, "BLP encode");
  auto decoded = again.decode(0);
  if (compare_paths && with_cpu_path(CpuPath::portable, [&] { return again.decode(0); }) != decoded)
    fuzz::finding("BLP encode", "the encoded level 0 decodes otherwise on the portable processor path");
  if (!decoded) fuzz::finding("BLP encode", "the encoded level 0 does not decode: " + decoded.error().message);
  if (decoded->width != image->width || decoded->height != image->height)
    fuzz::finding("BLP encode", "level 0 decodes to other dimensions");
  if (texture.color_encoding == ColorEncoding::Bgra && decoded->pixels != image->pixels)
    fuzz::finding("BLP encode", "a BGRA level does not decode to the pixels it was encoded from");
}
