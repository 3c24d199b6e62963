// The round-trip audit swept over a client, against the same work done by
// direct calls without dispatch or reports: for each file the reads the
// audit makes, each once, then the same parse, write (for ADT and M2
// reparse and rewrite) and compare; both sides read and write into new
// memory, as the audit does. The client is an MPQ client in a private
// temporary directory whose Data/common.MPQ is written with StormLib's
// creation calls (zlib). Both sides take turns in alternating blocks of
// rounds and report medians; every audit must pass and every baseline
// rewrite must equal what it compares with, or the benchmark stops.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "audit/report.h"
#include "formats/adt/adt.h"
#include "formats/blp/blp.h"
#include "formats/m2/model.h"
#include "formats/wdl/wdl.h"
#include "formats/wdt/wdt_root.h"
#include "formats/wmo/wmo.h"
#include "fs/file_system.h"

#include "bench_util.h"
#include "support/files.h"
#include "support/mpq_archive.h"
#include "terrain_tile.h"

using namespace ostrel;
using namespace ostrel::bench;
using Bytes = std::vector<std::byte>;
namespace fsys = std::filesystem;
namespace v = versions;

namespace {

// Generates a synthetic client in memory, packs it into an archive and times two ways of checking
// the same files. The byte builders feed build_client, which names every file so that its
// companions are found by path: a tile's WDT, a WMO's groups, a model's skins. In main the
// enumerated paths are sorted into one Format entry per kind, which pairs a client version with a
// baseline function. Each entry is then timed with Auditor::roundtrip over all its paths against
// the baseline over the audited ones. The baselines return false at their first mismatch.
struct Lcg {
  u32 state = 1;
  u8 next() {
    // Unsigned arithmetic wraps modulo 2^32, so a seed gives the same bytes on every run.
    state = state * 1664525u + 1013904223u;
    // The top byte is taken because the low bits of a generator with a power-of-two modulus repeat
    // after short periods.
    return static_cast<u8>(state >> 24);
  }
};

// Overwrites in place and never grows the buffer: at + 4 must not exceed b.size().
void put_u32(Bytes& b, std::size_t at, u32 value) { std::memcpy(b.data() + at, &value, 4); }

// A BLP2 of 256x256 DXT1 texels with its full chain of nine levels.
Bytes texture(u32 seed) {
  Lcg rng{seed};
  // Zero-filled up to where the first level starts; the offset table at 20 and the size table at
  // 84 both lie inside it, and slots past the ninth level stay zero.
  Bytes b(1172);
  std::memcpy(b.data(), "BLP2", 4);
  put_u32(b, 4, 1);
  b[8] = std::byte{2};  // DXT
  b[10] = std::byte{0};
  b[11] = std::byte{1};
  put_u32(b, 12, 256);
  put_u32(b, 16, 256);
  for (u32 level = 0, side = 256; level < 9; ++level, side = side > 1 ? side / 2 : 1) {
    // DXT1 stores 4x4 texels in 8 bytes. Side 256 gives 64 blocks a side and 64 * 64 * 8 = 32768
    // bytes; sides 2 and 1 divide to 0 and are raised to one block, 8 bytes.
    const u32 blocks = std::max<u32>(1, side / 4);
    const u32 size = blocks * blocks * 8;
    // Taken before the level's bytes are appended, while the size of the buffer is still the
    // level's start.
    put_u32(b, 20 + 4 * level, static_cast<u32>(b.size()));
    put_u32(b, 84 + 4 * level, size);
    for (u32 i = 0; i < size; ++i) b.push_back(std::byte{rng.next()});
  }
  return b;
}

// MVER, MPHD with `flags`, MAIN with 4096 records.
Bytes main_wdt(u32 flags) {
  ChunkBytes f(40 << 10);
  f.value("MVER", u32{18});
  const std::size_t mphd = f.begin("MPHD");
  f.raw(&flags, 4);
  // Pads the four flag bytes to a 32-byte payload with zeros; it has to happen before end closes
  // the chunk.
  f.bytes.resize(f.bytes.size() + 28);
  f.end(mphd);
  f.filled("MAIN", 4096 * 8);
  return std::move(f.bytes);
}

// MVER and MAOF pointing at 1024 MARE chunks.
Bytes heightmap_file() {
  ChunkBytes f(1200 << 10);
  f.value("MVER", u32{18});
  // begin gives the position of the chunk header; 8 skips its tag and size, so maof is the start
  // of the payload, and end needs the 8 taken off again.
  const std::size_t maof = f.begin("MAOF") + 8;
  f.bytes.resize(maof + 4096 * 4);
  f.end(maof - 8);
  for (u32 tile = 0; tile < 1024; ++tile) {
    const u32 at = static_cast<u32>(f.filled("MARE", 1090));
    // Fills every fourth of the 4096 slots: tile 1 goes to slot 4, tile 1023 to slot 4092, and the
    // rest stay zero. data() is fetched anew each time because appending a chunk may have moved
    // the buffer.
    std::memcpy(f.bytes.data() + maof + 4 * (tile * 4), &at, 4);
  }
  return std::move(f.bytes);
}

Bytes wmo_root(u32 groups) {
  ChunkBytes f(4 << 10);
  f.value("MVER", u32{17});
  u32 header[16] = {};
  // The group count, read back as n_groups by wmo_direct. It must match the MOGI records below and
  // the group files build_client adds.
  header[1] = groups;
  f.value("MOHD", header);
  const std::size_t mogi = f.begin("MOGI");
  for (u32 i = 0; i < groups; ++i) {
    const u32 info[8] = {0, 0, 0, 0, 0, 0, 0, 0xFFFFFFFFu};
    f.raw(info, sizeof info);
  }
  f.end(mogi);
  return std::move(f.bytes);
}

// Chunk sizes follow from the vertex count: 2000 vertices give 4000 bytes of MOVI, 24000 each of
// MOVT and MONR and 16000 of MOTV. MOGP is closed last, so that its size covers the chunks nested
// in it.
Bytes wmo_group(std::size_t vertices) {
  ChunkBytes f(96 * vertices + 256);
  f.value("MVER", u32{17});
  const std::size_t mogp = f.begin("MOGP");
  f.bytes.resize(f.bytes.size() + 68);
  f.filled("MOPY", 2 * vertices / 3 * 2);
  f.filled("MOVI", 2 * vertices);
  f.filled("MOVT", 12 * vertices);
  f.filled("MONR", 12 * vertices);
  f.filled("MOTV", 8 * vertices);
  f.end(mogp);
  return std::move(f.bytes);
}

// Sizes both the sequence table and the outer array of every bone track, which holds one entry per
// sequence.
constexpr std::size_t model_sequences = 10;

// A 3.3.5 model whose ten sequences keep their tracks in .anim files, with two views.
formats::m2::detail::M2<v::wotlk> model() {
  formats::m2::detail::M2<v::wotlk> m;
  auto& r = m.root;
  r.name = "bench";
  r.vertices.resize(600);
  for (std::size_t i = 0; i < r.vertices.size(); ++i) r.vertices[i].pos = {float(i), 1, 2};
  r.sequences.resize(model_sequences);
  for (std::size_t i = 0; i < model_sequences; ++i) r.sequences[i].id = static_cast<u16>(i);
  r.bones.resize(24);
  // Each of the 24 bones gets 12 keys per sequence in both tracks; timestamps and values must
  // agree in the outer and the inner count.
  for (auto& b : r.bones) {
    b.translation.timestamps.assign(model_sequences, std::vector<u32>(12));
    b.translation.values.assign(model_sequences, std::vector<formats::common::C3Vector>(12, formats::common::C3Vector{1, 2, 3}));
    b.rotation.timestamps.assign(model_sequences, std::vector<u32>(12, 7));
    b.rotation.values.assign(model_sequences, std::vector<formats::m2::root::record::M2CompQuat>(12));
  }
  m.skins.resize(2);
  for (auto& s : m.skins) {
    s.profile.vertices.resize(600);
    s.profile.indices.resize(1800);
    s.profile.bones.resize(600);
    s.profile.submeshes.resize(2);
    s.profile.batches.resize(2);
  }
  // Set by hand to agree with the two entries of m.skins.
  r.num_skin_profiles = 2;
  return m;
}

// The files to be archived and their total size before compression. The list is kept after the
// archive is written, since main looks up stored sizes in it.
struct Client {
  fsys::path root;
  std::vector<fs::testing::ArchivedFile> files;
  std::size_t bytes = 0;

