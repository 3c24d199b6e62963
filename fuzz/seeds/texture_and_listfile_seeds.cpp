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
  auto add_encoding = [&](const Encoding& e, std::string_view source, std::span<const std::byte> texture) {
    const auto head = std::as_bytes(std::span(e.bytes));
    std::vector<std::byte> input(head.begin(), head.end());
    input.insert(input.end(), texture.begin(), texture.end());
    out.add("blp_encode", fmt::format("{}-{}", e.name, source), input);
  };
  for (const auto& e : encodings)
    for (std::size_t i = 0; i < sources.size(); ++i) add_encoding(e, std::to_string(i), sources[i]);

  // Levels of more than 256 colours, so that a palette of them takes the
  // median cut and the nearest search of many colours, with cells of the
  // colour cube asked for often enough to keep their entries: a smooth field
  // as DXT1 blocks (64 x 64 in under 4 KiB) and 384 distinct colours as BGRA.
  Image field{64, 64, std::vector<u8>(64 * 64 * 4)};
  Image distinct{24, 16, std::vector<u8>(24 * 16 * 4)};
  for (u32 i = 0; i < 64 * 64; ++i) {
    const u32 x = i % 64, y = i / 64;
    u8* p = field.pixels.data() + 4 * i;
    p[0] = static_cast<u8>(4 * x), p[1] = static_cast<u8>(4 * y), p[2] = static_cast<u8>(x * y / 16), p[3] = 255;
    if (i < 24 * 16) {
      u8* q = distinct.pixels.data() + 4 * i;
      q[0] = static_cast<u8>(i * 7), q[1] = static_cast<u8>(i / 3 * 11), q[2] = static_cast<u8>(i * 29 + (i >> 4)),
      q[3] = static_cast<u8>(i);
    }
  }
  const Setting many_colours[] = {
      {"dxt1-field", {ColorEncoding::Dxt, PixelFormat::Dxt1, 0, false}},
      {"bgra-distinct", {ColorEncoding::Bgra, PixelFormat::Argb8888, 8, false}},
  };
  for (const Setting& s : many_colours) {
    BLP texture;
    if (!texture.encode(s.settings.encoding == ColorEncoding::Dxt ? field : distinct, s.settings)) continue;
    if (auto bytes = texture.write())
      for (const auto& e : encodings)
        if (std::string_view(e.name).starts_with("palette")) add_encoding(e, s.name, *bytes);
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
