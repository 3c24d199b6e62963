// Reading whole models through the in-memory filesystem: monolithic models
// of 1.12.1 to 6.2.4 and raw MD20 under 7.3.5, chunked models of 7.3.5 on,
// what each failing step leaves, and which satellite failures end a read.
#include <gtest/gtest.h>

#include <cstring>

#include "model_files_fixtures.h"

using namespace ostrel;
using namespace ostrel::formats::m2;
using namespace ostrel::m2_test;

namespace {

namespace v = versions;

// Takes the buffer by value, so the caller's fixture stays as it was. The caller must keep at + 4
// within the buffer, as nothing here checks it.
Buffer patched_u32(Buffer b, std::size_t at, u32 value) {
  std::memcpy(b.data() + at, &value, 4);
  return b;
}

// Compares whole entries of the read log: a file with a path is logged by that path, one known
// only by id as \"#\" and the number, such as #300.
std::size_t count_reads(const Fs& fs, std::string_view key) {
  return static_cast<std::size_t>(std::count(fs.reads.begin(), fs.reads.end(), key));
}

// A file only its FileDataID names fails to read with `e`.
void make_unreadable(Fs& fs, u32 id, const Error& e) {
  // The filesystem keys its failures by path, so the id is given one: 300 becomes unreadable\\300.
  // Its entry in `unnamed` goes first, so that the bytes cannot be served from there.
  const std::string path = format("unreadable\\{}", id);
  fs.unnamed.erase(id);
  fs.listfile[id] = path;
  fs.unreadable[path] = e;
}

// Shared by the monolithic and chunked tests, because the fixture body has the same three
// sequences whichever file its external data comes from.
template <class M>
void expect_external_arrays(const M& m) {
  // Sequence 0 keeps its data in the image, 1 in its .anim file, 2 is an alias.
  const auto& ts = m.root.bones.at(0).translation.timestamps;
  // Stops before the indexing below if a slot is lacking. It leaves only this helper, so the
  // calling test runs on.
  ASSERT_EQ(ts.size(), 3u);
  EXPECT_EQ(ts[0], (std::vector<u32>{0, 100}));
  EXPECT_EQ(ts[1], std::vector<u32>{50});
  EXPECT_TRUE(ts[2].empty());
}

// Reads the era's own client by path and checks where the data came from, using the read log as
// well as the decoded model.
template <ClientVersion V>
void monolithic_era_reads() {
  SCOPED_TRACE(testing::Message() << "era " << V.major);
  Fs fs = monolithic_client(V);
  Model<V> m;
  auto r = m.template _read_files(fs, FileKey(std::string(model_path)));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(m.root.name, "fixture");
  if constexpr (Model<V>::has_skins) {
    ASSERT_EQ(m.skins.size(), 1u);
    EXPECT_EQ(m.skins[0].profile.indices.size(), 6u);
    expect_external_arrays(m);
    // Several tracks route to key 1-0, yet the file is loaded once and shared between them.
    EXPECT_EQ(count_reads(fs, "creature\\wolf\\wolf0001-00.anim"), 1u);
  } else {
    EXPECT_EQ(m.root.skin_profiles.size(), 1u);
    // The one read is the model itself: no satellite file was even looked for.
    EXPECT_EQ(fs.reads.size(), 1u);
  }
}

}  // namespace

TEST(MonolithicRead, EveryEra) {
  monolithic_era_reads<v::vanilla>();
  monolithic_era_reads<v::tbc>();
  monolithic_era_reads<v::wotlk>();
  monolithic_era_reads<v::cata>();
  monolithic_era_reads<v::wod>();
}