  void add(std::string name, const Bytes& content) {
    bytes += content.size();
    // The length is passed explicitly, so zero bytes in the content do not cut the string short.
    files.push_back({std::move(name), std::string(reinterpret_cast<const char*>(content.data()), content.size())});
  }
};

// The model's files as its writer stores them, from a scratch client's project directory.
void add_models(Client& client, std::size_t count) {
  const fsys::path scratch = client.root / "writer";
  // common.MPQ is a directory here, so the scratch client opens without an archive having to be
  // written first.
  fsys::create_directories(scratch / "Data/common.MPQ");
  fsys::create_directories(scratch / "Data/enUS");
  auto opened =
      fs::FileSystem::open({.client_path = scratch, .version = v::wotlk, .project_directory = scratch / "out"});
  if (!opened) fail_bench("cannot open the scratch client");
  const auto m = model();
  for (std::size_t i = 0; i < count; ++i)
    if (!m.write(*opened, FileKey(format("creature\\bench\\m{:03}.m2", i)))) fail_bench("the model does not write");
  // Gathers whatever the writer produced, so the names of the skin and .anim files need not be
  // known here.
  for (const auto& entry : fsys::recursive_directory_iterator(scratch / "out")) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The path below "out" becomes the name in the archive, normalised like the keys main looks
    // up.
    std::string name = normalize_path(fsys::relative(entry.path(), scratch / "out").generic_string());
    // These files bypass Client::add, so their size is counted here.
    client.bytes += text.size();
    client.files.push_back({std::move(name), text});
  }
  // The contents are already in client.files, and the scratch tree is not part of the client being
  // measured.
  fsys::remove_all(scratch);
}

