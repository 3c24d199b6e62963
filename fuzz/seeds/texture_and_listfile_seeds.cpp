// Seeds of BLP textures (every encoding the encoder makes, and hand-built
// files) and of the listfile CSV.
#include <string_view>

#include "blp/blp_fixture.h"
#include "formats/blp/blp.h"
#include "seeds.h"

namespace ostrel::fuzz::seeds {

void texture_and_listfile_seeds(const SeedDir& out) {
  using namespace formats::blp;
  Image image{16, 8, std::vector<u8>(16 * 8 * 4)};
  for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<u8>(i * 13 + (i >> 5));
  struct Setting {
    const char* name;
    EncodeSettings settings;
  };
  const Setting settings[] = {
      {"dxt1", {ColorEncoding::Dxt, PixelFormat::Dxt1, 1, true}},
      {"dxt3", {ColorEncoding::Dxt, PixelFormat::Dxt3, 4, true}},
      {"dxt5", {ColorEncoding::Dxt, PixelFormat::Dxt5, 8, true}},
      {"palette-a8", {ColorEncoding::Palettized, PixelFormat::Unspecified, 8, true}},
      {"palette-a0", {ColorEncoding::Palettized, PixelFormat::Unspecified, 0, false}},
      {"bgra", {ColorEncoding::Bgra, PixelFormat::Argb8888, 8, true}},
  };
  for (const auto& s : settings) {
    BLP texture;
    if (!texture.encode(image, s.settings)) continue;
    if (auto bytes = texture.write()) out.add("blp", fmt::format("encoded-{}", s.name), *bytes);
  }
  test::BlpFile built;
  built.width = 8;
  built.height = 8;
  built.level(0, test::pattern(64, 3)).level(1, test::pattern(16, 9)).filler(5, 0xAB).level(2, test::pattern(16, 1));
  out.add("blp", "built-dxt5", built.bytes());

  constexpr std::string_view listfiles[] = {
      "1;world/maps/azeroth/azeroth.wdt\n2;World\\Maps\\Azeroth\\Azeroth_31_40.adt\r\n53187;interface/icons/inv_misc.blp\n",
      "\n\n7;a.m2\n7;b.m2\n1000000000;custom/new.wmo\n",
  };
  for (std::size_t i = 0; i < std::size(listfiles); ++i)
    out.add("listfile", fmt::format("csv-{}", i), std::as_bytes(std::span(listfiles[i].data(), listfiles[i].size())));
}

}  // namespace ostrel::fuzz::seeds