// What _read_monolithic leaves in a reset entity after each outcome.
TEST(MonolithicRead, StateAfterEachStep) {
  const Buffer body = root_fixture(v::wotlk).image;
  struct Case {
    const char* what;
    std::function<void(Fs&)> setup;
    FileKey key;
    Buffer image;
    std::optional<ErrorCode> code;
    std::string message;
    bool root_decoded;
    std::size_t views;
  };
  // The view count is at offset 0x44. Declaring 2 makes the reader ask for a second .skin file
  // that the client does not hold, after view 0 has been read.
  const Buffer two_views = patched_u32(body, 0x44, 2);
  // The rows follow the order of the steps. The path is resolved before the body is decoded, so
  // the first row leaves nothing, while the header is checked after the decode, so the third row
  // leaves a full root behind.
  const Case cases[] = {
      {"no path for the key", [](Fs& fs) { fs.casc = true; }, FileKey(FileDataID(4242)), body,
       ErrorCode::PathNotResolvable,
       "a monolithic M2's satellite files (.skin/.anim) need a resolvable path for the model key", false, 0},
      {"body does not decode", nullptr, FileKey(std::string(model_path)), {}, ErrorCode::OffsetOutOfBounds,
       "offset member 'magic': 4-byte value at image offset 0x0 overruns the image", false, 0},
      {"header check", nullptr, FileKey(std::string(model_path)), patched_u32(body, 4, 263),
       ErrorCode::FormatVersionMismatch, "MD20 version 263 is outside the requested client's era [264, 264]", true, 0},
      {"view 1 missing", nullptr, FileKey(std::string(model_path)), two_views, ErrorCode::FileNotFound,
       "skin 1: not found", true, 1},
      {"success", nullptr, FileKey(std::string(model_path)), body, std::nullopt, "", true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new client for each row, as a setup changes it: the first one switches the storage to
    // CASC.
    Fs fs = monolithic_client(v::wotlk);
    if (c.setup) c.setup(fs);
    Model<v::wotlk> m;
    // Calls the step itself, because _read_files would hide the half-read state that the checks
    // below look at.
    auto r = m._read_monolithic(fs, c.key, c.image);
    EXPECT_EQ(r.has_value(), !c.code);
    if (c.code) {
      EXPECT_EQ(r.error().code, *c.code);
      EXPECT_EQ(r.error().message, c.message);
    }
    EXPECT_EQ(m.root.bones.size(), c.root_decoded ? 1u : 0u);
    EXPECT_EQ(m.skins.size(), c.views);
    // The rejected version stays in the root, which shows that the check looks at the decoded
    // field.
    if (std::string_view(c.what) == "header check") {
      EXPECT_EQ(m.root.format_version, 263u);
    }
  }
}

// A chunked file is no MD20 model, whether or not its bytes would decode as
// one: the magic is checked first. Fewer than 4 bytes still fail the decode.
template <ClientVersion V>
void chunked_file_is_refused() {
  SCOPED_TRACE(testing::Message() << "era " << V.major);
  // With 16 bytes the body would be cut short, with 400 zero bytes there is far more to decode.
  // Both must give the same error, so the result cannot depend on the payload's size.
  for (std::size_t payload : {16, 400}) {
    Fs fs = monolithic_client(V);
    fs.files[std::string(model_path)] = Stream().chunk("MD21", Buffer(payload));
    Model<V> m;
    auto r = m._read_files(fs, FileKey(std::string(model_path)));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ErrorCode::FormatVersionMismatch);
    // The magic is the identifier read as a little-endian number: the bytes 4D 44 32 31, \"MD21\",
    // give 0x3132444d.
    EXPECT_EQ(r.error().message,
              "not an MD20 model (magic 0x3132444d; a Legion+ chunked file starts with MD21 instead)");
  }
  Fs fs = monolithic_client(V);
  // Three bytes cannot hold the 4-byte magic, so there is nothing to compare and the decode
  // reports the overrun.
  fs.files[std::string(model_path)] = Buffer(3);
  auto r = Model<V>{}._read_files(fs, FileKey(std::string(model_path)));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "offset member 'magic': 4-byte value at image offset 0x0 overruns the image");
}

TEST(MonolithicRead, ChunkedFileFailsTheHeaderCheck) {
  chunked_file_is_refused<v::vanilla>();
  chunked_file_is_refused<v::tbc>();
  chunked_file_is_refused<v::wotlk>();
  chunked_file_is_refused<v::cata>();
  chunked_file_is_refused<v::wod>();
}

