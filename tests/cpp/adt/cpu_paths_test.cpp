// The terrain codecs have a portable path and, on x86, one for processors
// with AVX2: both must give the same maps and the same bytes.
#include <gtest/gtest.h>

#include <random>

#include "adt_test_names.h"
#include "core/cpu_paths.h"
#include "formats/adt/alpha_map.h"
#include "formats/adt/map_chunk.h"

namespace {

constexpr uint32_t do_not_fix = 0x8000;

Bytes random_bytes(std::mt19937& rng, size_t n) {
  Bytes b(n);
  for (auto& v : b) v = std::byte(static_cast<uint8_t>(rng()));
  return b;
}

// Runs of random length and value from a few values, so that the run-length
// coder meets fills, copies and runs across every column.
std::vector<uint8_t> runs_map(std::mt19937& rng, size_t n, unsigned values) {
  std::vector<uint8_t> m;
  while (m.size() < n) m.insert(m.end(), 1 + rng() % 9, static_cast<uint8_t>(rng() % values * 37));
  m.resize(n);
  return m;
}

template <class F>
bool agree(F&& f) {
  return with_cpu_path(CpuPath::portable, f) == with_cpu_path(CpuPath::avx2, f);
}

}  // namespace

TEST(ProcessorPaths, AlphaMapsDecodeAlike) {
  if (!cpu_path_supported(CpuPath::avx2)) GTEST_SKIP() << "this host runs the portable path only";
  std::mt19937 rng(11);
  for (size_t size : {0, 1, 100, 2047, 2048, 4095, 4096, 6000})
    for (AlphaFormat f : {AlphaFormat::lowres_4bit, AlphaFormat::highres_8bit})
      for (bool compressed : {false, true})
        for (bool fix : {false, true}) {
          const Bytes in = random_bytes(rng, size);
          EXPECT_TRUE(agree([&] { return decompress_alpha_map(f, in.data(), in.size(), compressed, fix); }))
              << size << " " << int(f) << compressed << fix;
        }
}

TEST(ProcessorPaths, AlphaMapsEncodeAlike) {
  if (!cpu_path_supported(CpuPath::avx2)) GTEST_SKIP() << "this host runs the portable path only";
  std::mt19937 rng(12);
  std::vector<std::vector<uint8_t>> maps = {std::vector<uint8_t>(4096, 0), std::vector<uint8_t>(4096, 255),
                                            runs_map(rng, 4096, 2), runs_map(rng, 4096, 5), runs_map(rng, 100, 3),
                                            std::vector<uint8_t>{}};
  for (auto b : {random_bytes(rng, 4096), random_bytes(rng, 3000)})
    maps.emplace_back(reinterpret_cast<const uint8_t*>(b.data()), reinterpret_cast<const uint8_t*>(b.data()) + b.size());
  for (const auto& m : maps)
    for (AlphaFormat f : {AlphaFormat::lowres_4bit, AlphaFormat::highres_8bit})
      for (bool compressed : {false, true})
        EXPECT_TRUE(agree([&] {
          Bytes out;
          compress_alpha_map(f, m.data(), m.size(), compressed, out);
          return out;
        })) << m.size() << " " << int(f) << compressed;
}

// Shadow maps: whole, short and empty MCSH payloads read with and without
// the edge fix-up, and maps of any texel values (only bit 0 counts) written.
TEST(ProcessorPaths, ShadowMapsReadAndWriteAlike) {
  if (!cpu_path_supported(CpuPath::avx2)) GTEST_SKIP() << "this host runs the portable path only";
  std::mt19937 rng(13);
  for (size_t size : {512, 600, 511, 9, 8, 7, 0})
    for (bool fix : {false, true}) {
      const Bytes payload = cat({Header().flags(fix ? 0 : do_not_fix), chunk("MCSH", random_bytes(rng, size))});
      EXPECT_TRUE(agree([&] {
        MapChunk<versions::wotlk> c;
        EXPECT_TRUE(c.read_from(payload, FileKind::monolithic, AlphaFormat::lowres_4bit));
        return c.shadow_map;
      })) << size << fix;
    }
  for (size_t n : {4096, 4095, 100, 1}) {
    const Bytes texels = random_bytes(rng, n);
    MapChunk<versions::wotlk> c;
    c.shadow_map.assign(reinterpret_cast<const uint8_t*>(texels.data()),
                        reinterpret_cast<const uint8_t*>(texels.data()) + n);
    EXPECT_TRUE(agree([&] {
      Bytes out;
      EXPECT_TRUE(c.write_to(out, FileKind::monolithic, AlphaFormat::lowres_4bit));
      return out;
    })) << n;
  }
}
