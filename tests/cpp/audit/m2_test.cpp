// M2 round trips over models made with the M2 tests' builders, on a loose-file
// MPQ client (monolithic eras) and on CASC storages (chunked eras).
#include "audit_client.h"
#include "m2/model_files_fixtures.h"
#include "m2_casc_model.h"

namespace {

using namespace audit_test;
namespace m2t = ostrel::m2_test;

constexpr std::string_view wolf = "creature\\wolf\\";

// The files of a builder client under `dir` instead of creature\wolf\.
void put_model(MpqClient& client, const ostrel::test::FakeFileSystem& fake, std::string_view dir) {
  // Cuts the prefix by length without looking at it, so every path of the fake client must start
  // with it: creature\wolf\wolf.m2 goes to vanilla\wolf.m2 when dir is vanilla\.
  for (const auto& [path, bytes] : fake.files) client.put(std::string(dir) + path.substr(wolf.size()), bytes);
}

// The version is the u32 right after the four-byte MD20 magic, so the image needs at least 8
// bytes.
ByteVec with_version(ByteVec image, u32 version) {
  std::memcpy(image.data() + 4, &version, 4);
  return image;
}

TEST(AuditM2, MonolithicModelsCheckTheirBodyAndSkins) {
  MpqClient client;
  const std::pair<ClientVersion, const char*> eras[] = {{v::vanilla, "vanilla\\"}, {v::tbc, "tbc\\"},
                                                        {v::wotlk, "wotlk\\"},     {v::cata, "cata\\"},
                                                        {v::wod, "wod\\"},         {v::legion, "legion\\"}};
  for (const auto& [era, dir] : eras) put_model(client, m2t::monolithic_client(era), dir);
  // No skin profiles: the round trip has no skin to check.
  ByteVec viewless = m2t::root_fixture(v::wotlk).image;
  // Clears the u32 count of skin profiles at byte 68. No .skin file is stored beside this model,
  // so the expected success also shows that none was asked for.
  std::memset(viewless.data() + 68, 0, 4);
  client.put("viewless/wolf.m2", viewless);
  // The skin is stored too, so the expected failure can only come from version 263 and not from an
  // absent file.
  client.put("old/wolf.m2", with_version(m2t::root_fixture(v::wotlk).image, 263));
  client.put("old/wolf00.skin", m2t::skin_fixture(v::wotlk));
  client.put("empty/wolf.m2", {});
  FileSystem fs = client.open();

  struct Case {
    const char* path;
    ClientVersion version;
    RoundtripReport want;
  };
  // The cata model is read under both cata and mop, and the legion model under both legion and
  // bfa, so there the release alone decides the outcome. An empty model file is a skip, whereas a
  // missing one is a failed read.
  const Case cases[] = {
      {"vanilla/wolf.m2", v::vanilla, report(true, "")},
      {"tbc/wolf.m2", v::tbc, report(true, "")},
      {"wotlk/wolf.m2", v::wotlk, report(true, "")},
      {"cata/wolf.m2", v::cata, report(true, "")},
      {"cata/wolf.m2", v::mop, report(true, "")},
      {"wod/wolf.m2", v::wod, report(true, "")},
      {"viewless/wolf.m2", v::wotlk, report(true, "")},
      {"old/wolf.m2", v::wotlk,
       report(false, "read", "MD20 version 263 is outside the requested client's era [264, 264]")},
      {"empty/wolf.m2", v::wotlk, report(true, "skipped:empty-file")},
      {"none/wolf.m2", v::wotlk, report(false, "read", "'none\\wolf.m2' was not found in the MPQ chain")},
      // A bare MD20 model: monolithic under 7.3.5, refused from 8.3.7 on.
      {"legion/wolf.m2", v::legion, report(true, "")},
      {"legion/wolf.m2", v::bfa,
       report(false, "read",
              "bare MD20 model under a BfA+ target \u2014 raw (unchunked) .m2 files no longer exist from 8.0 on; if "
              "this is a Legion-era file, read it with the legion target")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Auditor::roundtrip(fs, c.path, c.version), c.want);
  }
  // 5.4.8 reads 4.3.4's model: one report for any file.
  for (const char* path : {"cata/wolf.m2", "wotlk/wolf.m2", "old/wolf.m2"})
    EXPECT_EQ(Auditor::roundtrip(fs, path, v::mop), Auditor::roundtrip(fs, path, v::cata)) << path;
}

TEST(AuditM2, ChunkedModelsCheckBodySkeletonBlocksAndSkins) {
  struct Case {
    const char* name;
    CascModel model;
    RoundtripReport want;
  };
  // Unknown chunks of the model file come before those of the skeleton. A skeleton id of 0 means
  // there is none, so only XMOD is listed. The encrypted cases expect no chunk names at all, not
  // even XMOD, because a skip is a new report. The numbers in encrypted are the file ids that
  // casc_model seals.
  const Case cases[] = {
      {"no skeleton", {}, report(true, "", "", {"XMOD"})},
      {"skeleton", {.skeleton = true}, report(true, "", "", {"XMOD", "XSK1", "XSK2"})},
      {"skeleton id 0", {.skid = std::vector<u32>{0}}, report(true, "", "", {"XMOD"})},
      {"encrypted skin", {.encrypted = {200}}, report(true, "skipped:encrypted")},
      {"encrypted skeleton", {.skeleton = true, .encrypted = {600}}, report(true, "skipped:encrypted")},
      // The model reads without these, but its round trip would not hold their data.
      {"encrypted .anim", {.encrypted = {300}}, report(true, "skipped:encrypted")},
      {"encrypted .phys", {.encrypted = {500}}, report(true, "skipped:encrypted")},
      {"encrypted parent skeleton", {.skeleton = true, .encrypted = {700}}, report(true, "skipped:encrypted")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new storage for each case, since which files are sealed is fixed when it is built.
    CascClient client(casc_model(c.model));
    FileSystem fs = client.open();
    // The same files must give the same report under an early, a middle and a late chunked
    // release.
    for (const ClientVersion release : {v::legion, v::shadowlands, v::the_war_within})
      EXPECT_EQ(Auditor::roundtrip(fs, m2t::model_path, release), c.want) << release.major;
  }
}

}  // namespace
