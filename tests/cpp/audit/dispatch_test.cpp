/*
 * Tests how an audit picks its driver from the tail of a file key. One table lists keys with the
 * expected format or skip reason, and serves both route_for_key and the full Auditor::roundtrip.
 * Each key with a driver is stored as the same tiny file, on which every driver fails or skips in
 * its own way, so the report reveals which driver ran. A last test checks that drivers see the
 * normalised key.
 */
#include <algorithm>
#include <cctype>

#include "audit_client.h"

namespace {

using namespace audit_test;
using ostrel::audit::detail::AuditedFormat;
using ostrel::audit::detail::route_for_key;

// A lone MVER chunk: every driver fails on it with a text of its own.
const Bytes mver_only = Bytes().chunk_reversed("MVER", Bytes().u32(18));

// One key in normalised spelling, lower case with backslashes, and its expected route. The skip
// reason stays empty for keys that have a driver, and the route must then report an empty reason
// too.
struct Row {
  const char* key;
  AuditedFormat format;
  const char* skip = "";
};

constexpr AuditedFormat none = AuditedFormat::none;

const Row rows[] = {
    {"", none, "unknown-format"},
    {"m2", none, "unknown-format"},
    {".m2", AuditedFormat::m2},
    {"abc", none, "unknown-format"},
    {"abc.wmo", AuditedFormat::wmo},
    {"keep_000.wmo", none, "wmo-group"},
    {"_001.wmo", none, "wmo-group"},
    {"keep_lod_001.wmo", none, "wmo-group"},
    {"keep_lod1.wmo", none, "wmo-lod"},
    {"keep_lod12.wmo", none, "wmo-lod"},
    {"keep_lod001.wmo", none, "wmo-lod"},
    {"keep.wmo", AuditedFormat::wmo},
    {"keep_00a.wmo", AuditedFormat::wmo},
    {"keep_0001.wmo", AuditedFormat::wmo},
    {"keep_lod.wmo", AuditedFormat::wmo},
    {"keep_lod1a.wmo", AuditedFormat::wmo},
    {"keep_lod2_lod.wmo", AuditedFormat::wmo},
    {"world\\wmo\\dungeon\\keep.wmo", AuditedFormat::wmo},
    {"x.m2", AuditedFormat::m2},
    {"creature.mdx", none, "mdx"},
    {"creature.mdl", none, "mdx"},
    {"azeroth_occ.wdt", none, "aux-wdt"},
    {"azeroth_lgt.wdt", none, "aux-wdt"},
    {"azeroth_fogs.wdt", none, "aux-wdt"},
    {"azeroth_mpv.wdt", none, "aux-wdt"},
    {"azeroth_tex.wdt", none, "aux-wdt"},
    {"azeroth_wmo.wdt", none, "aux-wdt"},
    {"azeroth_psd.wdt", none, "aux-wdt"},
    {"azeroth_pd4.wdt", none, "aux-wdt"},
    {"_occ.wdt", none, "aux-wdt"},
    {"occ.wdt", AuditedFormat::wdt},
    {"azeroth.wdt", AuditedFormat::wdt},
    {"azeroth.wdl", AuditedFormat::wdl},
    {"tileset\\grass.blp", AuditedFormat::blp},
    {"world\\maps\\m\\m_32_48_tex0.adt", none, "adt-split-file"},
    {"world\\maps\\m\\m_32_48_tex1.adt", none, "adt-split-file"},
    {"world\\maps\\m\\m_32_48_obj0.adt", none, "adt-split-file"},
    {"world\\maps\\m\\m_32_48_obj1.adt", none, "adt-split-file"},
    {"world\\maps\\m\\m_32_48_lod.adt", none, "adt-split-file"},
    {"_lod.adt", none, "adt-split-file"},
    {"tex0.adt", AuditedFormat::adt},
    {"world\\maps\\m\\m_32_48.adt", AuditedFormat::adt},
    {"world\\maps\\m\\m_32_48_tex2.adt", AuditedFormat::adt},
    {"creature00.skin", none, "unknown-format"},
    {"creature.skel", none, "unknown-format"},
    {"creature0000-00.anim", none, "unknown-format"},
    {"ui.lua", none, "unknown-format"},
};

// What each driver makes of a lone MVER chunk.
RoundtripReport outcome_of_mver_only(const Row& row) {
  switch (row.format) {
    case AuditedFormat::wmo:
      return report(false, "root parse", "required chunk MOHD is absent");
    case AuditedFormat::wdt:
      return report(false, "parse", "required chunk MPHD is absent");
    case AuditedFormat::wdl:
      return report(false, "parse", "required chunk MAOF is absent");
    // The 12 bytes are the 8-byte chunk header plus the 4-byte version.
    case AuditedFormat::blp:
      return report(false, "parse", "BLP file is 12 bytes; the header region is 1172");
    // The id is stored reversed, as the bytes R E V M, which read as a little-endian number give
    // 0x4d564552.
    case AuditedFormat::m2:
      return report(false, "read",
                    "not an MD20 model (magic 0x4d564552; a Legion+ chunked file starts with MD21 instead)");
    case AuditedFormat::adt:
      // Bare tile names have no map directory; the others have no WDT.
      if (std::string_view(row.key).find('\\') == std::string_view::npos)
        return report(false, "wdt locate", "the tile path has no map directory to derive the WDT from");
      return report(true, "skipped:no-map-wdt");
    case AuditedFormat::none:
      break;
  }
  // Reached only for keys without a driver. A skip counts as a pass: keep_000.wmo gives true with
  // "skipped:wmo-group".
  return report(true, std::string("skipped:") + row.skip);
}

// The caller's spelling: upper case, forward slashes, a trailing separator.
std::string respelt(std::string_view key) {
  std::string s(key);
  std::transform(s.begin(), s.end(), s.begin(), [](char c) { return c == '\\' ? '/' : char(std::toupper(c)); });
  // For example, "x.m2" becomes "X.M2\". The empty key stays empty, since adding a separator would
  // turn it into a different path.
  return s.empty() ? s : s + "\\";
}

TEST(AuditDispatch, EveryKeyTailGoesToItsDriverOrSkip) {
  MpqClient client;
  // Only keys with a driver get a file. A skipped key that was read after all would end in a read
  // failure instead of its skip.
  for (const Row& row : rows)
    if (row.format != none) client.put(row.key, mver_only);
  FileSystem fs = client.open();
  FileSystem closed = client.open();
  { FileSystem taken = std::move(closed); }

  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    // The helper is given the normalised key directly; the two audits below must reach the same
    // route from either spelling.
    const auto route = route_for_key(row.key);
    EXPECT_EQ(route.format, row.format);
    EXPECT_EQ(route.skip_reason, row.skip);
    const RoundtripReport want = outcome_of_mver_only(row);
    EXPECT_EQ(Auditor::roundtrip(fs, row.key, v::wotlk), want);
    EXPECT_EQ(Auditor::roundtrip(fs, respelt(row.key), v::wotlk), want);
    // Skips never read: a closed filesystem skips them alike.
    if (row.format == none) {
      EXPECT_EQ(Auditor::roundtrip(closed, row.key, v::wotlk), want);
    }
  }
}

TEST(AuditDispatch, DriversReceiveTheNormalisedKey) {
  MpqClient client;
  FileSystem fs = client.open();
  // The client is empty, so the read fails and its message shows the key the driver was given:
  // lower case, with backslashes.
  EXPECT_EQ(Auditor::roundtrip(fs, "World/WMO/Dungeon/Keep.WMO", v::wotlk),
            report(false, "root read", "'world\\wmo\\dungeon\\keep.wmo' was not found in the MPQ chain"));
}

}  // namespace