// Through read(): the entity changes only when the whole read succeeds.
TEST(MonolithicRead, FailedReadLeavesTheEntity) {
  Fs fs = monolithic_client(v::wotlk);
  Model<v::wotlk> m;
  ASSERT_TRUE(m._read_files(fs, FileKey(std::string(model_path))));
  const auto before = m;
  // The view is read after the body, so this failure comes when a new root has already been
  // decoded. The entity can stay equal only if that root was built apart from it.
  fs.files.erase("creature\\wolf\\wolf00.skin");
  EXPECT_FALSE(m._read_files(fs, FileKey(std::string(model_path))));
  EXPECT_TRUE(m == before);
  // Here the read fails at its first step, before there are bytes to decode.
  auto missing = m._read_files(fs, FileKey("nowhere.m2"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ErrorCode::FileNotFound);
  EXPECT_TRUE(m == before);
}

TEST(MonolithicRead, ViewsAnimsAndHeaders) {
  // Views are named from the resolved path of a FileDataID key.
  {
    // The second argument stores the model under id 100 too. The key below carries only that id,
    // so the .skin name has to come from the path the filesystem gives for it.
    Fs fs = monolithic_client(v::wotlk, true);
    Model<v::wotlk> m;
    ASSERT_TRUE(m._read_files(fs, FileKey(FileDataID(model_id))));
    EXPECT_EQ(count_reads(fs, "creature\\wolf\\wolf00.skin"), 1u);
  }
  // No views: no .skin file is touched.
  {
    Fs fs = monolithic_client(v::wotlk);
    // The .skin file stays in the client, so a count of 0 means that it was not asked for, not
    // that it could not be found.
    fs.files[std::string(model_path)] = patched_u32(root_fixture(v::wotlk).image, 0x44, 0);
    Model<v::wotlk> m;
    ASSERT_TRUE(m._read_files(fs, FileKey(std::string(model_path))));
    EXPECT_EQ(count_reads(fs, "creature\\wolf\\wolf00.skin"), 0u);
  }
  // A missing .anim file leaves the external arrays empty, loaded once.
  {
    Fs fs = monolithic_client(v::wod);
    fs.files.erase("creature\\wolf\\wolf0001-00.anim");
    Model<v::wod> m;
    ASSERT_TRUE(m._read_files(fs, FileKey(std::string(model_path))));
    // The slot for sequence 1 must still exist, as at() throws without it; only its contents are
    // empty.
    EXPECT_TRUE(m.root.bones.at(0).translation.timestamps.at(1).empty());
    EXPECT_TRUE(m.root.colors.at(0).alpha.timestamps.at(1).empty());
    // A bone track and a colour track both need the file, so one lookup means that the failed load
    // is remembered too.
    EXPECT_EQ(count_reads(fs, "creature\\wolf\\wolf0001-00.anim"), 1u);
  }
  // Version windows: 272 is a 4.3.4 and a 6.2.4 version, not a 3.3.5 one.
  {
    // Only the version at offset 4 changes, so the 3.3.5 read can fail for no other reason. The
    // two later clients are used as they are built.
    const Buffer v272 = patched_u32(root_fixture(v::wotlk).image, 4, 272);
    Fs fs = monolithic_client(v::wotlk);
    fs.files[std::string(model_path)] = v272;
    Model<v::wotlk> wotlk;
    auto r = wotlk._read_files(fs, FileKey(std::string(model_path)));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "MD20 version 272 is outside the requested client's era [264, 264]");
    Fs cata_fs = monolithic_client(v::cata);
    EXPECT_TRUE(Model<v::cata>{}._read_files(cata_fs, FileKey(std::string(model_path))));
    Fs wod_fs = monolithic_client(v::wod);
    EXPECT_TRUE(Model<v::wod>{}._read_files(wod_fs, FileKey(std::string(model_path))));
  }
  // Skins: a wrong magic after a good decode, a file too short to decode.
  {
    struct Case {
      Buffer skin;
      ErrorCode code;
      std::string message;
    };
    // The first skin decodes and then fails on its magic, the second ends before the magic does.
    // That is why only the second message carries a decode error after the view's index.
    const Case cases[] = {
        {patched_u32(skin_fixture(v::wotlk), 0, 0x12), ErrorCode::FormatVersionMismatch,
         "skin 0 magic is 0x00000012, expected 'SKIN'"},
        {Buffer(3), ErrorCode::OffsetOutOfBounds,
         "skin 0: offset member 'magic': 4-byte value at image offset 0x0 overruns the image"},
    };
    for (const auto& c : cases) {
      Fs fs = monolithic_client(v::wotlk);
      fs.files["creature\\wolf\\wolf00.skin"] = c.skin;
      Model<v::wotlk> m;
      auto r = m._read_monolithic(fs, FileKey(std::string(model_path)), root_fixture(v::wotlk).image);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().code, c.code);
      EXPECT_EQ(r.error().message, c.message);
      // A view is added only once it has passed its checks, so the rejected one is not in the
      // list.
      EXPECT_TRUE(m.skins.empty());
    }
  }
}

