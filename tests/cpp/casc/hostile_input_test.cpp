// Damaged copies of well-formed structures must give errors, never reads
// outside their buffers (run under a sanitizer to see the difference).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

#include "casc/storage_builder.h"
#include "fs/casc/blte.h"
#include "fs/casc/config.h"
#include "fs/casc/encoding.h"
#include "fs/casc/local_index.h"
#include "fs/casc/root_manifest.h"

using namespace ostrel;
using namespace ostrel::fs::casc;
namespace fx = casc_fixture;

namespace {

fx::Bytes read_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return fx::Bytes(std::istreambuf_iterator<char>(in), {});
}

// Flips, truncates and overwrites with extreme values.
template <class Fn>
void mutate_and_run(const fx::Bytes& good, unsigned seed, int rounds, Fn&& fn) {
  // A fixed seed makes each run repeat the same damage, so a failing round can be replayed.
  std::mt19937 rng(seed);
  for (int i = 0; i < rounds; ++i) {
    fx::Bytes b = good;
    switch (rng() % 3) {
      case 0:
        for (int k = 0; k < 4 && !b.empty(); ++k) b[rng() % b.size()] ^= static_cast<u8>(1u << (rng() % 8));
        break;
      case 1:
        // The new length is below the old one, so at least one byte is lost and a cut down to
        // nothing is possible.
        b.resize(b.empty() ? 0 : rng() % b.size());
        break;
      case 2:
        if (b.size() >= 4) {
          // The last start is size - 4, so the four writes stay inside; with exactly four bytes
          // the start is 0.
          std::size_t at = rng() % (b.size() - 3);
          for (int k = 0; k < 4; ++k) b[at + k] = (rng() & 1) ? 0xFF : 0x7F;
        }
        break;
    }
    // A shrunk vector keeps its old capacity. This fresh copy holds just the bytes that remain, so
    // a read past the end leaves the allocation and a sanitizer can see it.
    fn(std::vector<u8>(b.begin(), b.end()));
  }
}

}  // namespace

// Results are thrown away because a damaged image may still parse. The lookups after a successful
// parse matter as much as the parse, since they follow counts and offsets that were damaged.
TEST(CascHostileInput, DamagedStructuresNeverReadOutOfBounds) {
  // Plain (uncompressed) images, so that damage reaches the parsers.
  fx::StorageSpec spec;
  spec.root_form = fx::RootForm::Counts;
  for (u32 id = 1; id <= 40; ++id) {
    fx::FileSpec f;
    // Ids run 3, 6, ... 120, which leaves gaps for the lookups further down to miss in.
    f.fdid = id * 3;
    f.name = "file" + std::to_string(id);
    f.chunks = {fx::raw(fx::bytes_of("content " + std::to_string(id)))};
    f.locale_flags = id % 2 ? fx::locale::enUS : fx::locale::all;
    spec.files.push_back(f);
  }
  auto built = fx::build_storage(fx::scratch_dir("hostile"), spec);
  auto index_image = read_bytes(built.index_files.front());

  fx::Bytes blte = fx::blte({fx::raw(fx::bytes_of("abc")), fx::zlib(fx::Bytes(500, 'q')),
                             fx::raw(fx::bytes_of("def"))});
  mutate_and_run(blte, 1, 3000, [](std::vector<u8> b) {
    // 3 + 500 + 3 bytes, the full decoded size of the undamaged stream.
    std::vector<u8> out(506);
    (void)decode_blte(b, out, KeyStore{});
    (void)blte_declared_size(b);
  });
  mutate_and_run(index_image, 2, 2000, [](std::vector<u8> b) {
    LocalIndex index;
    if (index.add_file(b)) {
      index.finish();
      (void)index.find(Key16{});
    }
  });

  mutate_and_run(built.encoding_image, 4, 2000, [](std::vector<u8> b) {
    if (auto table = EncodingTable::parse(std::move(b))) {
      Key16 probe{};
      // The first byte takes 0, 37, 74 ... 222 and then 3 (259 cut to a byte), so the probes
      // spread over the key range.
      for (int k = 0; k < 8; ++k, probe[0] = static_cast<u8>(k * 37)) (void)table->find(probe);
    }
  });
  mutate_and_run(built.root_image, 5, 2000, [](std::vector<u8> b) {
    if (auto root = RootManifest::parse(std::move(b))) {
      // Below the first id, the first id, one in the middle, and one past the last (120).
      for (u32 id : {0u, 3u, 60u, 121u}) (void)root->find(FileDataID(id), 0x2);
      (void)root->find_name(12345);
      root->for_each(0x2, [](FileDataID, const Key16&) {});
    }
  });
  std::string config = [&] {
    auto c = read_bytes(built.root / "Data" / "config" / built.build_config.substr(0, 2) /
                        built.build_config.substr(2, 2) / built.build_config);
    return std::string(c.begin(), c.end());
  }();
  mutate_and_run(fx::bytes_of(config), 3, 2000, [](std::vector<u8> b) {
    (void)parse_build_config(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
    (void)select_build_key(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()), "wow");
  });
}
