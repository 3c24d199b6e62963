// Satellite names, .anim windows by file shape, the sequence-to-bytes
// mapping, the loaders' AFID scan and what the cache does with failures.
#include <gtest/gtest.h>

#include "formats/m2/anim_files.h"
#include "model_files_fixtures.h"

using namespace ostrel;
using namespace ostrel::formats::m2;
using namespace ostrel::m2_test;

namespace {

using Sequence = root::record::detail::M2Sequence<versions::wod>;

// Takes ints so that character literals and plain numbers can be mixed in one list. The cast keeps
// only the low 8 bits of each value.
Buffer bytes_of(std::initializer_list<int> v) {
  Buffer b;
  for (int x : v) b.push_back(std::byte(x));
  return b;
}

// Copies a window into a Buffer so that a check compares contents, not addresses.
Buffer view_bytes(ByteView v) { return Buffer(v.begin(), v.end()); }

}  // namespace

TEST(SatellitePaths, StemsAndNames) {
  struct Case {
    std::string_view path, stem;
  };
  // One known ending is cut, and only when it is written wholly in lower or wholly in upper case,
  // so X.Mdx keeps its own. The cut is not repeated: a.m2.skel gives a.m2. It also needs the dot:
  // m2 stays whole, while .m2 leaves an empty stem.
  const Case cases[] = {
      {"Creature\\Wolf\\Wolf.m2", "Creature\\Wolf\\Wolf"},
      {"a/b.M2", "a/b"},
      {"x.mdx", "x"},
      {"x.MDX", "x"},
      {"x.mdl", "x"},
      {"x.MDL", "x"},
      {"x.skel", "x"},
      {"x.SKEL", "x"},
      {"X.Mdx", "X.Mdx"},
      {"x.Skel", "x.Skel"},
      {"castle.wmo", "castle.wmo"},
      {"a.m2.m2", "a.m2"},
      {"a.m2.skel", "a.m2"},
      {"m2", "m2"},
      {".m2", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(SatellitePaths(c.path).stem, c.stem) << c.path;

  const SatellitePaths p("Creature\\Wolf\\Wolf.m2");
  // View numbers are padded to two digits and grow beyond that: 1 gives 01, 100 gives 100.
  EXPECT_EQ(p.view_name(1), "Creature\\Wolf\\Wolf01.skin");
  EXPECT_EQ(p.view_name(100), "Creature\\Wolf\\Wolf100.skin");
  // The index counts from 0 but the printed number from 1, so index 0 gives _lod01. bone_name
  // prints its index as it is.
  EXPECT_EQ(p.lod_skin_name(0), "Creature\\Wolf\\Wolf_lod01.skin");
  // The first part of the key is padded to four digits, the second to two. Longer numbers are
  // printed in full, as 12345-123 shows, so two long keys cannot collapse into one name.
  EXPECT_EQ(p.anim_name({60, 1}), "Creature\\Wolf\\Wolf0060-01.anim");
  EXPECT_EQ(p.anim_name({5, 0}), "Creature\\Wolf\\Wolf0005-00.anim");
  EXPECT_EQ(p.anim_name({12345, 123}), "Creature\\Wolf\\Wolf12345-123.anim");
  EXPECT_EQ(p.bone_name(0), "Creature\\Wolf\\Wolf_00.bone");
  EXPECT_EQ(p.bone_name(100), "Creature\\Wolf\\Wolf_100.bone");
  EXPECT_EQ(p.skeleton_name(), "Creature\\Wolf\\Wolf.skel");
  EXPECT_EQ(p.physics_name(), "Creature\\Wolf\\Wolf.phys");
  // An empty stem is still a stem: the name is then just the suffix.
  EXPECT_EQ(SatellitePaths(".m2").view_name(0), "00.skin");
  EXPECT_EQ(SatellitePaths("X.Mdx").view_name(0), "X.Mdx00.skin");
}

TEST(AnimCache, WindowsByFileShape) {
  const Buffer raw = bytes_of({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  // Six bytes cannot hold the 8-byte chunk header, so the leading AFM2 does not make this a
  // chunked file.
  const Buffer short_afm2 = bytes_of({'A', 'F', 'M', '2', 9, 9});
  const Buffer chunked = anim_chunks(bytes_of({1, 2, 3}), bytes_of({4, 5}), bytes_of({6}));
  const Buffer afm2_only = Stream().chunk("AFM2", {}).chunk("ZZZZ", bytes_of({1}));
  // The header claims 100 bytes but only 4 follow it.
  const Buffer overrun = test::Bytes().text("AFM2").u32(100).u32(0).data;
  // The AFM2 chunk takes 8 + 1 = 9 bytes, so the broken AFSA header sits at offset 0x9, the offset
  // named in the expected message.
  const Buffer overrun_later = Stream().chunk("AFM2", bytes_of({7})).raw(test::Bytes().text("AFSA").u32(50).data);
  // Three bytes after the last chunk are too few for another header; the search ends there without
  // a failure.
  const Buffer trailing = Stream().chunk("AFM2", bytes_of({1})).raw(bytes_of({1, 2, 3}));
  struct Case {
    const char* what;
    Buffer file;
    u32 chunk;
    Buffer window;
    std::string failure;  // empty: none
  };
  // A raw file is served whole for AFM2 and as nothing for the other two ids. In a chunked file
  // the search stops at the first match, so the same damaged file yields a window for AFM2 and a
  // failure for AFSB, whose search has to pass the bad AFSA header.
  const Case cases[] = {
      {"raw, AFM2", raw, afm2_chunk, raw, ""},
      {"raw, AFSA", raw, afsa_chunk, {}, ""},
      {"raw, AFSB", raw, afsb_chunk, {}, ""},
      {"empty, AFM2", {}, afm2_chunk, {}, ""},
      {"6 bytes starting AFM2 are raw", short_afm2, afm2_chunk, short_afm2, ""},
      {"chunked, AFM2", chunked, afm2_chunk, bytes_of({1, 2, 3}), ""},
      {"chunked, AFSA", chunked, afsa_chunk, bytes_of({4, 5}), ""},
      {"chunked, AFSB", chunked, afsb_chunk, bytes_of({6}), ""},
      {"chunk of size 0", afm2_only, afm2_chunk, {}, ""},
      {"missing chunk", afm2_only, afsb_chunk, {}, ""},
      {"trailing bytes after the last chunk", trailing, afsa_chunk, {}, ""},
      {"first chunk overruns", overrun, afm2_chunk, {},
       "anim 0001-00: chunk AFM2 at offset 0x0: size 100 overruns the buffer"},
      {"first chunk overruns, AFSB asked", overrun, afsb_chunk, {},
       "anim 0001-00: chunk AFM2 at offset 0x0: size 100 overruns the buffer"},
      {"a later chunk overruns, the first matches", overrun_later, afm2_chunk, bytes_of({7}), ""},
      {"a later chunk overruns", overrun_later, afsb_chunk, {},
       "anim 0001-00: chunk AFSA at offset 0x9: size 50 overruns the buffer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new cache for each case, since failures stay in the cache and would leak into the next
    // status.
    AnimCache cache([&](SequenceKey) -> Expected<ByteBuffer> { return c.file; });
    // A failure does not show here: the window is just empty, as for a chunk that is absent. Only
    // status, asked afterwards, tells the two apart.
    EXPECT_EQ(view_bytes(cache.window({1, 0}, c.chunk)), c.window);
    auto status = cache.status();
    if (c.failure.empty()) {
      EXPECT_TRUE(status);
    } else {
      ASSERT_FALSE(status);
      EXPECT_EQ(status.error().code, ErrorCode::ChunkTruncated);
      EXPECT_EQ(status.error().message, c.failure);
      EXPECT_EQ(status.error().native_error, 0u);
    }
  }
}

// The loader runs once per key, also after a failure; a missing file is no
// data, one the filesystem cannot serve is no data listed as not loaded, any
// other failure is kept with its code and native error.
TEST(AnimCache, LoadsOnceAndKeepsRealFailures) {
  struct Case {
    const char* what;
    Error error;
    bool kept;
    bool unloaded;
  };
  // The last two columns are kept and unloaded. No row sets both: a failure is either reported by
  // status, listed by append_unloaded, or dropped as plain absence.
  const Case cases[] = {
      {"missing", {ErrorCode::FileNotFound, "not here", 2}, false, false},
      {"a name a CASC storage cannot find", {ErrorCode::PathNotResolvable, "could not be opened by name", 7}, false,
       false},
      {"encrypted", {ErrorCode::EncryptedContent, "key 0123 is unknown", 0}, false, true},
      {"by FileDataID on a path-addressed client", {ErrorCode::FdidNotResolvable, "MPQ storage is path-addressed", 0},
       false, true},
      {"unreadable", {ErrorCode::IoError, "read failed", 5}, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<SequenceKey> calls;
    AnimCache cache([&](SequenceKey k) -> Expected<ByteBuffer> {
      calls.push_back(k);
      // Keys with id 4 fail with the error of the case; other keys load a one-byte raw file, so a
      // failure on one key can be seen not to disturb another.
      if (k.anim_id == 4) return std::unexpected(c.error);
      return bytes_of({1});
    });
    EXPECT_TRUE(cache.window({4, 2}, afm2_chunk).empty());
    // Asks for a different chunk of the same failed key. The load is remembered per key, not per
    // key and chunk, so this must not reach the loader again.
    EXPECT_TRUE(cache.window({4, 2}, afsb_chunk).empty());
    EXPECT_EQ(cache.window({3, 0}, afm2_chunk).size(), 1u);
    EXPECT_EQ(cache.window({3, 0}, afm2_chunk).size(), 1u);
    // Four window calls on two keys leave two loader calls, in the order of first use.
    EXPECT_EQ(calls, (std::vector<SequenceKey>{{4, 2}, {3, 0}}));
    auto status = cache.status();
    EXPECT_EQ(!status, c.kept);
    if (!status) {
      EXPECT_EQ(status.error().code, c.error.code);
      // The cache puts the key in front of the loader's message, so a failure names the animation
      // it belongs to.
      EXPECT_EQ(status.error().message, "anim 0004-02: " + c.error.message);
      EXPECT_EQ(status.error().native_error, c.error.native_error);
    }
    std::vector<UnloadedSatellite> unloaded;
    cache.append_unloaded(unloaded);
    const std::vector<UnloadedSatellite> listed{{"anim 0004-02", c.error.code}};
    EXPECT_EQ(unloaded, c.unloaded ? listed : std::vector<UnloadedSatellite>{});
  }
}

TEST(AnimCache, SequenceFlagsChooseTheSource) {
  struct Row {
    u32 flags;
    const char* source;  // image, empty, window
  };
  // 0x40 wins over 0x100 when both are set, so the first row is empty and not image. Rows with
  // none of 0x10, 0x20, 0x40 or 0x100 go to the window; 0x80, 0x200 and 0x1 do not change that.
  const Row rows[] = {
      {0x40 | 0x100, "empty"}, {0x40, "empty"},   {0x20, "image"},  {0x10, "image"},
      {0x100, "image"},        {0x0, "window"},   {0x80, "window"}, {0x200 | 0x1, "window"},
  };
  std::vector<Sequence> sequences(std::size(rows));
  for (std::size_t i = 0; i < sequences.size(); ++i) {
    sequences[i].flags = rows[i].flags;
    sequences[i].id = 7;  // one key: one load
  }
  const Buffer image = bytes_of({9, 9, 9, 9});
  const Buffer anim = bytes_of({5});
  int loads = 0;
  AnimCache cache([&](SequenceKey k) -> Expected<ByteBuffer> {
    ++loads;
    EXPECT_EQ(k, (SequenceKey{7, 0}));
    return anim;
  });
  const OffsetReadContext ctx = cache.sequence_base(sequences, image, afm2_chunk);
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].flags);
    const ByteView got = ctx.sequence_data(i);
    const std::string_view source = rows[i].source;
    if (source == "empty") {
      EXPECT_TRUE(got.empty());
    } else if (source == "image") {
      // Compares addresses: the data must be the image itself, not a copy with equal bytes.
      EXPECT_EQ(got.data(), image.data());
    } else {
      EXPECT_EQ(view_bytes(got), anim);
    }
  }
  // An index past the sequence list falls back to the image and is no error, both just past the
  // end and far beyond it.
  EXPECT_EQ(ctx.sequence_data(sequences.size()).data(), image.data());
  EXPECT_EQ(ctx.sequence_data(1000).data(), image.data());
  // Three rows read from the window, all with key {7, 0}, and share one load.
  EXPECT_EQ(loads, 1);
}

// The first AFID entry of a key decides; id 0 and no entry fall back to the
// name, which needs a stem; a failing FileDataID is not retried by name.
TEST(AnimLoader, AfidScan) {
  const Buffer by_name = bytes_of({1});
  const Buffer by_id = bytes_of({2});
  struct Case {
    const char* what;
    std::vector<AnimFileEntry> afid;
    bool stem;
    Buffer loaded;  // empty: the error below
    std::string error;
    std::vector<std::string> reads;
  };
  // Lower case although the stem below is in mixed case; the recorded reads are compared in this
  // form.
  const std::string path = "creature\\wolf\\wolf0005-00.anim";
  // All cases ask for key {5, 0}. In the second, {5, 0, 0} matches first and ends the scan, so 77
  // is never read. In the third, {6, 0} and {5, 1} each match only half of the key and count as no
  // entry.
  const Case cases[] = {
      {"entry with an id", {{5, 0, 77}}, true, by_id, "", {"#77"}},
      {"first entry id 0, a later one named", {{5, 0, 0}, {5, 0, 77}}, true, by_name, "", {path}},
      {"no entry", {{6, 0, 77}, {5, 1, 77}}, true, by_name, "", {path}},
      {"no entry and no stem", {}, false, {}, "no AFID entry and no path", {}},
      {"a failing id is final", {{5, 0, 78}}, true, {}, "not found", {"#78"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fs fs;
    fs.casc = true;
    // The named file exists in every case, also where id 78 fails. A retry by name would therefore
    // succeed and break that case.
    fs.put(path, by_name);
    // Only id 77 can be read; 78 is left out on purpose of the failing case.
    fs.unnamed[77] = by_id;
    std::optional<SatellitePaths> paths;
    if (c.stem) paths.emplace("Creature\\Wolf\\Wolf.m2");
    auto load = anim_loader(fs, paths, c.afid);
    auto got = load({5, 0});
    if (c.error.empty()) {
      ASSERT_TRUE(got) << got.error().message;
      EXPECT_EQ(*got, c.loaded);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().code, ErrorCode::FileNotFound);
      EXPECT_EQ(got.error().message, c.error);
    }
    // The recorded reads prove the route taken, with # marking a read by id. Without entry and
    // stem the list is empty: the loader fails before it touches the filesystem.
    EXPECT_EQ(fs.reads, c.reads);
  }
}