Client build_client(const fsys::path& root) {
  Client c{root, {}, 0};
  for (u32 i = 0; i < 200; ++i) c.add(format("textures\\t{:03}.blp", i), texture(i + 1));
  // The one argument fills both places, giving w000\w000.wdt: a map's WDT carries the name of its
  // directory.
  for (u32 i = 0; i < 200; ++i) c.add(format("world\\maps\\w{0:03}\\w{0:03}.wdt", i), main_wdt(0));
  for (u32 i = 0; i < 20; ++i) c.add(format("world\\maps\\h{0:02}\\h{0:02}.wdl", i), heightmap_file());
  const Bytes wmo = wmo_root(4), group = wmo_group(2000);
  for (u32 i = 0; i < 50; ++i) {
    c.add(format("world\\wmo\\b{:02}.wmo", i), wmo);
    // Four groups, as wmo_root(4) declares; wmo_direct fails if one of them is missing.
    for (u32 g = 0; g < 4; ++g) c.add(format("world\\wmo\\b{:02}_{:03}.wmo", i, g), group);
  }
  // Flag 0x4 makes adt_direct choose 8-bit alpha, which is how the tiles of this map are written
  // below. The split map needs the same.
  c.add("world\\maps\\mono\\mono.wdt", main_wdt(0x4));
  using formats::adt::AlphaFormat;
  using formats::adt::FileKind;
  const Bytes mono =
      must(full_tile<formats::adt::ADT<v::wotlk>>().write_file(FileKind::monolithic, AlphaFormat::highres_8bit));
  for (u32 i = 0; i < 20; ++i) c.add(format("world\\maps\\mono\\mono_{}_{}.adt", i, i), mono);
  c.add("world\\maps\\split\\split.wdt", main_wdt(0x4));
  const auto split = full_tile<formats::adt::ADT<v::cata>>();
  // std::pair deduces const char* for each literal whatever its length, so the three pairs share
  // one type and can form the list.
  for (auto [kind, suffix] :
       {std::pair{FileKind::root, ""}, std::pair{FileKind::tex0, "_tex0"}, std::pair{FileKind::obj0, "_obj0"}}) {
    const Bytes file = must(split.write_file(kind, AlphaFormat::highres_8bit));
    for (u32 i = 0; i < 20; ++i) c.add(format("world\\maps\\split\\split_{}_{}{}.adt", i, i, suffix), file);
  }
  add_models(c, 100);
  // Must come after add_models, which still appends to c.files.
  fs::testing::make_archive(root / "client/Data/common.MPQ", c.files);
  fsys::create_directories(root / "client/Data/enUS");
  return c;
}

