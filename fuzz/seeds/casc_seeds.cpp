// Seeds of the CASC reader: storages of every root form from the tests'
// storage builder, whole (in the casc_storage layout) and piece by piece.
#include <fstream>
#include <iterator>

#include "casc/storage_builder.h"
#include "casc_key.h"
#include "seeds.h"

namespace ostrel::fuzz::seeds {

namespace {

namespace fx = casc_fixture;

fx::Bytes read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return fx::Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void section(fx::Bytes& out, const fx::Bytes& part) {
  const u32 n = static_cast<u32>(part.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<u8>(n >> (8 * i)));
  out.insert(out.end(), part.begin(), part.end());
}

fx::Chunk encrypted(char mode, fx::Bytes plain) {
  fx::Chunk c = fx::raw(std::move(plain));
  c.mode = mode;
  c.key_name = casc_key_name;
  c.key = casc_key;
  return c;
}

fx::Chunk nested(std::vector<fx::Chunk> inner) {
  fx::Chunk c;
  c.mode = 'F';
  for (const auto& i : inner) c.plain.insert(c.plain.end(), i.plain.begin(), i.plain.end());
  c.nested = std::move(inner);
  return c;
}

fx::FileSpec file(u32 fdid, std::string name, std::vector<fx::Chunk> chunks) {
  fx::FileSpec f;
  f.fdid = fdid;
  f.name = std::move(name);
  f.chunks = std::move(chunks);
  return f;
}

std::vector<fx::Chunk> block_kinds() {
  return {fx::raw(fx::bytes_of("raw block ")), fx::zlib(fx::bytes_of("zlib zlib zlib zlib block")),
          encrypted('S', fx::bytes_of("salsa20 block")), encrypted('A', fx::bytes_of("arc4 block")),
          nested({fx::raw(fx::bytes_of("in")), fx::zlib(fx::bytes_of("nested frame"))})};
}

}  // namespace

void casc_seeds(const SeedDir& out) {
  const auto work = out.root() / ".storages";
  struct Variant {
    const char* name;
    fx::RootForm form;
    bool names;
  };
  const Variant variants[] = {{"legacy", fx::RootForm::Legacy, true},
                              {"counts", fx::RootForm::Counts, true},
                              {"header-v1", fx::RootForm::HeaderV1, false},
                              {"header-v2", fx::RootForm::HeaderV2, true}};
  for (const auto& v : variants) {
    fx::StorageSpec spec;
    spec.root_form = v.form;
    spec.name_hashes = v.names;
    spec.files.push_back(file(1, "world/maps/azeroth/azeroth.wdt", {fx::raw(fx::bytes_of("main file"))}));
    spec.files.push_back(file(2, "a.blp", block_kinds()));
    auto de = file(3, "b.m2", {fx::zlib(fx::bytes_of("german"))});
    de.locale_flags = fx::locale::deDE;
    spec.files.push_back(de);
    auto remote = file(4, "", {fx::raw(fx::bytes_of("not stored"))});
    remote.local = false;
    spec.files.push_back(remote);
    const auto built = fx::build_storage(work / v.name, spec);
    const auto info = read_all(built.root / ".build.info");
    const auto& key = built.build_config;
    const auto config = read_all(built.root / "Data" / "config" / key.substr(0, 2) / key.substr(2, 2) / key);
    fx::Bytes whole;
    section(whole, info);
    section(whole, config);
    section(whole, read_all(built.data_archive));
    for (const auto& idx : built.index_files) {
      const auto image = read_all(idx);
      section(whole, image);
      out.add("casc_idx", fmt::format("{}-{}", v.name, idx.filename().string()), image);
    }
    out.add("casc_storage", v.name, whole);
    out.add("casc_build_info", v.name, info);
    out.add("casc_build_config", v.name, config);
    out.add("casc_encoding", v.name, built.encoding_image);
    out.add("casc_root", v.name, built.root_image);
  }
  out.add("casc_blte", "framed", fx::blte(block_kinds()));
  out.add("casc_blte", "single-raw", fx::blte({fx::raw(fx::bytes_of("one raw block"))}, false));
  out.add("casc_blte", "single-zlib", fx::blte({fx::zlib(fx::bytes_of("one zlib block"))}, false));
  std::error_code ec;
  std::filesystem::remove_all(work, ec);
}

}  // namespace ostrel::fuzz::seeds
