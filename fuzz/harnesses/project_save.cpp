// Saves through an opened client into its project directory: a WDT with its
// satellites and a WMO with its groups (files staged and committed
// together), and a WDL (one add_file). The input is one settings byte and
// then sections (a little-endian u32 length and that many bytes), the files
// the project directory holds at the start:
//   byte 0: bits 0-1 the entity (value mod 3): a WDT, its sections the main
//           file and then _occ, _lgt, _fogs and _mpv; a WMO, the root and
//           then its groups; a WDL
//           bit 2 a CASC client (7.3.5) whose listfile names the files (the
//           satellites as FileDataIDs 1 to 4, the groups from 101 on), else
//           an MPQ client (3.3.5)
//           bit 3 the later era: a WDT of 8.3.7 (satellites by FileDataID)
//           rather than 6.2.4, a WMO of 7.3.5 (groups by FileDataID) rather
//           than 1.12.1, a WDL of 7.3.5 rather than 2.4.3
//           bits 4-5 the trial: 0 a save in place; 1 also a save under a new
//           name where a directory (holding a file) stands at the path of
//           the first or, with bit 6, the last of its files, and an old file
//           at another's; the directory is there before the save, or with
//           bit 7 appears once the files are staged and before they are
//           committed; 2 and 3 the main file also under a second spelling of
//           its key, holding other bytes (bits 6-7 pick the pair of
//           spellings, bit 4 which of them holds the input as it is); where
//           the scratch file system folds case, 2 and 3 save in place only
// Whatever the order of the steps a save takes on disk, a save that fails
// leaves every file of the directory as it was and none beside them, and the
// listfile CSV as it was; one that succeeds removes none, and each file it
// changed or added is the one its key serves, at once and after the
// directory is indexed again; on CASC the CSV then parses, names no id twice
// and gives the key of each file the save wrote an id that names it, as the
// client does; the saved files read back, and saving what they read changes
// nothing.
#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "casc/storage_builder.h"
#include "client_files.h"
#include "csv_lines.h"
#include "formats/wdl/wdl.h"
#include "formats/wdt/wdt.h"
#include "formats/wmo/wmo_files.h"
#include "fs/file_system.h"

using namespace ostrel;
namespace fsys = std::filesystem;

namespace {

using Tree = std::map<std::string, std::vector<std::byte>>;  // path below the root ("/") -> content

struct Client {
  fsys::path dir = fuzz::scratch_dir() / "project-save";
  fsys::path project = dir / "project";
  fsys::path mpq_client = dir / "mpq";
  fsys::path casc_client;
  fsys::path listfile = dir / "listfile.csv";

  Client() {
    // An MPQ chain of one loose-file member, and an empty CASC storage.
    fuzz::put_file(mpq_client / "Data" / "common.MPQ" / "readme.txt", {});
    fsys::create_directories(mpq_client / "Data" / "enUS");
    casc_fixture::StorageSpec spec;
    spec.root_form = casc_fixture::RootForm::HeaderV1;
    spec.name_hashes = false;
    casc_client = casc_fixture::build_storage(dir / "casc", spec).root;
  }

