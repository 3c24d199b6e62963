// Seeds of BLP textures (every encoding the encoder makes, and hand-built
// files), of their re-encoding under every setting, and of the listfile CSV
// with registrations.
#include <string>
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
  std::vector<std::vector<std::byte>> sources;
  for (const auto& s : settings) {
    BLP texture;
    if (!texture.encode(image, s.settings)) continue;
    if (auto bytes = texture.write()) {
      out.add("blp", fmt::format("encoded-{}", s.name), *bytes);
      sources.push_back(std::move(*bytes));
    }
  }
  test::BlpFile built;
  built.width = 8;
  built.height = 8;
  built.level(0, test::pattern(64, 3)).level(1, test::pattern(16, 9)).filler(5, 0xAB).level(2, test::pattern(16, 1));
  out.add("blp", "built-dxt5", built.bytes());
  sources.push_back(built.bytes());

  // The setting bytes of blp_encode (see the harness), each over every
  // source texture, decoding its level 0 or 1.
  struct Encoding {
    const char* name;
    u8 bytes[3];
  };
  const Encoding encodings[] = {
      {"jpeg", {0x80, 0, 3}},           {"palette-a8", {0x81, 8, 3}},   {"palette-a0-one-level", {0x01, 8, 0}},
      {"palette-a1", {0x81, 8, 1 | 4}}, {"palette-a4", {0x81, 8, 2}},   {"dxt-a4", {0x82, 8, 2}},
      {"dxt1-a8", {0x82, 0, 3 | 4}},    {"dxt3", {0x82, 1, 3}},         {"dxt5", {0x82, 7, 3}},
      {"bc5", {0x82, 11, 3}},           {"argb-a0", {0x82, 2, 0}},      {"bgra", {0x83, 2, 3 | 4}},
      {"bgra-alt-one-level", {0x04, 2, 3}}, {"alpha-depth-2", {0x82, 8, 0x82}},
  };
  for (const auto& e : encodings)
    for (std::size_t i = 0; i < sources.size(); ++i) {
      const auto head = std::as_bytes(std::span(e.bytes));
      std::vector<std::byte> input(head.begin(), head.end());
      input.insert(input.end(), sources[i].begin(), sources[i].end());
      out.add("blp_encode", fmt::format("{}-{}", e.name, i), input);
    }

  constexpr std::string_view listfiles[] = {
      "1;world/maps/azeroth/azeroth.wdt\n2;World\\Maps\\Azeroth\\Azeroth_31_40.adt\r\n53187;interface/icons/inv_misc.blp\n",
      "\n\n7;a.m2\n7;b.m2\n1000000000;custom/new.wmo\n",
  };
  // Registrations (a kind byte, then the path): new paths, a known one, one
  // as FileDataID 1000000005 (little-endian), and paths that must be refused.
  const std::string as_id = std::string("\x01\x05\xCA\x9A\x3B", 5) + "custom/as_id.m2";
  const std::string registrations[] = {std::string(1, '\0') + "world/maps/new/new.wdt",
                                       std::string(1, '\0') + "interface/icons/inv_misc.blp",
                                       as_id,
                                       std::string(1, '\0') + "bad\npath.m2",
                                       std::string(1, '\0') + "../escape.m2",
                                       std::string(1, '\0')};
  for (std::size_t i = 0; i < std::size(listfiles); ++i) {
    out.add("listfile", fmt::format("csv-{}", i), sectioned({text_bytes(listfiles[i])}));
    std::vector<std::byte> registering = sectioned({text_bytes(listfiles[i])});
    for (const std::string& r : registrations) {
      const auto more = sectioned({text_bytes(r)});
      registering.insert(registering.end(), more.begin(), more.end());
    }
    out.add("listfile", fmt::format("csv-{}-registrations", i), registering);
  }
}

}  // namespace ostrel::fuzz::seeds
