// ADT round trips: a stability compare (write, reparse, rewrite, compare)
// of each audited file of a tile, with the alpha-map depth of its map's WDT.
#include "audit/adt.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <span>

#include "audit/compare.h"
#include "audit/drivers.h"
#include "audit/eras.h"
#include "core/format.h"
#include "formats/adt/adt.h"
#include "formats/adt/adt_files.h"
#include "formats/wdt/wdt_root.h"
#include "fs/file_system.h"

namespace ostrel::audit::detail {

using formats::adt::AlphaBudget;
using formats::adt::AlphaFormat;
using formats::adt::ChunkWalk;
using formats::adt::FileKind;
using formats::adt::WalkedChunk;

std::string wdt_path_for_tile(std::string_view tile_path) {
  const std::size_t cut = tile_path.rfind('\\');
  if (cut == std::string_view::npos || cut == 0) return {};
  const std::string_view directory = tile_path.substr(0, cut);
  const std::size_t inner = directory.rfind('\\');
  const std::string_view map = inner == std::string_view::npos ? directory : directory.substr(inner + 1);
  if (map.empty()) return {};
  return format("{}\\{}.wdt", directory, map);
}

AlphaFormat alpha_format_for(u32 mphd_flags) {
  using formats::wdt::root::chunks::MapHeaderFlags;
  constexpr u32 eight_bit =
      u32(MapHeaderFlags::adt_has_big_alpha) | u32(MapHeaderFlags::adt_has_height_texturing);
  return (mphd_flags & eight_bit) != 0 ? AlphaFormat::highres_8bit : AlphaFormat::lowres_4bit;
}

namespace {

// The filesystem as the tile read sees it: the tile file answers with the
// bytes already read (once), everything else goes to the client, so that the
// tile is read from the storage only once.
struct TileSource {
  fs::FileSystem& fs;
  const FileKey& tile;
  std::vector<std::byte> tile_bytes;
  bool handed_out = false;

  Expected<std::vector<std::byte>> read_file(const FileKey& key) {
    if (!handed_out && key == tile) {
      handed_out = true;
      return std::move(tile_bytes);
    }
    return fs.read_file(key);
  }
  bool exists(const FileKey& key) { return fs.exists(key); }
  FileKey resolve(const FileKey& key) const { return fs.resolve(key); }
};

struct AuditedFile {
  FileKind kind;
  std::string_view label;  // empty in the monolithic eras
};

constexpr std::array<AuditedFile, 1> monolithic_files{{{FileKind::monolithic, {}}}};
// The _obj1 and _lod files are kept as they were read and written back so.
constexpr std::array<AuditedFile, 5> split_files{{{FileKind::root, "root"},
                                                  {FileKind::tex0, "_tex0"},
                                                  {FileKind::obj0, "_obj0"},
                                                  {FileKind::obj1, "_obj1"},
                                                  {FileKind::lod, "_lod"}}};

std::string stage_for(std::string_view step, std::string_view label) {
  return label.empty() ? std::string(step) : format("{} ({})", step, label);
}

bool is_raw(FileKind kind) { return kind == FileKind::obj1 || kind == FileKind::lod; }

// A missing, empty or unreadable-by-key WDT means the map has none the tile
// could be audited against; any other failure is the storage's and is said.
bool wdt_is_absent(ErrorCode code) {
  return code == ErrorCode::FileNotFound || code == ErrorCode::PathNotResolvable ||
         code == ErrorCode::EncryptedContent;
}

// The bytes a save of the tile stores for one file; none for a raw split
// file the tile holds nothing for, which a save does not store.
template <class Tile>
Expected<std::optional<std::vector<std::byte>>> saved_bytes(const Tile& tile, FileKind kind, AlphaFormat alpha) {
  using Out = std::optional<std::vector<std::byte>>;
  if constexpr (Tile::has_split) {
    if (is_raw(kind)) {
      const auto& raw = kind == FileKind::obj1 ? tile.obj1_data : tile.lod_data;
      return raw.empty() ? Out{} : Out{raw};
    }
  }
  auto written = tile.write_file(kind, alpha);
  if (!written) return std::unexpected(std::move(written.error()));
  return Out{std::move(*written)};
}

// Parses one written file into the tile as a read of that file would.
template <class Tile>
Expected<> reparse(Tile& tile, const std::vector<std::byte>& bytes, FileKind kind, ChunkWalk& walk) {
  if constexpr (Tile::has_split) {
    if (is_raw(kind)) {
      (kind == FileKind::obj1 ? tile.obj1_data : tile.lod_data) = bytes;
      return {};
    }
  }
  AlphaBudget budget = AlphaBudget::for_bytes(bytes.size(), "tile");
  return tile.parse_file(bytes, kind, budget, &walk);
}

struct Loss {
  std::vector<std::string> names;
  u64 bytes = 0;
};

// The chunks of the file as read that its rewrite does not hold as often,
// in the order read: chunks the tile does not model, and chunks of a kind it
// keeps once where the file had several.
Loss lost_chunks(const ChunkWalk& read, const ChunkWalk& written) {
  std::map<std::pair<bool, u32>, std::size_t> kept;
  for (const auto& c : written) ++kept[{c.nested, c.id}];
  Loss loss;
  for (const auto& c : read) {
    std::size_t& left = kept[{c.nested, c.id}];
    if (left > 0) {
      --left;
      continue;
    }
    loss.names.push_back(formats::detail::fourcc_letters(c.id, formats::FourCCEndian::Reversed));
    loss.bytes += c.size;
  }
  return loss;
}

// "ZZZZ, MCXX x256": each name once, in the order first lost.
std::string loss_text(const std::vector<std::string>& names) {
  std::vector<std::pair<std::string_view, std::size_t>> counted;
  for (const auto& n : names) {
    auto it = std::find_if(counted.begin(), counted.end(), [&](const auto& e) { return e.first == n; });
    if (it == counted.end())
      counted.emplace_back(n, 1);
    else
      ++it->second;
  }
  std::string out;
  for (const auto& [name, count] : counted) {
    if (!out.empty()) out += ", ";
    out += count == 1 ? std::string(name) : format("{} x{}", name, count);
  }
  return out;
}

// Every file is written and reparsed before any is rewritten. The chunks
// that a file as read held and its first write lost are named in the report,
// and a file whose write loses bytes of it fails.
template <class Tile>
RoundtripReport stability_compare(const Tile& tile, AlphaFormat alpha, std::span<const AuditedFile> files,
                                  const std::vector<formats::adt::detail::ParsedTileFile>& read,
                                  RoundtripReport& report) {
  Tile reparsed;
  reparsed.alpha_format = alpha;
  std::vector<std::optional<std::vector<std::byte>>> first(files.size());
  std::vector<ChunkWalk> walks(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    auto written = saved_bytes(tile, files[i].kind, alpha);
    if (!written) return fail_report(report, stage_for("write", files[i].label), written.error().message);
    if (!*written) continue;
    if (auto parsed = reparse(reparsed, **written, files[i].kind, walks[i]); !parsed)
      return fail_report(report, stage_for("reparse", files[i].label), parsed.error().message);
    first[i] = std::move(*written);
  }

  std::optional<std::size_t> losing;
  std::vector<Loss> losses(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    for (const auto& file : read) {
      if (file.kind != files[i].kind) continue;
      losses[i] = lost_chunks(file.walk, walks[i]);
      report.unknown_chunks.insert(report.unknown_chunks.end(), losses[i].names.begin(), losses[i].names.end());
      if (losses[i].bytes > 0 && !losing) losing = i;
    }
  }
  if (losing)
    return fail_report(report, stage_for("lost chunks", files[*losing].label),
                       format("the rewrite loses {} bytes of the file's chunks: {}", losses[*losing].bytes,
                              loss_text(losses[*losing].names)));

  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!first[i]) continue;
    auto second = saved_bytes(reparsed, files[i].kind, alpha);
    if (!second) return fail_report(report, stage_for("rewrite", files[i].label), second.error().message);
    static const std::vector<std::byte> none;
    if (auto diff = first_divergence_chunked(*first[i], *second ? **second : none))
      return fail_report(report, stage_for("compare", files[i].label), *diff);
  }
  return report;
}

