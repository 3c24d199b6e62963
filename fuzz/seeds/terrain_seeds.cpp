// Seeds of the terrain tiles: the tests' hand-built tiles of every era, and
// what the project's writer makes of them in the canonical layout.
#include "adt/adt_fixtures.h"
#include "formats/adt/adt.h"
#include "seeds.h"

namespace ostrel::fuzz::seeds {

namespace {

using formats::adt::AlphaFormat;
using formats::adt::FileKind;

// Names the harness whose corpus takes seeds of this kind. A kind without a case of its own, obj0
// among them, falls to the last name.
constexpr std::string_view harness_of(FileKind kind) {
  switch (kind) {
    case FileKind::monolithic: return "adt_root_monolithic";
    case FileKind::root: return "adt_root_split";
    case FileKind::tex0: return "adt_tex0";
    default: return "adt_obj0";
  }
}

// V selects the parser and writer while `era` selects the fixture bytes. Nothing ties the two
// together, so the caller has to pass a matching pair. A split era yields at most 3 kinds x 2
// sizes x 3 seeds = 18, an unsplit one 6.
template <ClientVersion V>
void tile_era(const SeedDir& out, adt_test::Era era, std::string_view name) {
  const std::vector<FileKind> kinds = formats::adt::ADT<V>::has_split
                                          ? std::vector{FileKind::root, FileKind::tex0, FileKind::obj0}
                                          : std::vector{FileKind::monolithic};
  for (FileKind kind : kinds) {
    const int index = static_cast<int>(kind);  // the builder numbers the kinds alike
    for (int chunks : {1, 16}) {
      const auto built = adt_test::tile_file(era, index, chunks);
      // Added before parsing, so a built tile that the parser rejects still leaves its seed.
      out.add(harness_of(kind), fmt::format("built-{}-{}", name, chunks), built);
      for (AlphaFormat alpha : {AlphaFormat::lowres_4bit, AlphaFormat::highres_8bit}) {
        // A fresh tile per alpha format keeps the first pass out of the second. The format is set
        // before the parse because parse_file takes no argument for it.
        formats::adt::ADT<V> tile;
        tile.alpha_format = alpha;
        if (!tile.parse_file(built, kind)) continue;
        if (auto bytes = tile.write_file(kind, alpha))
          out.add(harness_of(kind), fmt::format("written-{}-{}-{}", name, chunks, static_cast<int>(alpha)), *bytes);
      }
    }
  }
}

}  // namespace

void terrain_seeds(const SeedDir& out) {
  tile_era<versions::vanilla>(out, adt_test::Era::vanilla, "1.12.1");
  tile_era<versions::tbc>(out, adt_test::Era::tbc, "2.4.3");
  tile_era<versions::wotlk>(out, adt_test::Era::wotlk, "3.3.5");
  tile_era<versions::cata>(out, adt_test::Era::cata, "4.3.4");
  tile_era<versions::bfa>(out, adt_test::Era::bfa, "8.3.7");
}

}  // namespace ostrel::fuzz::seeds