TEST(ChunkedRead, ModelWithoutSkeleton) {
  LegionClient c = legion_client(false);
  Model<v::legion> m;
  auto r = m._read_files(c.fs, FileKey(std::string(model_path)));
  ASSERT_TRUE(r) << r.error().message;
  expect_external_arrays(m);
  EXPECT_EQ(m.skins.size(), 1u);
  EXPECT_EQ(m.lod_skins.size(), 1u);
  ASSERT_EQ(m.bone_files.size(), 2u);
  // The second bone file comes from the third BFID entry, 401: the 0 between them is skipped and
  // leaves no empty element.
  EXPECT_EQ(m.bone_files[1].bone_ids, std::vector<u16>{3});
  EXPECT_EQ(m.phys.bytes, phys_bytes());
  // The raw body is let go once it has been decoded, while the id lists stay as they were read,
  // zeros included.
  EXPECT_TRUE(m.chunks.md21_image.empty());
  EXPECT_EQ(m.chunks.skin_fdids, (std::vector<u32>{200, 0, 201}));
  // One entry for each chunk in the file: MD21, PFID, SFID, AFID and BFID.
  EXPECT_EQ(m.chunks.journal.size(), 5u);
  EXPECT_TRUE(m.skel == Skeleton{});
  EXPECT_EQ(count_reads(c.fs, "#300"), 1u);
}

TEST(ChunkedRead, SkeletonBasedModel) {
  LegionClient c = legion_client(true);
  // The client's files are built from Legion fixtures, but a later target reads the same chunked
  // form.
  Model<v::bfa> m;
  auto r = m._read_files(c.fs, FileKey(std::string(model_path)));
  ASSERT_TRUE(r) << r.error().message;
  // The skeleton and the parent's lists.
  EXPECT_EQ(m.skel.header_block.name, "skeleton");
  EXPECT_EQ(m.skel.parent_anim_fdids, (std::vector<AnimFileEntry>{{1, 0, 301}}));
  EXPECT_EQ(m.skel.parent_bone_fdids, std::vector<u32>{402});
  // The body's and the skeleton's external data came from the parent's .anim file.
  expect_external_arrays(m);
  // Bone tracks are filled from the AFSB chunk of file 301 and attachment tracks from its AFSA
  // chunk, while the body's came from AFM2.
  const auto& bone_ts = m.skel.bone_block.bones.at(0).translation.timestamps;
  ASSERT_EQ(bone_ts.size(), 3u);
  EXPECT_EQ(bone_ts[1], std::vector<u32>{50});
  EXPECT_EQ(m.skel.attachment_block.attachments.at(0).animate_attached.timestamps.at(1), std::vector<u32>{50});
  EXPECT_EQ(count_reads(c.fs, "#301"), 2u);  // one cache per read: the skeleton's, the body's
  // Id 999 is in the model's own AFID. No read of it means that the parent's list replaced that
  // one, instead of being tried after it failed.
  EXPECT_EQ(count_reads(c.fs, "#999"), 0u);
  // The bone files of the parent, never the model's own list.
  ASSERT_EQ(m.bone_files.size(), 1u);
  EXPECT_EQ(m.bone_files[0].bone_ids, std::vector<u16>{7});
  EXPECT_EQ(count_reads(c.fs, "#998"), 0u);
}

TEST(ChunkedRead, BareMd20AndShortFiles) {
  const Buffer raw = root_fixture(v::legion).image;
  {
    Fs fs = monolithic_client(v::legion);
    Model<v::legion> m;
    ASSERT_TRUE(m._read_files(fs, FileKey(std::string(model_path))));
    expect_external_arrays(m);
    EXPECT_EQ(m.skins.size(), 1u);
    // A bare image has no chunks, so the container part keeps its defaults and the satellites are
    // found by path.
    EXPECT_TRUE(m.chunks == chunked::M2ChunkedFile<v::legion>{});
  }
  {
    // The same file as above, refused only because of the target era.
    Fs fs = monolithic_client(v::legion);
    auto r = Model<v::shadowlands>{}._read_files(fs, FileKey(std::string(model_path)));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ErrorCode::FormatVersionMismatch);
    EXPECT_EQ(r.error().message,
              "bare MD20 model under a BfA+ target \xE2\x80\x94 raw (unchunked) .m2 files no longer exist from 8.0 "
              "on; if this is a Legion-era file, read it with the legion target");
  }
  // Under 4 bytes there is no magic to tell the two forms apart, and the file is handled as a
  // chunk stream without its required chunk. The monolithic eras report an offset error for such a
  // file instead.
  for (std::size_t n = 0; n < 4; ++n) {
    Fs fs;
    fs.put(model_path, slice(raw, n));
    auto r = Model<v::legion>{}._read_files(fs, FileKey(std::string(model_path)));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ErrorCode::ChunkMissing) << n;
  }
}

