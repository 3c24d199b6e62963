// Skeletons through the in-memory filesystem: the parent's lists, which
// .anim list serves the tracks, the decode errors, and the standalone write
// with its .anim files and the AFM2 data it keeps.
#include <gtest/gtest.h>

#include <cstring>

#include "formats/m2/anim_files.h"
#include "model_files_fixtures.h"

using namespace ostrel;
using namespace ostrel::formats::m2;
using namespace ostrel::m2_test;

namespace {

const std::string skel_path = "creature\\wolf\\wolf.skel";
// The name is the skeleton's stem, the sequence id in four digits, a dash and the variation in
// two: key 1-0 gives wolf0001-00.
const std::string anim_path = "creature\\wolf\\wolf0001-00.anim";

// A skeleton at skel_path (id 600) whose external data for key 1-0 lies in
// an .anim file by name (AFSA, AFSB), and whatever `spec` adds.
Fs skeleton_client(const SkelSpec& spec) {
  Fs fs;
  fs.casc = true;
  fs.put(skel_path, skel_file(spec), 600);
  // Stored without an id, unlike the .skel, so this file is reached by its name.
  fs.put(anim_path, anim_chunks({}, ska1_fixture().buffers.at({1, 0}), skb1_fixture().buffers.at({1, 0})));
  return fs;
}

// The data of that file, or of the other one (its first bone track keyed at 51).
bool has_external_bone_data(const Skeleton& s) {
  // Index 1 is the sequence whose keys lie outside the .skel. The expected file gives 50 and the
  // other one 51, so false covers both the other file and no file at all; the list of reads tells
  // these two apart.
  return s.bone_block.bones.at(0).translation.timestamps.at(1) == std::vector<u32>{50};
}

Buffer other_anim_file() {
  Buffer bones = skb1_fixture().buffers.at({1, 0});
  // Replaces the first u32 of the bone data, the key time 50, and leaves the other bytes equal to
  // those of the first file.
  const u32 other = 51;
  std::memcpy(bones.data(), &other, 4);
  return anim_chunks({}, ska1_fixture().buffers.at({1, 0}), bones);
}

Buffer bytes_of(ByteView v) { return Buffer(v.begin(), v.end()); }

}  // namespace