  // A new project directory holding `files`, and a client over it.
  fs::FileSystem open(bool casc, const Tree& files) const {
    std::error_code ec;
    fsys::remove_all(project, ec);
    fsys::create_directories(project);
    for (const auto& [path, bytes] : files) fuzz::put_file(project / path, bytes);
    if (casc) {
      std::string lines = "1;fuzz/m_occ.wdt\n2;fuzz/m_lgt.wdt\n3;fuzz/m_fogs.wdt\n4;fuzz/m_mpv.wdt\n";
      lines += "10;fuzz/m.wdt\n11;fuzz/x.wmo\n12;fuzz/m.wdl\n";
      for (int i = 0; i < 16; ++i) lines += format("{};fuzz/x_{:03}.wmo\n", 101 + i, i);
      fuzz::put_file(listfile, std::as_bytes(std::span(lines)));
    }
    auto opened = casc ? fs::FileSystem::open({.client_path = casc_client,
                                               .version = versions::legion,
                                               .project_directory = project,
                                               .listfile_csv = listfile})
                       : fs::FileSystem::open({.client_path = mpq_client, .version = versions::wotlk,
                                               .project_directory = project});
    if (!opened) fuzz::finding("project save client", opened.error().message);
    return std::move(*opened);
  }
};

// Whether the scratch file system folds case (a file made under one spelling
// answers under another): there two spellings of a key are one file, and the
// trial of two spellings has nothing to try.
bool folds_case() {
  static const bool folds = [] {
    const fsys::path probe = fuzz::scratch_dir() / "Case-Probe";
    fuzz::put_file(probe, {});
    std::error_code ec;
    const bool other = fsys::exists(fuzz::scratch_dir() / "case-probe", ec);
    fsys::remove(probe, ec);
    return other;
  }();
  return folds;
}

fs::ProjectDirectory& project_of(fs::FileSystem& fs) {
  fs::ProjectDirectory* p = fs.mpq() ? fs.mpq()->project() : fs.casc()->project();
  if (!p) fuzz::finding("project save client", "the client has no project directory");
  return *p;
}

Tree snapshot(const fsys::path& root) {
  Tree out;
  for (auto it = fsys::recursive_directory_iterator(root); it != fsys::recursive_directory_iterator(); ++it)
    if (it->is_regular_file()) out[it->path().lexically_relative(root).generic_string()] = fuzz::file_bytes(it->path());
  return out;
}

// The entities: their era types, the names of their files, and their save to
// any client (an in-memory one, which tells the files a save writes, or a
// batch of the opened one).
template <ClientVersion V>
struct MapFiles {
  using T = formats::wdt::detail::WDT<V>;
  static constexpr std::string_view stem = "m.wdt";
  static std::string other_file(std::string_view main, std::size_t i) {
    constexpr std::string_view suffixes[] = {"occ", "lgt", "fogs", "mpv"};
    return i < std::size(suffixes) ? formats::wdt::detail::wdt_satellite_file_name(main, suffixes[i]) : std::string();
  }
  template <class Fs>
  static Expected<> save(const T& e, Fs& fs, const FileKey& key) {
    return e.write_to(fs, key);
  }
};

template <ClientVersion V>
struct WmoFiles {
  using T = formats::wmo::detail::WMO<V>;
  static constexpr std::string_view stem = "x.wmo";
  static std::string other_file(std::string_view main, std::size_t i) {
    return formats::wmo::wmo_group_file_name(main, i);
  }
  template <class Fs>
  static Expected<> save(const T& e, Fs& fs, const FileKey& key) {
    return formats::wmo::detail::write_wmo_files(e, fs, key);
  }
};

template <ClientVersion V>
struct HeightmapFile {
  using T = formats::wdl::detail::WDL<V>;
  static constexpr std::string_view stem = "m.wdl";
  static std::string other_file(std::string_view, std::size_t) { return {}; }
  template <class Fs>
  static Expected<> save(const T& e, Fs& fs, const FileKey& key) {
    return e.write_to(fs, key);
  }
};

// "fuzz/{stem}" with capitals in the directory and in the file name as
// `dir_upper` and `file_upper` say: 0 none, 1 the first letter, 2 every letter.
std::string spelt(std::string_view stem, int dir_upper, int file_upper) {
  auto cased = [](std::string s, int how) {
    for (std::size_t i = 0; i < s.size(); ++i)
      if (how == 2 || (how == 1 && i == 0)) s[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
    return s;
  };
  return cased("fuzz", dir_upper) + "/" + cased(std::string(stem), file_upper);
}

template <class Files>
struct Trial {
  using T = typename Files::T;
  const Client& client;
  bool casc;
  std::string what;

  // Every file a save changed or added is the one its key serves.
  void expect_served(fs::FileSystem& fs, const Tree& before, const Tree& after, std::string_view when) const {
    fs::ProjectDirectory& project = project_of(fs);
    for (const auto& [path, bytes] : after) {
      auto old = before.find(path);
      if (old != before.end() && old->second == bytes) continue;
      const auto served = project.resolve(path);
      if (!served || served->lexically_relative(client.project).generic_string() != path)
        fuzz::finding(what, format("the save left '{}', which its key does not serve {}", path, when));
    }
  }

  // The CSV parses and names no id twice; each file the save of e as
  // saved_as wrote has a FileDataID in it, which names that file's key, and
  // which the client answers too.
  void expect_listed(fs::FileSystem& fs, const T& e, const FileKey& saved_as) const {
    const auto bytes = fuzz::file_bytes(client.listfile);
    const auto lines = fuzz::checked_csv_lines({reinterpret_cast<const char*>(bytes.data()), bytes.size()}, what);
    if (auto loaded = fs::CsvListfile::load(client.listfile, {}); !loaded)
      fuzz::finding(what, "the listfile CSV does not load after a save: " + loaded.error().message);
    // The files the save wrote, as a save of the same entity to an
    // in-memory client names them.
    fuzz::FakeFileSystem dry = fuzz::empty_client(casc);
    if (!Files::save(e, dry, saved_as)) return;
    for (const auto& path : dry.add_order) {
      const std::string key = normalize_path(path);
      auto listed = lines.by_path.find(key);
      if (listed == lines.by_path.end())
        fuzz::finding(what, format("the save wrote '{}', which the listfile CSV does not name", path));
      if (lines.by_id.at(listed->second) != key)
        fuzz::finding(what, format("FileDataID {} of '{}' names another path", listed->second, path));
      if (fs.casc()->listfile().path_to_fdid(key) != FileDataID{listed->second})
        fuzz::finding(what,
                      format("the client does not answer FileDataID {} of the CSV for '{}'", listed->second, path));
    }
  }

  // A save of e under key, checked against the directory.
  // With `between`, the files are staged in a batch, `between` changes the
  // directory (and adds what it made to the files expected to stay), and
  // then the batch is committed.
  void save(fs::FileSystem& fs, const T& e, const FileKey& key,
            const std::function<void(Tree&)>& between = {}) const {
    Tree before = snapshot(client.project);
    const std::vector<std::byte> csv_before = casc ? fuzz::file_bytes(client.listfile) : std::vector<std::byte>{};
    Expected<> saved;
    if (between) {
      fs::FileBatch<fs::FileSystem> batch(fs);
      saved = Files::save(e, batch, key);
      if (saved) {
        between(before);
        saved = batch.commit();
      }
    } else {
      saved = e.write(fs, key);
    }
    const Tree after = snapshot(client.project);
    if (!saved) {
      for (const auto& [path, bytes] : after)
        if (auto old = before.find(path); old == before.end() || old->second != bytes)
          fuzz::finding(what, format("a failed save ({}) {} '{}'", saved.error().message,
                                     old == before.end() ? "left" : "changed", path));
      for (const auto& [path, bytes] : before)
        if (!after.count(path)) fuzz::finding(what, format("a failed save ({}) removed '{}'", saved.error().message, path));
      // Its registrations stay: the CSV can only have grown.
      const auto csv_after = casc ? fuzz::file_bytes(client.listfile) : std::vector<std::byte>{};
      if (csv_after.size() < csv_before.size() || !std::equal(csv_before.begin(), csv_before.end(), csv_after.begin()))
        fuzz::finding(what, format("a failed save ({}) changed the lines of the listfile CSV", saved.error().message));
      return;
    }
    for (const auto& [path, bytes] : before)
      if (!after.count(path)) fuzz::finding(what, format("a save removed '{}'", path));
    expect_served(fs, before, after, "after the save");
    if (casc) expect_listed(fs, e, key);
    project_of(fs).rescan();
    expect_served(fs, before, after, "once indexed again");
    T again;
    if (auto r = again.read(fs, key); !r) fuzz::finding(what, "the saved files do not read back: " + r.error().message);
    if (auto r = again.write(fs, key); !r) fuzz::finding(what, "the re-read entity does not save: " + r.error().message);
    const Tree resaved = snapshot(client.project);
    if (resaved != after) {
      auto a = after.begin();
      auto b = resaved.begin();
      while (a != after.end() && b != resaved.end() && *a == *b) ++a, ++b;
      fuzz::finding(what, format("saving what the saved files read changes '{}'",
                                 a != after.end() ? a->first : b->first));
    }
  }

  void run(std::span<const fuzz::Input> files, u8 settings) const {
    // Where two spellings are one file, the files are saved in place only.
    const int trial = ((settings >> 4) & 3) >= 2 && folds_case() ? 0 : (settings >> 4) & 3, pick = settings >> 6;
    const std::string main = spelt(Files::stem, 0, 0);
    Tree start;
    std::string beside = main;
    std::optional<std::pair<std::string, std::string>> spellings;
    if (trial >= 2) {
      // Two spellings of the main file's key: the one this system writes
      // beside another, two others (in two directory spellings), or two in
      // one directory; one of them with four more bytes, which a chunked
      // file keeps as its tail.
      const std::pair<std::string, std::string> pairs[] = {
          {spelt(Files::stem, 1, 1), main}, {spelt(Files::stem, 2, 2), spelt(Files::stem, 1, 1)},
          {spelt(Files::stem, 0, 1), main}};
      spellings = pairs[pick % std::size(pairs)];
      const fuzz::Input input = files.empty() ? fuzz::Input{} : files[0];
      std::vector<std::byte> longer(input.begin(), input.end());
      longer.resize(longer.size() + 4);
      const bool first_as_is = (settings & 0x10) == 0;
      start[spellings->first] = first_as_is ? std::vector<std::byte>(input.begin(), input.end()) : longer;
      start[spellings->second] = first_as_is ? longer : std::vector<std::byte>(input.begin(), input.end());
      beside = spellings->first;
    } else {
      start[main] = files.empty() ? std::vector<std::byte>{} : std::vector<std::byte>(files[0].begin(), files[0].end());
    }
    // The other files beside the (first) main file, in its directory's spelling.
    const fsys::path dir = fsys::path(beside).parent_path();
    for (std::size_t i = 1; i < files.size(); ++i) {
      const std::string other = Files::other_file(main, i - 1);
      if (other.empty()) break;
      start[(dir / fsys::path(to_native_relative(other)).filename()).generic_string()] =
          std::vector<std::byte>(files[i].begin(), files[i].end());
    }

    fs::FileSystem fs = client.open(casc, start);
    const FileKey key(main);
    T e;
    if (!e.read(fs, key)) return;
    if (spellings) {
      const auto served = project_of(fs).resolve(main);
      const std::string as = served ? served->lexically_relative(client.project).generic_string() : std::string();
      if (as != spellings->first && as != spellings->second)
        fuzz::finding(what, format("of two spellings of one key, '{}' is served", as));
      auto read = fs.read_file(key);
      if (!read || *read != start.at(as)) fuzz::finding(what, "the served spelling does not read as its file");
    }
    save(fs, e, key);

    if (trial != 1) return;
    // Under a new name, in a directory of its own: a directory stands at the
    // first or the last of the paths the save writes (bit 6), before the
    // save or once its files are staged (bit 7), and an old file at another.
    const FileKey renamed("fuzz/new/" + std::string(Files::stem));
    fuzz::FakeFileSystem dry = fuzz::empty_client(casc);
    if (!Files::save(e, dry, renamed) || dry.add_order.empty()) return;
    const std::size_t n = dry.add_order.size(), blocked = (pick & 1) ? n - 1 : 0;
    const auto at = [&](std::size_t i) { return client.project / to_native_relative(dry.add_order[i]); };
    if (n > 1) fuzz::put_file(at((blocked + 1) % n), std::as_bytes(std::span("old", 3)));
    const auto block = [&](Tree& expected) {
      const auto kept = std::as_bytes(std::span("kept", 4));
      fuzz::put_file(at(blocked) / "kept.txt", kept);
      expected[(at(blocked) / "kept.txt").lexically_relative(client.project).generic_string()] = {kept.begin(),
                                                                                                   kept.end()};
    };
    if (pick & 2) {
      project_of(fs).rescan();
      save(fs, e, renamed, block);
    } else {
      Tree ignored;
      block(ignored);
      project_of(fs).rescan();
      save(fs, e, renamed);
    }
  }
};

const Client& client() {
  static const Client c;
  return c;
}

template <template <ClientVersion> class Files, ClientVersion V>
void trial(std::span<const fuzz::Input> files, u8 settings, std::string_view what) {
  const bool casc = (settings & 0x04) != 0;
  Trial<Files<V>>{client(), casc, format("{} ({})", what, casc ? "CASC" : "MPQ")}.run(files, settings);
}

}  // namespace

OSTREL_FUZZ_HARNESS(project_save) {
  if (data.empty()) return;
  const u8 settings = static_cast<u8>(data[0]);
  const auto files = fuzz::sections(data.subspan(1), 1 + 16);
  const bool later = (settings & 0x08) != 0;
  switch ((settings & 0x03) % 3) {
    case 0:
      return later ? trial<MapFiles, versions::bfa>(files, settings, "WDT save 8.3.7")
                   : trial<MapFiles, versions::wod>(files, settings, "WDT save 6.2.4");
    case 1:
      return later ? trial<WmoFiles, versions::legion>(files, settings, "WMO save 7.3.5")
                   : trial<WmoFiles, versions::vanilla>(files, settings, "WMO save 1.12.1");
    default:
      return later ? trial<HeightmapFile, versions::legion>(files, settings, "WDL save 7.3.5")
                   : trial<HeightmapFile, versions::tbc>(files, settings, "WDL save 2.4.3");
  }
}