// What _read_chunked leaves in a reset entity when each step fails.
TEST(ChunkedRead, StateAfterEachStep) {
  // What is left in the model: whether the raw MD21 bytes are still held, whether the skeleton and
  // the root are filled, and how many satellites were added before the failure.
  struct State {
    bool md21_held, skel_read, root_decoded;
    std::size_t skins, lod_skins, bone_files;
  };
  struct Case {
    const char* what;
    bool skeleton_based;
    std::function<void(LegionClient&)> change;
    ErrorCode code;
    std::string message;
    State state;
  };
  // Replaces the whole model file, so a list that the spec leaves out has no chunk at all,
  // whatever the client had before.
  auto model = [](LegionClient& c, ModelSpec spec) { c.fs.files[std::string(model_path)] = model_file(spec); };
  // The rows follow the order of the steps: container, skeleton, body, header, views, lod skins,
  // bone files. The raw image is dropped only after the header check, so that row has both the
  // image and the root; in the body row it is empty from the start. Errors name a satellite by its
  // place in the list, zeros counted: 201 is lod skin 2 in {200, 0, 201}, and 401 is .bone 2 in
  // {400, 0, 401}, although it would be the second one loaded.
  const Case cases[] = {
      {"container parse", false, [&](LegionClient& c) { c.fs.files[std::string(model_path)] = Stream().chunk("SFID", u32s({1})); },
       ErrorCode::ChunkMissing, "required chunk MD21 is absent", {false, false, false, 0, 0, 0}},
      {"skeleton", true, [](LegionClient& c) { c.fs.files.erase("creature\\wolf\\wolf.skel"); },
       ErrorCode::FileNotFound, ".skel: not found", {true, false, false, 0, 0, 0}},
      {"body decode", false, [&](LegionClient& c) { model(c, {.md21 = {}}); }, ErrorCode::OffsetOutOfBounds,
       "offset member 'magic': 4-byte value at image offset 0x0 overruns the image", {false, false, false, 0, 0, 0}},
      {"header check", false,
       [&](LegionClient& c) { model(c, {.md21 = patched_u32(c.body.image, 0, 0x3132444d)}); },
       ErrorCode::FormatVersionMismatch,
       "not an MD20 model (magic 0x3132444d; a Legion+ chunked file starts with MD21 instead)",
       {true, false, true, 0, 0, 0}},
      {"view count", false,
       [&](LegionClient& c) { model(c, {.md21 = patched_u32(c.body.image, 0x44, 2), .sfid = std::vector<u32>{200}}); },
       ErrorCode::InvalidEntityState, "SFID holds 1 entries, the body declares 2 views", {false, false, true, 0, 0, 0}},
      {"view entry 0 is requested", false,
       [&](LegionClient& c) { model(c, {.md21 = c.body.image, .sfid = std::vector<u32>{0, 201}}); },
       ErrorCode::FileNotFound, "skin 0: not found", {false, false, true, 0, 0, 0}},
      {"lod skin", false, [](LegionClient& c) { c.fs.unnamed.erase(201); }, ErrorCode::FileNotFound,
       "lod skin 2: not found", {false, false, true, 1, 0, 0}},
      {"bone file, named by its list index", false, [](LegionClient& c) { c.fs.unnamed[401] = Buffer(2); },
       ErrorCode::ChunkTruncated, ".bone 2: header prelude at offset 0x0: 4 bytes needed, 2 left",
       {false, false, true, 1, 1, 1}},
      {"skeleton-based bone file", true, [](LegionClient& c) { c.fs.unnamed.erase(402); }, ErrorCode::FileNotFound,
       ".bone 0: not found", {false, true, true, 1, 1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LegionClient client = legion_client(c.skeleton_based);
    c.change(client);
    Model<v::legion> m;
    // Taken after the change, so that it holds the row's version of the file; the step gets its
    // bytes from here and uses the filesystem for the satellites.
    const Buffer bytes = client.fs.files.at(std::string(model_path));
    auto r = m._read_chunked(client.fs, FileKey(std::string(model_path)), bytes);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, c.code);
    EXPECT_EQ(r.error().message, c.message);
    EXPECT_EQ(!m.chunks.md21_image.empty(), c.state.md21_held);
    EXPECT_EQ(m.skel.header_block.name == "skeleton", c.state.skel_read);
    EXPECT_EQ(m.root.bones.size(), c.state.root_decoded ? 1u : 0u);
    EXPECT_EQ(m.skins.size(), c.state.skins);
    EXPECT_EQ(m.lod_skins.size(), c.state.lod_skins);
    EXPECT_EQ(m.bone_files.size(), c.state.bone_files);
    // Holds even in the bone file rows, where file 500 is there to be read, so the physics bytes
    // are loaded after the bone files.
    EXPECT_TRUE(m.phys.empty());
  }
}

// A missing .anim, .phys or parent skeleton is no data. One the filesystem
// cannot serve (encrypted, or by FileDataID on a path-addressed client) is
// no data as well, but the model lists it and refuses to be written, lest
// the write store its data empty. Any other failure ends the read, code and
// native error kept.
TEST(ChunkedRead, SatelliteFailurePolicy) {
  // The last value is the native error. It is 5 for the read failure, so that losing it on the way
  // up would be noticed.
  const Error failures[] = {{ErrorCode::FileNotFound, "not found", 2},
                            {ErrorCode::EncryptedContent, "encrypted with an unknown key", 0},
                            {ErrorCode::FdidNotResolvable, "MPQ storage is path-addressed", 0},
                            {ErrorCode::IoError, "read failed", 5}};
  struct Satellite {
    const char* what;
    bool skeleton_based;
    u32 id;
    const char* prefix;
    std::vector<std::string> unloaded;  // as the model lists them
  };
  // For the last row the read error has the .skel prefix, because the skeleton is read before the
  // body and meets the failure first. The unloaded list has the opposite order: the model's own
  // satellites, then the skeleton's.
  const Satellite satellites[] = {
      {".anim", false, 300, "anim 0001-00: ", {"anim 0001-00"}},
      {".phys", false, 500, ".phys: ", {".phys"}},
      {"parent skeleton", true, 700, ".skel: parent skeleton: ", {".skel: parent skeleton"}},
      // The body and the skeleton both route sequence 1 to it.
      {"skeleton's .anim", true, 301, ".skel: anim 0001-00: ", {"anim 0001-00", ".skel: anim 0001-00"}}};
  for (const auto& s : satellites) {
    for (const auto& e : failures) {
      SCOPED_TRACE(testing::Message() << s.what << " " << e.message);
      LegionClient c = legion_client(s.skeleton_based);
      // An absent file is made by removing it. The other failures need a path to hang on, which
      // make_unreadable supplies.
      if (e.code == ErrorCode::FileNotFound)
        c.fs.unnamed.erase(s.id);
      else
        make_unreadable(c.fs, s.id, e);
      Model<v::legion> m;
      auto r = m._read_files(c.fs, FileKey(std::string(model_path)));
      if (e.code == ErrorCode::IoError) {
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code, e.code);
        EXPECT_EQ(r.error().message, s.prefix + e.message);
        EXPECT_EQ(r.error().native_error, e.native_error);
        continue;
      }
      ASSERT_TRUE(r) << r.error().message;
      std::vector<UnloadedSatellite> unloaded;
      // An absent file is not listed, so the expected list stays empty and the write further down
      // must succeed.
      if (e.code != ErrorCode::FileNotFound)
        for (const auto& name : s.unloaded) unloaded.push_back({name, e.code});
      EXPECT_EQ(m._unloaded_satellites(), unloaded);
      // Writes under another name on the same filesystem, so that the wolf files are not the ones
      // replaced.
      auto w = m._write_files(c.fs, FileKey("creature\\fox\\fox.m2"));
      if (unloaded.empty()) {
        EXPECT_TRUE(w) << w.error().message;
        continue;
      }
      ASSERT_FALSE(w);
      EXPECT_EQ(w.error().code, ErrorCode::InvalidEntityState);
      // Joins the entries as the message does: name, then the code in brackets, with a comma
      // between two. For file 301 that names the body's entry and the skeleton's.
      std::string names;
      for (const auto& u : unloaded)
        names += format("{}{} ({})", names.empty() ? "" : ", ", u.name, error_code_spelling(u.code));
      EXPECT_EQ(w.error().message, "the model was read without " + names +
                                       ", which the filesystem could not serve; writing it would lose their data: "
                                       "read it again through a filesystem that can");
      // The refusal comes before the first file is stored, so no partly written model is left.
      EXPECT_EQ(c.fs.add_calls, 0u);
      // Only the skeleton of a skeleton-based model counts.
      if (s.skeleton_based) {
        // An id of 0 makes the model count as having no skeleton, and the skeleton's entries drop
        // out of the list. For file 301 one of two stays, for the parent skeleton none.
        m.chunks.skeleton_fdid = {0};
        EXPECT_EQ(m._unloaded_satellites().size(), m.unloaded_satellites.size());
      }
    }
  }
  // A chunked .anim whose chunk walk runs past its end.
  LegionClient c = legion_client(false);
  // The chunk claims 64 bytes, but only the 4 of the last u32 follow its 8-byte header.
  c.fs.unnamed[300] = test::Bytes().text("AFM2").u32(64).u32(0).data;
  auto r = Model<v::legion>{}._read_files(c.fs, FileKey(std::string(model_path)));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::ChunkTruncated);
  EXPECT_EQ(r.error().message, "anim 0001-00: chunk AFM2 at offset 0x0: size 64 overruns the buffer");
  // A truncated parent skeleton fails the same way.
  LegionClient p = legion_client(true);
  // Three bytes are too few for a chunk header, so the walk finds no chunk and the required SKL1
  // is reported as absent.
  p.fs.unnamed[700] = Buffer(3);
  auto pr = Model<v::legion>{}._read_files(p.fs, FileKey(std::string(model_path)));
  ASSERT_FALSE(pr);
  EXPECT_EQ(pr.error().message, ".skel: parent skeleton: required chunk SKL1 is absent");
}