TEST(SkeletonRead, ParentAndAnimLists) {
  struct Case {
    const char* what;
    SkelSpec spec;
    std::function<void(Fs&)> setup;
    FileKey key;
    std::vector<AnimFileEntry> parent_afid;
    bool external_data;
    std::vector<std::string> anim_reads;  // the .anim keys read, in order
  };
  const auto with_parent = [](std::vector<AnimFileEntry> afid) {
    // The list is captured by copy because the returned function runs after with_parent has
    // returned.
    return [afid](Fs& fs) { fs.unnamed[700] = parent_skel_file(afid, {5}); };
  };
  // The skeleton's own list is used if it has entries, otherwise the parent's. Within the chosen
  // list the first entry for the key decides, and id 0, like no entry, falls back to the name. So
  // {1, 0, 0} ahead of {1, 0, 301} reads anim_path and not #301.
  const Case cases[] = {
      {"no parent, by name", {}, nullptr, FileKey(skel_path), {}, true, {anim_path}},
      {"SKPD naming 0 reads no parent", {.with_parent_link = true}, nullptr, FileKey(skel_path), {}, true, {anim_path}},
      {"parent missing", {.parent = 700}, nullptr, FileKey(skel_path), {}, true, {"#700", anim_path}},
      {"parent's list serves", {.parent = 700}, with_parent({{1, 0, 301}}), FileKey(skel_path), {{1, 0, 301}}, false,
       {"#700", "#301"}},
      {"own list lacking the key goes by name, not to the parent",
       {.parent = 700, .afid = {{9, 0, 301}}},
       with_parent({{1, 0, 301}}),
       FileKey(skel_path),
       {{1, 0, 301}},
       true,
       {"#700", anim_path}},
      {"entry 0 goes by name although a later one matches",
       {.afid = {{1, 0, 0}, {1, 0, 301}}},
       nullptr,
       FileKey(skel_path),
       {},
       true,
       {anim_path}},
      {"no path and no entry: no data", {}, [](Fs& fs) { fs.listfile.erase(600); fs.unnamed[600] = fs.files.at(skel_path); },
       FileKey(FileDataID(600)), {}, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fs fs = skeleton_client(c.spec);
    // File 301 exists in each row, so a wrong choice shows up as a read of #301 and as other bone
    // data, not as a failed lookup.
    fs.unnamed[301] = other_anim_file();
    if (c.setup) c.setup(fs);
    Skeleton s;
    auto r = s._read_files(fs, c.key);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(s.parent_anim_fdids, c.parent_afid);
    EXPECT_EQ(s.parent_bone_fdids, c.parent_afid.empty() ? std::vector<u32>{} : std::vector<u32>{5});
    EXPECT_EQ(has_external_bone_data(s), c.external_data);
    EXPECT_EQ(s.attachment_block.attachments.size(), 1u);
    // The first read is the .skel itself and is left out. A missing parent is still logged, as the
    // attempt to read #700.
    std::vector<std::string> reads(fs.reads.begin() + 1, fs.reads.end());
    EXPECT_EQ(reads, c.anim_reads);
  }
}

TEST(SkeletonRead, Failures) {
  struct Case {
    const char* what;
    std::function<void(Fs&)> setup;
    ErrorCode code;
    std::string message;
  };
  // Eight bytes hold the first slot of SKB1 and nothing of the second; the twelve bytes below hold
  // the first slot of SKA1 and half of the second. The errors name the second slot.
  Buffer short_skb1 = Stream().chunk("SKL1", skl1_fixture()).chunk("SKS1", sks1_fixture()).chunk("SKB1", Buffer(8));
  Buffer short_ska1 = Stream().chunk("SKL1", skl1_fixture()).chunk("SKS1", sks1_fixture()).chunk("SKA1", Buffer(12));
  // An I/O error stops the read, unlike the missing parent that the test above accepts. The prefix
  // of the message says which chunk or file failed.
  const Case cases[] = {
      {"missing .skel", [](Fs& fs) { fs.files.clear(); }, ErrorCode::FileNotFound, "not found"},
      {"SKB1 decode", [&](Fs& fs) { fs.files[skel_path] = short_skb1; }, ErrorCode::OffsetOutOfBounds,
       "SKB1: offset member 'key_bone_lookup': M2Array slot overruns the image"},
      {"SKA1 decode", [&](Fs& fs) { fs.files[skel_path] = short_ska1; }, ErrorCode::OffsetOutOfBounds,
       "SKA1: offset member 'attachment_lookup_table': M2Array slot overruns the image"},
      {"unreadable .anim", [](Fs& fs) { fs.unreadable[anim_path] = {ErrorCode::IoError, "bad sector", 5}; },
       ErrorCode::IoError, "anim 0001-00: bad sector"},
      {"unreadable parent", [](Fs& fs) {
         fs.files[skel_path] = skel_file({.parent = 700});
         // Gives id 700 a path, so that the entry in `unreadable` applies to the parent.
         fs.listfile[700] = "p.skel";
         fs.unreadable["p.skel"] = {ErrorCode::IoError, "bad sector", 5};
       },
       ErrorCode::IoError, "parent skeleton: bad sector"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fs fs = skeleton_client({});
    c.setup(fs);
    Skeleton s;
    s.header_block.name = "before";
    auto r = s._read_files(fs, FileKey(skel_path));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, c.code);
    EXPECT_EQ(r.error().message, c.message);
    // A failed read leaves the entity as it was, also when the error comes from a satellite and
    // the .skel itself could be read.
    EXPECT_EQ(s.header_block.name, "before");
  }
}

// An .anim file or parent skeleton the filesystem cannot serve is no data,
// listed as not loaded; a write through a filesystem then stores nothing.
TEST(SkeletonRead, SatellitesNotServed) {
  struct Case {
    const char* what;
    std::function<void(Fs&, const Error&)> setup;
    const char* name;
  };
  const Case cases[] = {
      {".anim", [](Fs& fs, const Error& e) { fs.unreadable[anim_path] = e; }, "anim 0001-00"},
      {"parent skeleton",
       [](Fs& fs, const Error& e) {
         fs.files[skel_path] = skel_file({.parent = 700});
         fs.listfile[700] = "p.skel";
         fs.unreadable["p.skel"] = e;
       },
       "parent skeleton"},
  };
  for (const auto& c : cases) {
    // These codes let the read go on without the file, while an IoError for the same file fails
    // it.
    for (ErrorCode code : {ErrorCode::EncryptedContent, ErrorCode::FdidNotResolvable}) {
      SCOPED_TRACE(testing::Message() << c.what << " " << error_code_spelling(code));
      Fs fs = skeleton_client({});
      c.setup(fs, {code, "cannot serve it", 0});
      Skeleton s;
      auto r = s._read_files(fs, FileKey(skel_path));
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(s.unloaded_satellites, (std::vector<UnloadedSatellite>{{c.name, code}}));
      auto w = s._write_files(fs, FileKey("a\\b\\c.skel"));
      ASSERT_FALSE(w);
      EXPECT_EQ(w.error().code, ErrorCode::InvalidEntityState);
      EXPECT_EQ(w.error().message, format("the skeleton was read without {} ({}), which the filesystem could not "
                                          "serve; writing it would lose their data: read it again through a "
                                          "filesystem that can",
                                          c.name, error_code_spelling(code)));
      EXPECT_TRUE(fs.add_order.empty());
      // A read that serves everything starts the list over.
      Fs good = skeleton_client({});
      // Reuses the entity that just refused to write; once its list is empty, the write goes
      // through again.
      ASSERT_TRUE(s._read_files(good, FileKey(skel_path)));
      EXPECT_TRUE(s.unloaded_satellites.empty());
      EXPECT_TRUE(s._write_files(good, FileKey("a\\b\\c.skel")));
    }
  }
}

TEST(SkeletonWrite, StandaloneFiles) {
  // The skeleton's own list names key 1-0 with id 0, so the file is found by name and the write
  // has an entry to fill with a real id.
  Fs fs = skeleton_client({.afid = {{1, 0, 0}}});
  Skeleton s;
  ASSERT_TRUE(s._read_files(fs, FileKey(skel_path)));
  const Skeleton before = s;
  // write() gives the SKB1 image as read; the filesystem write stores edits.
  s.bone_block.key_bone_lookup.push_back(3);
  Skeleton as_read;
  ASSERT_TRUE(as_read.read(*s.write()));
  EXPECT_EQ(as_read.skb1_image, before.skb1_image);

  Fs out;
  out.casc = true;
  ASSERT_TRUE(s._write_files(out, FileKey("a\\b\\c.skel")));
  // The .anim goes first because the .skel records the id that the stored file receives: the check
  // below finds 1000000000 where 0 was read.
  EXPECT_EQ(out.add_order, (std::vector<std::string>{"a\\b\\c0001-00.anim", "a\\b\\c.skel"}));
  const Buffer& anim = out.added.at("a\\b\\c0001-00.anim");
  EXPECT_EQ(anim, anim_chunks({}, ska1_fixture().buffers.at({1, 0}), skb1_fixture().buffers.at({1, 0})));
  Skeleton stored;
  ASSERT_TRUE(stored.read(out.added.at("a\\b\\c.skel")));
  EXPECT_EQ(stored.anim_fdids, (std::vector<AnimFileEntry>{{1, 0, 1000000000}}));
  EXPECT_EQ(stored.journal, before.journal);
  EXPECT_TRUE(s.anim_fdids == before.anim_fdids);  // the entity is untouched

  Skeleton again;
  // Reading the stored pair back through its new path returns both the edit and the external keys.
  ASSERT_TRUE(again._read_files(out, FileKey("a\\b\\c.skel")));
  EXPECT_EQ(again.bone_block.key_bone_lookup.back(), 3);
  EXPECT_TRUE(again.attachment_block == s.attachment_block);
  EXPECT_TRUE(has_external_bone_data(again));

  // No external data: no .anim file, the AFID chunk kept with size 0.
  for (auto& seq : s.sequence_block.sequences) seq.flags |= 0x20;
  Fs plain;
  ASSERT_TRUE(s._write_files(plain, FileKey("a\\b\\c.skel")));
  EXPECT_EQ(plain.add_order, std::vector<std::string>{"a\\b\\c.skel"});
  Skeleton kept;
  ASSERT_TRUE(kept.read(plain.added.at("a\\b\\c.skel")));
  EXPECT_TRUE(kept.anim_fdids.empty());
  EXPECT_EQ(kept.journal, before.journal);

  // A bare id gives no stem from which the .anim names could be built.
  auto no_path = s._write_files(plain, FileKey(FileDataID(3)));
  ASSERT_FALSE(no_path);
  EXPECT_EQ(no_path.error().code, ErrorCode::PathNotResolvable);
  EXPECT_EQ(no_path.error().message, "saving a skeleton needs a path for the key");
}

// A model sharing the skeleton's stem keeps its AFM2 data when the skeleton
// alone is written again; without a stored file AFM2 stays empty, and a
// stored file that cannot be read stops the write before anything is stored.
TEST(SkeletonWrite, CarriesTheStoredAfm2DataOver) {
  LegionClient c = legion_client(true);
  Model<versions::legion> m;
  // Reading and writing the model first puts AFM2 data into the .anim file that the skeleton's
  // write will replace; the assertion below checks this starting point.
  ASSERT_TRUE(m._read_files(c.fs, FileKey(std::string(model_path))));
  ASSERT_TRUE(m._write_files(c.fs, FileKey(std::string(model_path))));
  const Buffer model_afm2 = c.body.buffers.at({1, 0});
  ASSERT_EQ(bytes_of(*anim_file_chunk(c.fs.added.at(anim_path), afm2_chunk)), model_afm2);

  struct Case {
    const char* what;
    std::function<void(Fs&)> setup;
    std::optional<std::string> error;
    Buffer afm2;
  };
  // A stored file without chunks counts as AFM2 data as a whole, so the raw text comes back inside
  // the chunk. The truncated one claims 40 bytes but carries four, and the write fails rather than
  // dropping the data.
  const Case cases[] = {
      {"stored by the model", nullptr, std::nullopt, model_afm2},
      {"none stored", [](Fs& fs) { fs.added.erase(anim_path); }, std::nullopt, {}},
      {"stored raw", [](Fs& fs) { fs.added[anim_path] = text_bytes("raw"); }, std::nullopt, text_bytes("raw")},
      {"unreadable", [](Fs& fs) { fs.unreadable[anim_path] = {ErrorCode::IoError, "bad sector", 5}; },
       "anim 0001-00: bad sector", {}},
      {"truncated", [](Fs& fs) { fs.added[anim_path] = test::Bytes().text("AFM2").u32(40).u32(0).data; },
       "anim 0001-00: chunk AFM2 at offset 0x0: size 40 overruns the buffer", {}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    // Each row works on a copy, so what a setup erases or breaks does not reach the next.
    Fs fs = c.fs;
    if (k.setup) k.setup(fs);
    // The model's write has already filled this list; once cleared, it shows what the skeleton's
    // write stores.
    fs.add_order.clear();
    auto w = m.skel._write_files(fs, FileKey(skel_path));
    if (k.error) {
      ASSERT_FALSE(w);
      EXPECT_EQ(w.error().message, *k.error);
      EXPECT_TRUE(fs.add_order.empty());
      continue;
    }
    ASSERT_TRUE(w) << w.error().message;
    const Buffer& anim = fs.added.at(anim_path);
    EXPECT_EQ(bytes_of(*anim_file_chunk(anim, afm2_chunk)), k.afm2);
    // The skeleton supplies the bone data itself; the AFM2 part is what comes from the stored
    // file.
    EXPECT_FALSE(anim_file_chunk(anim, afsb_chunk)->empty());
  }
}