// A failed write counts as a difference. Sizes are compared first, so memcmp never reads past the
// shorter buffer.
bool same(const Bytes& a, const Expected<Bytes>& b) {
  return b && a.size() == b->size() && std::memcmp(a.data(), b->data(), a.size()) == 0;
}

// ---- the baseline: each format's work by direct calls --------------------

template <class Entity>
bool byte_perfect(fs::FileSystem& fs, const FileKey& key) {
  // An unreadable or empty file fails here, so two empty buffers can never pass as a match.
  const auto bytes = fs.read_file(key);
  if (!bytes || bytes->empty()) return false;
  Entity e;
  if (!formats::detail::read_entity(e, *bytes)) return false;
  return same(*bytes, e.write());
}

// Turns the path into a key, which gives byte_perfect the signature that Format::direct points to.
template <class Entity>
bool byte_perfect_path(fs::FileSystem& fs, const std::string& path) {
  return byte_perfect<Entity>(fs, FileKey(path));
}

bool blp_direct(fs::FileSystem& fs, const std::string& path) {
  const auto bytes = fs.read_file(FileKey(path));
  formats::blp::BLP b;
  return bytes && b.read(*bytes) && same(*bytes, b.write());
}

// The root must match its rewrite before its group count is used; each group is then found by the
// name derived from the root's path and the index.
bool wmo_direct(fs::FileSystem& fs, const std::string& path) {
  using Root = formats::wmo::root::detail::WMORoot<v::vanilla>;
  const auto bytes = fs.read_file(FileKey(path));
  if (!bytes) return false;
  Root root;
  if (!formats::detail::read_entity(root, *bytes) || !same(*bytes, root.write())) return false;
  for (u32 i = 0; i < root.header.n_groups; ++i)
    if (!byte_perfect<formats::wmo::group::detail::WMOGroup<v::vanilla>>(
            fs, FileKey(formats::wmo::wmo_group_file_name(path, i))))
      return false;
  return true;
}