// An .anim file that is there but holds nothing for a sequence that routes
// entries to it fails the read naming the file, as a cut one does; a
// missing one is no data.
TEST(ChunkedRead, AnimFileThatHoldsNothingForItsSequence) {
  const Buffer body_anim = root_fixture(v::legion).buffers.at({1, 0});
  const Buffer bone_anim = skb1_fixture().buffers.at({1, 0});
  const Buffer attachment_anim = ska1_fixture().buffers.at({1, 0});
  // The first array wanted is one 4-byte timestamp at offset 0, so any empty source fails on it
  // with this same text.
  const std::string overrun =
      "anim 0001-00: offset member 'timestamps': array [1 x 4 at 0x0] overruns the 0-byte buffer";
  struct Case {
    const char* what;
    bool skeleton_based;
    u32 id;
    Buffer anim;
    std::string message;
  };
  // In the cut file the timestamp fits in bytes 0 to 4, but the 12-byte value at 0x10 ends at 28,
  // past the 20 bytes kept. The skeleton rows depend on the reading order: bones, then
  // attachments, then the body. Without AFSA the bones have already passed, and with only AFM2
  // empty the whole skeleton has, so that error has no .skel prefix.
  const Case cases[] = {
      {"0 bytes", false, 300, {}, overrun},
      {"an empty AFM2 chunk", false, 300, Stream().chunk("AFM2", {}), overrun},
      {"cut", false, 300, Buffer(body_anim.begin(), body_anim.begin() + 20),
       "anim 0001-00: offset member 'values': array [1 x 12 at 0x10] overruns the 20-byte buffer"},
      {"no AFSB chunk", true, 301, Stream().chunk("AFM2", body_anim).chunk("AFSA", attachment_anim),
       ".skel: SKB1: " + overrun},
      {"no AFSA chunk", true, 301, Stream().chunk("AFM2", body_anim).chunk("AFSB", bone_anim),
       ".skel: SKA1: anim 0001-00: offset member 'timestamps': array [1 x 4 at 0x0] overruns the 0-byte buffer"},
      {"no AFM2 data", true, 301, anim_chunks({}, attachment_anim, bone_anim), overrun},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LegionClient client = legion_client(c.skeleton_based);
    client.fs.unnamed[c.id] = c.anim;
    Model<v::legion> m;
    // A mark on the entity: it must still be there after the failed read, although the new body
    // has a name of its own.
    m.root.name = "before";
    auto r = m._read_files(client.fs, FileKey(std::string(model_path)));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ErrorCode::OffsetOutOfBounds);
    EXPECT_EQ(r.error().message, c.message);
    EXPECT_EQ(m.root.name, "before");
  }
}

