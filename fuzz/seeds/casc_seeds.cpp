// Seeds of the CASC reader: storages of every root form from the tests'
// storage builder, whole (in both casc_storage layouts) and piece by piece,
// and TACT key lists.
#include <fstream>
#include <iterator>

#include "casc/storage_builder.h"
#include "casc_key.h"
#include "seeds.h"

namespace ostrel::fuzz::seeds {

namespace {

namespace fx = casc_fixture;

// A file that cannot be opened gives an empty result, not an error, so a wrong path would show up
// only as an empty section or seed.
fx::Bytes read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return fx::Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Writes the length as four bytes, lowest first, then the bytes: a part of 5 bytes starts 05 00 00
// 00. An empty part still writes its four zero bytes, so it keeps its place among the sections.
void section(fx::Bytes& out, const fx::Bytes& part) {
  const u32 n = static_cast<u32>(part.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<u8>(n >> (8 * i)));
  out.insert(out.end(), part.begin(), part.end());
}

// Enciphers nothing itself: it only marks a raw chunk with the mode, key name and key.
fx::Chunk encrypted(char mode, fx::Bytes plain) {
  fx::Chunk c = fx::raw(std::move(plain));
  c.mode = mode;
  c.key_name = casc_key_name;
  c.key = casc_key;
  return c;
}

// The outer chunk's plain bytes are those of the inner chunks joined in order, so "in" and "nested
// frame" give 14 bytes. The loop must run before `inner` is moved away.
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

// The built layout of casc_storage: mode 1, the settings, no edit, then
// files of every block mode, framed and not, in one block and in several,
// under deDE only and not stored.
void built_storage_seeds(const SeedDir& out) {
  // Hides the namespace's file() inside this function; here a file is one flags byte followed by
  // its content.
  auto file = [](u8 flags, std::string_view content) {
    fx::Bytes b{flags};
    b.insert(b.end(), content.begin(), content.end());
    return b;
  };
  // The low three bits, 0 to 4, choose the block mode; the higher bits vary the block count, the
  // locale and whether the file is stored.
  const fx::Bytes files[] = {
      file(0x00, "raw file"),           file(0x01, "zlib zlib zlib zlib"),   file(0x02, "salsa20 file"),
      file(0x03, "arc4 file"),          file(0x04, "nested raw and zlib"), file(0x08 | 0x01, "one zlib block"),
      file(0x08 | 0x02, "one salsa20"), file(0xC0 | 0x01, "four zlib blocks of a file"),
      file(0x10, "german"),             file(0x20, "not stored"),
  };
  for (u8 form = 0; form < 4; ++form) {
    // Gives 0x04, 0x0D, 0x02 and 0x0F for forms 0 to 3: the form in the low two bits, bit 2 on all
    // but form 2, bit 3 on the odd forms.
    const u8 settings = static_cast<u8>(form | (form != 2 ? 0x04 : 0) | (form % 2 ? 0x08 : 0));
    fx::Bytes whole{1, settings};
    // Two sections always come before the files; empty ones must still be written, or the first
    // file would take their place.
    section(whole, {});
    section(whole, {});
    // Even forms take all ten files, odd forms only those at 1, 3, 5, 7 and 9.
    for (std::size_t i = form % 2; i < std::size(files); i += 1 + form % 2) section(whole, files[i]);
    out.add("casc_storage", fmt::format("built-form-{}", form), whole);
  }
  // An edit of the root that renumbers the first file.
  fx::Bytes edited{1, 0x05};
  // The edit fills the first of the two leading sections, which the loop above leaves empty.
  section(edited, {8, 0, 0, 0, 7});
  section(edited, {});
  section(edited, files[0]);
  section(edited, files[1]);
  out.add("casc_storage", "built-root-edit", edited);
}

}  // namespace

void casc_seeds(const SeedDir& out) {
  // Scratch space inside the seed tree, so it has to be removed again at the end.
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
    // The config lies under two directories named after the first four characters of its key:
    // abcd12... is found at ab/cd/abcd12...
    const auto config = read_all(built.root / "Data" / "config" / key.substr(0, 2) / key.substr(2, 2) / key);
    fx::Bytes whole{0};  // the files as they are
    section(whole, info);
    section(whole, config);
    section(whole, read_all(built.data_archive));
    // The index files come last, so their number can vary without moving the sections before them.
    // Each is also a seed of its own, with the variant's name in front to keep equal file names
    // apart.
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
  built_storage_seeds(out);
  out.add("casc_blte", "framed", fx::blte(block_kinds()));
  out.add("casc_blte", "single-salsa20", fx::blte({encrypted('S', fx::bytes_of("one salsa20 block"))}, false));
  out.add("casc_blte", "single-arc4", fx::blte({encrypted('A', fx::bytes_of("one arc4 block"))}, false));
  out.add("casc_blte", "single-nested",
          fx::blte({nested({fx::raw(fx::bytes_of("nested ")), fx::zlib(fx::bytes_of("in one block"))})}, false));

  const std::string key_line = fmt::format("{:016X} {}", casc_key_name, fx::hex(casc_key));
  // Covers a bare line, then comments, a blank line, CRLF and lower-case digits, then a second
  // line cut to 20 characters: the 16 digits of the name, the space and 3 digits of the key.
  const std::string key_lists[] = {
      key_line + "\n",
      "# keys\n\n" + key_line + " # the fuzz key\r\n" + fmt::format("{:016x} {}\n", 1, std::string(32, 'a')),
      key_line + "\n" + key_line.substr(0, 20) + "\n",  // a broken line rejects the list
  };
  for (std::size_t i = 0; i < std::size(key_lists); ++i)
    out.add("casc_key_list", fmt::format("list-{}", i), fx::bytes_of(key_lists[i]));
  out.add("casc_blte", "single-raw", fx::blte({fx::raw(fx::bytes_of("one raw block"))}, false));
  out.add("casc_blte", "single-zlib", fx::blte({fx::zlib(fx::bytes_of("one zlib block"))}, false));
  std::error_code ec;
  // With `ec` passed, a failed removal does not throw and is ignored; the seeds are already added
  // by then.
  std::filesystem::remove_all(work, ec);
}

}  // namespace ostrel::fuzz::seeds