template <ClientVersion E>
bool adt_direct(fs::FileSystem& fs, const std::string& path) {
  using formats::adt::FileKind;
  // For world\maps\mono\mono_0_0.adt this gives world\maps\mono, whose last part names the WDT:
  // world\maps\mono\mono.wdt.
  const std::string map = path.substr(0, path.rfind('\\'));
  const auto wdt_bytes = fs.read_file(FileKey(format("{}\\{}.wdt", map, map.substr(map.rfind('\\') + 1))));
  formats::wdt::root::detail::WDTRoot<v::vanilla> wdt;
  if (!wdt_bytes || !formats::detail::read_entity(wdt, *wdt_bytes)) return false;
  // Either bit of the mask selects 8-bit alpha: flags 0x4 give 0x4 & 0x84 = 4, while flags 0
  // select 4-bit.
  const auto alpha = (wdt.header.flags & 0x84) ? formats::adt::AlphaFormat::highres_8bit
                                                : formats::adt::AlphaFormat::lowres_4bit;
  formats::adt::ADT<E> tile, again;
  if (!tile.read(fs, FileKey(path), alpha)) return false;
  // parse_file takes no alpha argument, so the format has to be set before the first part is
  // parsed.
  again.alpha_format = alpha;
  std::vector<FileKind> kinds{FileKind::monolithic};
  if constexpr (formats::adt::ADT<E>::has_split) kinds = {FileKind::root, FileKind::tex0, FileKind::obj0};
  std::vector<Bytes> first;
  // Every part is parsed into the one tile before any is rewritten. The comparison is between the
  // first and the second write, not with the stored file.
  for (FileKind k : kinds) {
    auto w = tile.write_file(k, alpha);
    if (!w || !again.parse_file(*w, k)) return false;
    first.push_back(std::move(*w));
  }
  for (std::size_t i = 0; i < kinds.size(); ++i)
    if (!same(first[i], again.write_file(kinds[i], alpha))) return false;
  return true;
}

bool m2_direct(fs::FileSystem& fs, const std::string& path) {
  using Model = formats::m2::detail::M2<v::wotlk>;
  using Buffers = std::map<std::size_t, Bytes>;
  const FileKey key(path);
  if (!fs.read_file(key)) return false;
  Model m;
  if (!m.read(fs, key)) return false;
  const auto& table = m.root.sequences;
  auto sink = [&table](Buffers& b) {
    // Chooses where the data of sequence i goes: its own buffer when none of the 0x170 flags is
    // set, otherwise null, and the lookup below then reads it from the body. A map keeps the
    // returned pointers valid while more buffers are added.
    return formats::m2::OffsetWriteContext{[&table, &b](std::size_t i) -> Bytes* {
      return i < table.size() && (table[i].flags & 0x170) == 0 ? &b[i] : nullptr;
    }};
  };
  Buffers first_buffers, second_buffers;
  const auto first = m.root.write(sink(first_buffers));
  if (!first) return false;
  Model::Root reparsed;
  std::size_t cursor = 0;
  const formats::m2::OffsetReadContext lookup{[&](std::size_t i) -> formats::m2::ByteView {
    // find adds no entry, where operator[] would insert an empty buffer and upset the comparison
    // of the two maps.
    auto it = first_buffers.find(i);
    return it == first_buffers.end() ? formats::m2::ByteView(*first) : formats::m2::ByteView(it->second);
  }};
  if (!Model::Root::_read_members(reparsed, *first, cursor, *first, lookup)) return false;
  // The rewrite on the left fills second_buffers, so the maps may only be compared after it. Both
  // writes are routed by the table of the model first read.
  if (!same(*first, reparsed.write(sink(second_buffers))) || first_buffers != second_buffers) return false;
  for (const auto& skin : m.skins) {
    const auto w = skin.write();
    formats::m2::skin::detail::Skin<v::wotlk> back;
    if (!w || !back.read(*w) || !same(*w, back.write())) return false;
  }
  return true;
}

// ---- the sweep -----------------------------------------------------------

struct Format {
  const char* name;
  ClientVersion version;
  std::vector<std::string> paths;    // every enumerated path of the format
  std::vector<std::string> audited;  // those the baseline works on
  // A plain function pointer, so the baseline is called without any report or dispatch by format.
  bool (*direct)(fs::FileSystem&, const std::string&);
};

}  // namespace