TEST(MonolithicRead, AnimFileThatHoldsNothingForItsSequence) {
  Fs fs = monolithic_client(v::wotlk);
  // The file exists with 0 bytes. Erasing it would make it an absent one, which is no error.
  fs.files["creature\\wolf\\wolf0001-00.anim"] = {};
  auto r = Model<v::wotlk>{}._read_files(fs, FileKey(std::string(model_path)));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::OffsetOutOfBounds);
  EXPECT_EQ(r.error().message,
            "anim 0001-00: offset member 'timestamps': array [1 x 4 at 0x0] overruns the 0-byte buffer");

  // An external sequence whose tracks declare nothing for it is written as
  // an empty .anim file, which reads back.
  Model<v::wotlk> empty;
  // One sequence with id 1 and default flags is external, with key 1-0. The track has a slot for
  // it in both arrays but nothing in the slots, so no array points into the file.
  empty.root.sequences.resize(1);
  empty.root.sequences[0].id = 1;
  empty.root.bones.resize(1);
  empty.root.bones[0].translation.timestamps.resize(1);
  empty.root.bones[0].translation.values.resize(1);
  // A filesystem of its own, so the read back can find only what this write stored.
  Fs out;
  ASSERT_TRUE(empty._write_files(out, FileKey(std::string(model_path))));
  // at() also requires the empty file to have been written, and not left out for having no data.
  ASSERT_TRUE(out.added.at("creature\\wolf\\wolf0001-00.anim").empty());
  Model<v::wotlk> back;
  auto rr = back._read_files(out, FileKey(std::string(model_path)));
  ASSERT_TRUE(rr) << rr.error().message;
  EXPECT_TRUE(back == empty);
}