// A file that is not a terrain tile parses as an empty one; its MHDR tells.
bool is_tile(const std::vector<formats::adt::detail::ParsedTileFile>& read) {
  if (read.empty()) return false;
  const u32 mhdr = formats::fourcc("MHDR");
  return std::any_of(read.front().walk.begin(), read.front().walk.end(),
                     [&](const WalkedChunk& c) { return !c.nested && c.id == mhdr; });
}

template <ClientVersion V>
RoundtripReport roundtrip_adt(fs::FileSystem& fs, const std::string& path) {
  constexpr ClientVersion tile_era = adt_era<V>;
  constexpr ClientVersion wdt_era = wdt_root_era<V>;
  using Tile = formats::adt::detail::ADT<tile_era>;
  RoundtripReport report;
  const std::string wdt_path = wdt_path_for_tile(path);
  if (wdt_path.empty())
    return fail_report(report, "wdt locate", "the tile path has no map directory to derive the WDT from");

  AlphaFormat alpha;
  {
    const auto wdt_bytes = fs.read_file(FileKey(wdt_path));
    if (!wdt_bytes) {
      if (wdt_is_absent(wdt_bytes.error().code)) return skipped("no-map-wdt");
      return fail_report(report, "wdt read", format("{}: {}", wdt_path, wdt_bytes.error().message));
    }
    if (wdt_bytes->empty()) return skipped("no-map-wdt");
    formats::wdt::root::detail::WDTRoot<wdt_era> wdt;
    if (auto parsed = formats::detail::read_entity(wdt, *wdt_bytes); !parsed)
      return fail_report(report, "wdt parse", format("{}: {}", wdt_path, parsed.error().message));
    alpha = alpha_format_for(wdt.header.flags);
  }

  const FileKey tile_key(path);
  auto tile_bytes = fs.read_file(tile_key);
  if (auto done = classify_read(report, "read", tile_bytes)) return std::move(*done);
  Tile tile;
  std::vector<formats::adt::detail::ParsedTileFile> parsed;
  {
    TileSource source{fs, tile_key, std::move(*tile_bytes)};
    if (auto read = formats::adt::detail::read_tile(tile, source, tile_key, alpha, &parsed); !read) {
      if (read.error().code == ErrorCode::EncryptedContent) return skipped("encrypted");
      return fail_report(report, "read", std::move(read.error().message));
    }
  }
  if (!is_tile(parsed)) return fail_report(report, "read", "the file is no terrain tile: it holds no MHDR chunk");
  if constexpr (Tile::has_split)
    return stability_compare(tile, alpha, split_files, parsed, report);
  else
    return stability_compare(tile, alpha, monolithic_files, parsed, report);
}

}  // namespace

OSTREL_AUDIT_VERSIONED_DRIVER(adt)

}  // namespace ostrel::audit::detail
