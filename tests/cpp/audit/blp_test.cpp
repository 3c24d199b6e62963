/*
 * Tests the audit of BLP textures: the helper that names the region a byte position falls in, and
 * whole files sent through Auditor::roundtrip on a fake MPQ client.
 */
#include "audit/blp.h"
#include "audit_client.h"
#include "blp/blp_fixture.h"

namespace {

using namespace audit_test;
using ostrel::audit::detail::blp_region;

TEST(AuditBlp, RegionsFollowTheRecordedLayout) {
  std::array<u32, 16> offsets{}, sizes{};
  offsets[0] = 1172, sizes[0] = 64;
  offsets[1] = 1236, sizes[1] = 0;   // stores nothing
  // A size without an offset must claim nothing. Taken literally this mip would cover bytes 0 to
  // 15, but position 12 has to remain "header".
  offsets[2] = 0, sizes[2] = 16;     // no offset
  offsets[3] = 1300, sizes[3] = 16;  // after a gap
  struct Case {
    u64 p;
    const char* want;
  };
  // Positions sit on both sides of each border. The header ends at 147 and the palette at 1171;
  // mip 0 covers 1172 to 1235, since 1172 + 64 = 1236, and mip 3 covers 1300 to 1315.
  const Case cases[] = {{12, "header"},   {147, "header"},  {148, "palette"},  {1171, "palette"},
                        {1172, "mip 0"},  {1235, "mip 0"},  {1236, "gap/tail"}, {1299, "gap/tail"},
                        {1300, "mip 3"},  {1316, "gap/tail"}, {16, "header"}};
  for (const Case& c : cases) EXPECT_EQ(blp_region(c.p, offsets, sizes), c.want) << c.p;
}

TEST(AuditBlp, FilesRoundTripOrSayWhereTheyStopped) {
  ostrel::test::BlpFile valid;
  // Filler is requested before and after the two levels, so bytes that belong to no mip have to
  // survive the round trip as well.
  valid.filler(5, 0xAA).level(0, ostrel::test::pattern(64, 1)).level(1, ostrel::test::pattern(16, 2)).filler(3, 1);
  ostrel::test::BlpFile blp1;
  blp1.magic = 0x31504C42;
  MpqClient client;
  client.put("t/valid.blp", valid.bytes());
  client.put("t/empty.blp", {});
  client.put("t/short.blp", ByteVec(100));
  client.put("t/blp1.blp", blp1.bytes());
  FileSystem fs = client.open();

  struct Case {
    const char* path;
    RoundtripReport want;
  };
  const Case cases[] = {
      {"t/valid.blp", report(true, "")},
      {"t/empty.blp", report(true, "skipped:empty-file")},
      {"t/none.blp", report(false, "read", "'t\\none.blp' was not found in the MPQ chain")},
      {"t/short.blp", report(false, "parse", "BLP file is 100 bytes; the header region is 1172")},
      {"t/blp1.blp", report(false, "parse", "not a BLP2 file (magic 0x31504c42)")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Auditor::roundtrip(fs, c.path, v::wotlk), c.want);
  }
  // Textures have no eras: any version is audited.
  EXPECT_EQ(Auditor::roundtrip(fs, "T/Valid.BLP", {0, 0, 0, 0}), report(true, ""));
}

}  // namespace