TEST(ChunkedRead, ListsAndKeys) {
  // Only the first PFID entry is read; with no stem, .anim files without an
  // AFID entry stay empty.
  LegionClient c = legion_client(false);
  // File 501 can be read, so a count of 0 below shows that the reader chose not to load it.
  c.fs.unnamed[501] = text_bytes("other");
  c.fs.files[std::string(model_path)] = model_file(
      {.md21 = c.body.image, .sfid = std::vector<u32>{200}, .pfid = std::vector<u32>{500, 501}, .afid = std::vector<AnimFileEntry>{}});
  // The model moves to its bare id and the listfile entry goes, so id 100 no longer leads to a
  // path. Without one there is no stem to build an .anim name from, and the empty AFID gives no id
  // either.
  c.fs.unnamed[model_id] = c.fs.files.at(std::string(model_path));
  c.fs.listfile.erase(model_id);
  Model<v::legion> m;
  auto r = m._read_files(c.fs, FileKey(FileDataID(model_id)));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(m.phys.bytes, phys_bytes());
  EXPECT_EQ(count_reads(c.fs, "#501"), 0u);
  EXPECT_TRUE(m.root.bones.at(0).translation.timestamps.at(1).empty());
}

// Damaged model and skeleton files read to an Error or to a model that
// writes and reads back, never a crash or an unbounded allocation.
TEST(ChunkedRead, DamagedFiles) {
  // Skeleton-based, so that both damaged files, the model and its .skel, are really read.
  const LegionClient client = legion_client(true);
  for (const std::string& path : {std::string(model_path), std::string("creature\\wolf\\wolf.skel")}) {
    SCOPED_TRACE(path);
    const Buffer file = client.fs.files.at(path);
    auto check = [&](const Buffer& damaged, std::size_t at) {
      // Each damaged version gets its own copy of the client, so that one round cannot affect the
      // next.
      Fs fs = client.fs;
      fs.files[path] = damaged;
      Model<v::legion> m;
      // An error is an accepted result, here and for the write below. Only a model that was read
      // and written has to read back.
      if (!m._read_files(fs, FileKey(std::string(model_path)))) return;
      Fs out;
      out.casc = true;
      // The parent skeleton is not among the files the model writes, so the output needs a copy
      // for the read back to find its lists.
      out.unnamed[700] = fs.unnamed.at(700);
      if (!m._write_files(out, FileKey(std::string(model_path)))) return;
      Model<v::legion> back;
      auto r = back._read_files(out, FileKey(std::string(model_path)));
      // The offset or length tells which damage led here. The check ends only this call, and the
      // loops go on with the next damage.
      ASSERT_TRUE(r) << at << ": " << r.error().message;
    };
    // Cuts the file at every third length from 0 up, so the ends fall on chunk borders as well as
    // inside headers and numbers.
    for (std::size_t n = 0; n < file.size(); n += 3) check(slice(file, n), n);
    // The bound keeps the 4 written bytes inside the file. The values serve as counts, sizes or
    // offsets alike: 0xFFFFFFFF wraps a 32-bit sum, 0x7FFFFFF0 is huge without wrapping at once,
    // 0x1000 is a modest overrun, and 3 is small but not aligned.
    for (std::size_t at = 0; at + 4 <= file.size(); at += 4)
      for (u32 value : {0xFFFFFFFFu, 0x7FFFFFF0u, 0x1000u, 3u}) check(patched_u32(file, at, value), at);
  }
}
