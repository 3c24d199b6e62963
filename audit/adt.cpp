// ADT round trips: a stability compare (write, reparse, rewrite, compare)
// of each audited file of a tile, with the alpha-map depth of its map's WDT.
#include "audit/adt.h"

#include <array>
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

using formats::adt::AlphaFormat;
using formats::adt::FileKind;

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
constexpr std::array<AuditedFile, 3> split_files{
    {{FileKind::root, "root"}, {FileKind::tex0, "_tex0"}, {FileKind::obj0, "_obj0"}}};

std::string stage_for(std::string_view step, std::string_view label) {
  return label.empty() ? std::string(step) : format("{} ({})", step, label);
}

// A missing, empty or unreadable-by-key WDT means the map has none the tile
// could be audited against; any other failure is the storage's and is said.
bool wdt_is_absent(ErrorCode code) {
  return code == ErrorCode::FileNotFound || code == ErrorCode::PathNotResolvable ||
         code == ErrorCode::EncryptedContent;
}

// Every file is written and reparsed before any is rewritten.
template <class Tile>
RoundtripReport stability_compare(const Tile& tile, AlphaFormat alpha, std::span<const AuditedFile> files,
                                  RoundtripReport& report) {
  Tile reparsed;
  reparsed.alpha_format = alpha;
  std::vector<std::vector<std::byte>> first(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    auto written = tile.write_file(files[i].kind, alpha);
    if (!written) return fail_report(report, stage_for("write", files[i].label), written.error().message);
    if (auto parsed = reparsed.parse_file(*written, files[i].kind); !parsed)
      return fail_report(report, stage_for("reparse", files[i].label), parsed.error().message);
    first[i] = std::move(*written);
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto second = reparsed.write_file(files[i].kind, alpha);
    if (!second) return fail_report(report, stage_for("rewrite", files[i].label), second.error().message);
    if (auto diff = first_divergence_chunked(first[i], *second))
      return fail_report(report, stage_for("compare", files[i].label), *diff);
  }
  return report;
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
  {
    TileSource source{fs, tile_key, std::move(*tile_bytes)};
    if (auto read = formats::adt::detail::read_tile(tile, source, tile_key, alpha); !read) {
      if (read.error().code == ErrorCode::EncryptedContent) return skipped("encrypted");
      return fail_report(report, "read", std::move(read.error().message));
    }
  }
  if constexpr (Tile::has_split)
    return stability_compare(tile, alpha, split_files, report);
  else
    return stability_compare(tile, alpha, monolithic_files, report);
}

}  // namespace

OSTREL_AUDIT_VERSIONED_DRIVER(adt)

}  // namespace ostrel::audit::detail