int main() {
  // Declared first and therefore destroyed last, after the file system that has the client open.
  const test::TempDir tmp;
  const fsys::path dir = tmp / "sweep";
  const Client client = build_client(dir);
  auto opened = fs::FileSystem::open({.client_path = dir / "client", .version = v::wotlk});
  if (!opened) fail_bench("cannot open the client");
  fs::FileSystem& fs = *opened;
  const auto paths = fs.enumerate_paths();
  if (!paths) fail_bench("cannot list the client");

  // The order is fixed: the sorting below addresses these entries by index. Both ADT rows read
  // from the same client, and the version given to the audit tells the layouts apart.
  std::vector<Format> formats{
      {"BLP", v::wotlk, {}, {}, blp_direct},
      {"WDT", v::wotlk, {}, {}, byte_perfect_path<formats::wdt::root::detail::WDTRoot<v::vanilla>>},
      {"WDL", v::wotlk, {}, {}, byte_perfect_path<formats::wdl::detail::WDL<v::tbc>>},
      {"WMO", v::wotlk, {}, {}, wmo_direct},
      {"ADT 3.3.5", v::wotlk, {}, {}, adt_direct<v::wotlk>},
      {"ADT 4.3.4", v::cata, {}, {}, adt_direct<v::cata>},
      {"M2", v::wotlk, {}, {}, m2_direct},
  };
  std::map<std::string, std::size_t> stored;
  for (const auto& f : client.files) stored[normalize_path(f.name)] = f.content.size();
  std::vector<std::size_t> format_bytes(formats.size());
  for (const auto& p : *paths) {
    // Whatever has no extension listed here falls to entry 6, so a model's skin and .anim files
    // count with M2. Tiles outside the mono map go to entry 5, split parts included.
    const std::size_t f = p.ends_with(".blp")   ? 0
                          : p.ends_with(".wdt") ? 1
                          : p.ends_with(".wdl") ? 2
                          : p.ends_with(".wmo") ? 3
                          : p.ends_with(".adt") ? (p.starts_with("world\\maps\\mono\\") ? 4 : 5)
                                                : 6;
    formats[f].paths.push_back(p);
    // A listed path that build_client did not add has no entry and counts as 0 bytes.
    format_bytes[f] += stored[p];
    if (audit::detail::route_for_key(p).format != audit::detail::AuditedFormat::none) formats[f].audited.push_back(p);
  }

  Medians total;
  std::size_t total_files = 0;
  for (std::size_t i = 0; i < formats.size(); ++i) {
    const Format& f = formats[i];
    auto audit = [&] {
      bool ok = true;
      for (const auto& p : f.paths) {
        const auto r = audit::Auditor::roundtrip(fs, p, f.version);
        // A skip passes too, since the sweep hands over every path, including ones the audit does
        // not route to a format.
        ok = ok && r.ok && (r.stage.empty() || r.stage.starts_with("skipped:"));
      }
      return ok;
    };
    auto direct = [&] {
      bool ok = true;
      // The call stands left of &&, so a failure does not cut the round short and the remaining
      // files are still worked on.
      for (const auto& p : f.audited) ok = f.direct(fs, p) && ok;
      return ok;
    };
    const Medians m = compare(15, audit, direct, [](bool ok) { return ok; });
    std::printf("%s: %zu files, %.1f MB stored, audit %.1f ms, baseline %.1f ms (medians of %d rounds)\n", f.name,
                f.paths.size(), static_cast<double>(format_bytes[i]) / 1e6, m.measured * 1e3, m.baseline * 1e3,
                m.rounds);
    std::printf("%s: ratio audit/baseline %.3f\n", f.name, m.measured / m.baseline);
    // The overall figures are sums of the medians per format, not the median of whole sweeps, so
    // slow formats weigh more in the final ratio.
    total.measured += m.measured;
    total.baseline += m.baseline;
    total_files += f.paths.size();
  }
  std::printf("overall: %zu files, %.1f MB stored, audit %.1f ms, baseline %.1f ms\n", total_files,
              static_cast<double>(client.bytes) / 1e6, total.measured * 1e3, total.baseline * 1e3);
  std::printf("overall: ratio audit/baseline %.3f\n", total.measured / total.baseline);
  return 0;
}
