// The three chunk streams around a model: the MD21 model file, .bone files
// and .skel files. Walk errors, what is preserved, the era chunk sets, the
// journal places of emptied and filled members, goldens, fixed points and
// damaged input.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "formats/m2/bone_file.h"
#include "formats/m2/m2_chunked_file.h"
#include "formats/m2/skeleton.h"
#include "model_files_fixtures.h"

using namespace ostrel;
using namespace ostrel::formats::m2;
using namespace ostrel::m2_test;

namespace {

namespace v = versions;
template <ClientVersion V>
using Chunked = chunked::M2ChunkedFile<V>;
using bone::BoneFile;

// Reads bytes into a fresh entity of one of the three kinds; the result and,
// on success, the rewritten bytes.
struct Outcome {
  // The read result is kept whole, so a test can check code, message and native error. The bytes
  // stay empty when the read fails.
  Expected<> read;
  Buffer written;
};
using Reader = std::function<Outcome(std::span<const std::byte>)>;

// Erases the entity type: each instance has the same signature, so one case table can mix model,
// bone and skeleton files through Reader pointers. A write that fails after a good read is
// reported here and leaves the bytes empty.
template <class T>
Outcome read_as(std::span<const std::byte> bytes) {
  T t;
  Outcome o{t.read(bytes), {}};
  if (o.read) {
    auto w = t.write();
    EXPECT_TRUE(w) << w.error().message;
    if (w) o.written = *w;
  }
  return o;
}

// Tables store the addresses of these three objects, so they must outlive the tests; at namespace
// scope they do.
const Reader md21 = read_as<Chunked<v::legion>>;
const Reader bone_reader = read_as<BoneFile>;
const Reader skel = read_as<Skeleton>;

Buffer zeros(std::size_t n) { return Buffer(n); }

}  // namespace

TEST(ChunkedEntities, WalkErrors) {
  struct Case {
    const char* what;
    const Reader* reader;
    Buffer bytes;
    ErrorCode code;
    std::string message;
  };
  // PFID takes 8 + 4 bytes and SKID 8 + 8, which puts the SFID header at 28 = 0x1c. MD21 is absent
  // as well, but the overrun is the error expected: the walk fails before required chunks are
  // checked.
  const Buffer sfid_at_0x1c = Stream()
                                  .chunk("PFID", u32s({1}))
                                  .chunk("SKID", u32s({2, 3}))
                                  .raw(test::Bytes().text("SFID").u32(4096).u32(0).data);
  // Offsets follow from what comes first. An empty MD21 is 8 bytes, so the next chunk is at 0x8;
  // the bone prelude is 4 bytes, so its first chunk is at 0x4; SKL1 with its fixture ends at 0x21.
  // Array errors give positions inside the payload instead: in EXP2 one 28-byte element at 0x10
  // cannot fit into 8 bytes, and in SKS1 3 x 64 bytes from 0x30 need 240 where 100 are left.
  const Case cases[] = {
      {"empty model file", &md21, {}, ErrorCode::ChunkMissing, "required chunk MD21 is absent"},
      {"7 bytes", &md21, zeros(7), ErrorCode::ChunkMissing, "required chunk MD21 is absent"},
      {"oversize at 0x1c without MD21", &md21, sfid_at_0x1c, ErrorCode::ChunkTruncated,
       "chunk SFID at offset 0x1c: size 4096 overruns the buffer"},
      {"SFID of 6 bytes", &md21, Stream().chunk("MD21", {}).chunk("SFID", zeros(6)), ErrorCode::ChunkSizeMismatch,
       "chunk SFID at offset 0x8: size 6 is not a multiple of the 4-byte element"},
      {"TXAC of 3 bytes", &md21, Stream().chunk("MD21", {}).chunk("TXAC", zeros(3)), ErrorCode::ChunkSizeMismatch,
       "chunk TXAC at offset 0x8: size 3 is not a multiple of the 2-byte element"},
      {"AFID of 12 bytes", &md21, Stream().chunk("MD21", {}).chunk("AFID", zeros(12)), ErrorCode::ChunkSizeMismatch,
       "chunk AFID at offset 0x8: size 12 is not a multiple of the 8-byte element"},
      {"EXPT of 16 bytes", &md21, Stream().chunk("MD21", {}).chunk("EXPT", zeros(16)), ErrorCode::ChunkSizeMismatch,
       "chunk EXPT at offset 0x8: size 16 is not a multiple of the 12-byte element"},
      {"PABC of size 0", &md21, Stream().chunk("MD21", {}).chunk("PABC", {}), ErrorCode::OffsetOutOfBounds,
       "offset member 'replacement_parent_sequence_lookups': M2Array slot overruns the image"},
      {"EXP2 elements past the payload", &md21,
       Stream().chunk("MD21", {}).chunk("EXP2", test::Bytes().u32(1).u32(16).data), ErrorCode::OffsetOutOfBounds,
       "offset member 'content': array [1 x 28 at 0x10] overruns the 8-byte buffer"},
      {"bone file of 3 bytes", &bone_reader, zeros(3), ErrorCode::ChunkTruncated,
       "header prelude at offset 0x0: 4 bytes needed, 3 left"},
      {"empty bone file", &bone_reader, {}, ErrorCode::ChunkTruncated,
       "header prelude at offset 0x0: 4 bytes needed, 0 left"},
      {"BIDA of 5 bytes", &bone_reader, Stream().raw(u32s({1})).chunk("BIDA", zeros(5)), ErrorCode::ChunkSizeMismatch,
       "chunk BIDA at offset 0x4: size 5 is not a multiple of the 2-byte element"},
      {"BOMT of 100 bytes", &bone_reader, Stream().raw(u32s({1})).chunk("BOMT", zeros(100)),
       ErrorCode::ChunkSizeMismatch, "chunk BOMT at offset 0x4: size 100 is not a multiple of the 64-byte element"},
      {"bone chunk past the end", &bone_reader, test::Bytes().u32(1).text("BIDA").u32(9).u16(1).data,
       ErrorCode::ChunkTruncated, "chunk BIDA at offset 0x4: size 9 overruns the buffer"},
      {"skeleton of 5 bytes", &skel, zeros(5), ErrorCode::ChunkMissing, "required chunk SKL1 is absent"},
      {"SKL1 of 15 bytes", &skel, Stream().chunk("SKL1", test::Bytes().u32(0x100).zeros(11).data), ErrorCode::OffsetOutOfBounds,
       "offset member 'padding': 4-byte value at image offset 0xc overruns the image"},
      {"SKPD of 20 bytes", &skel, Stream().chunk("SKL1", skl1_fixture()).chunk("SKPD", zeros(20)),
       ErrorCode::ChunkSizeMismatch, "chunk SKPD at offset 0x21: size 20 is not a multiple of the 16-byte element"},
      {"skeleton AFID of 12 bytes", &skel, Stream().chunk("SKL1", skl1_fixture()).chunk("AFID", zeros(12)),
       ErrorCode::ChunkSizeMismatch, "chunk AFID at offset 0x21: size 12 is not a multiple of the 8-byte element"},
      {"skeleton BFID of 6 bytes", &skel, Stream().chunk("SKL1", skl1_fixture()).chunk("BFID", zeros(6)),
       ErrorCode::ChunkSizeMismatch, "chunk BFID at offset 0x21: size 6 is not a multiple of the 4-byte element"},
      {"SKS1 sequences past the payload", &skel,
       Stream().chunk("SKL1", skl1_fixture()).chunk("SKS1", slice(sks1_fixture(), 100)), ErrorCode::OffsetOutOfBounds,
       "offset member 'sequences': array [3 x 64 at 0x30] overruns the 100-byte buffer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each reader builds a fresh entity, so no case sees the state of an earlier one.
    auto o = (*c.reader)(c.bytes);
    ASSERT_FALSE(o.read);
    EXPECT_EQ(o.read.error().code, c.code);
    EXPECT_EQ(o.read.error().message, c.message);
    EXPECT_EQ(o.read.error().native_error, 0u);
  }
}

// Unchanged input comes back byte for byte: repeated and unknown chunks at
// their places, trailing bytes at the end, any chunk order.
TEST(ChunkedEntities, UnchangedFilesRewriteIdentically) {
  // Fewer than the 8 bytes of a chunk header, so they can only be kept as trailing bytes.
  const Buffer three = {std::byte{1}, std::byte{2}, std::byte{3}};
  struct Case {
    const char* what;
    const Reader* reader;
    Buffer bytes;
  };
  // Repeats must come back without being merged into the first chunk of their id. The second SKL1
  // has 2 bytes, too few for an SKL1 payload, so this case also fails if a repeat is parsed like
  // the first. Seven bytes after the bone prelude are the longest tail that is still no chunk
  // header.
  const Case cases[] = {
      {"default MD21", &md21, Stream().chunk("MD21", {})},
      {"MD21 last, repeated SFID, unknown chunk, trailing bytes", &md21,
       Stream()
           .chunk("SFID", u32s({1, 2}))
           .chunk("SFID", u32s({3}))
           .chunk("ZZZZ", zeros(5))
           .chunk("AFID", afid_bytes({{1, 2, 3}}))
           .chunk("MD21", root_fixture(v::legion).image)
           .raw(three)},
      {"every offset payload as fixtures", &md21,
       Stream()
           .chunk("MD21", {})
           .chunk("PABC", pabc_fixture())
           .chunk("PSBC", psbc_fixture())
           .chunk("EXP2", exp2_fixture())
           .chunk("TXAC", zeros(4))
           .chunk("EXPT", zeros(12))},
      {"bone file, BOMT before BIDA, second BOMT", &bone_reader,
       Stream().raw(u32s({2})).chunk("BOMT", zeros(64)).chunk("BIDA", pod_bytes<u16>({4})).chunk("BOMT", zeros(128))},
      {"bone file of 4 bytes", &bone_reader, u32s({1})},
      {"bone file, 7 trailing bytes after the prelude", &bone_reader, Stream().raw(u32s({1})).raw(zeros(7))},
      {"default skeleton", &skel, Stream().chunk("SKL1", test::Bytes().u32(0x100).u32(1).u32(16).u32(0).u8(0).data)},
      {"skeleton, unknown chunk between SKS1 and SKPD, second SKL1, trailing", &skel,
       Stream()
           .chunk("SKL1", skl1_fixture())
           .chunk("SKS1", sks1_fixture())
           .chunk("ABCD", zeros(3))
           .chunk("SKPD", zeros(16))
           .chunk("SKL1", zeros(2))
           .chunk("SKB1", skb1_fixture().image)
           .raw(three)},
      {"skeleton file fixture", &skel, skel_file({.parent = 7, .afid = {{1, 0, 5}}, .bfid = {9}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto o = (*c.reader)(c.bytes);
    ASSERT_TRUE(o.read) << o.read.error().message;
    // Compares with the input, not with a second write, so a loss that repeats on every pass is
    // caught too.
    EXPECT_EQ(o.written, c.bytes);
  }
}

// Which era fills which member: a chunk outside the era's set is preserved.
TEST(ChunkedEntities, EraChunkSets) {
  // MD21 and five chunks that the eras treat differently. A chunk goes either to its member or to
  // the preserved list, so in each row below the preserved count and the number of true flags add
  // up to 5.
  const Buffer file = Stream()
                          .chunk("MD21", {})
                          .chunk("TXID", u32s({5}))
                          .chunk("WFV3", zeros(4))
                          .chunk("AFRA", zeros(2))
                          .chunk("PCOL", zeros(1))
                          .chunk("PFDC", zeros(3));
  struct Row {
    std::size_t preserved;
    bool txid, wfv3, afra, pcol, pfdc;
  };
  // The era is a template parameter that no argument can deduce, which is why the calls below name
  // operator() explicitly.
  auto check = [&]<ClientVersion V>(Row row) {
    SCOPED_TRACE(testing::Message() << V.major);
    Chunked<V> c;
    ASSERT_TRUE(c.read(file));
    EXPECT_EQ(c.unknown.size(), row.preserved);
    EXPECT_EQ(!c.texture_fdids.empty(), row.txid);
    EXPECT_EQ(!c.waterfall_v3.empty(), row.wfv3);
    EXPECT_EQ(!c.afra.empty(), row.afra);
    EXPECT_EQ(!c.housing_collision.empty(), row.pcol);
    EXPECT_EQ(!c.inline_phys.empty(), row.pfdc);
    // The written file is the same in each era: whether a chunk was parsed or preserved must not
    // show in the bytes.
    EXPECT_EQ(*c.write(), file);
  };
  // Rows list txid, wfv3, afra, pcol and pfdc after the count. Bfa takes in TXID and PFDC, so 5
  // falls to 3; each later era here takes in one more chunk, down to 0.
  check.operator()<v::legion>({5, false, false, false, false, false});
  check.operator()<v::bfa>({3, true, false, false, false, true});
  check.operator()<v::shadowlands>({2, true, true, false, false, true});
  check.operator()<v::dragonflight>({1, true, true, true, false, true});
  check.operator()<v::the_war_within>({0, true, true, true, true, true});

  // Filling a member the era lacks changes nothing that is written.
  Chunked<v::legion> legion;
  // The members exist in each era's struct, so this compiles, but the write goes by the era's
  // chunk set and emits only the empty MD21.
  legion.texture_fdids = {1, 2};
  legion.waterfall_v3.bytes = zeros(4);
  EXPECT_EQ(*legion.write(), Stream().chunk("MD21", {}).data());
}

TEST(ChunkedEntities, GoldensAndJournalPlaces) {
  // Defaults.
  EXPECT_EQ(*Chunked<v::legion>{}.write(), (test::Bytes().text("MD21").u32(0).data));
  EXPECT_EQ(*BoneFile{}.write(), u32s({1}));
  // The payload is four 4-byte values and one zero byte, 17 in all; with the 8-byte header that
  // makes the 25 checked below. The values 1 and 16 are the count and offset of the array holding
  // that zero byte.
  const Buffer default_skel = test::Bytes().text("SKL1").u32(17).u32(0x100).u32(1).u32(16).u32(0).u8(0).data;
  ASSERT_EQ(default_skel.size(), 25u);
  EXPECT_EQ(*Skeleton{}.write(), default_skel);
  Skeleton reread;
  ASSERT_TRUE(reread.read(default_skel));
  EXPECT_EQ(reread.journal, (std::vector<formats::JournalEntry>{{formats::fourcc_forward("SKL1"), 3, 0}}));
  // The journal takes part in equality. With it copied over, a default skeleton must equal the one
  // read back, which shows that the remaining members were read as their defaults.
  Skeleton fresh;
  fresh.journal = reread.journal;
  EXPECT_TRUE(reread == fresh);

  // Emptied members are still written at their journal places; filled
  // members the file lacked are appended before the trailing bytes.
  const Buffer three = {std::byte{7}, std::byte{8}, std::byte{9}};
  // All three members emptied below come from chunks in this file, and both members filled come
  // from chunks it lacks. MD21 stands behind the others to show that its place comes from the file
  // too.
  Chunked<v::bfa> c;
  ASSERT_TRUE(c.read(Stream()
                         .chunk("SFID", u32s({1}))
                         .chunk("EXP2", exp2_fixture())
                         .chunk("PABC", pabc_fixture())
                         .chunk("MD21", zeros(4))
                         .raw(three)));
  c.skin_fdids.clear();
  c.extended_particles2.content.clear();
  c.parent_sequence_blacklist.replacement_parent_sequence_lookups.clear();
  c.bone_fdids = {5, 6};
  c.particle_geoset_data.geosets = {1};
  // Emptied does not mean the same size for each chunk: SFID is a bare list and shrinks to 0
  // bytes, while EXP2 and PABC keep an array slot of 8 zero bytes, count and offset. The new BFID
  // and PGD1 follow MD21, the last chunk of the file. In PGD1 the slot says count 1 at offset 16,
  // so 8 zero bytes fill the gap before the value.
  EXPECT_EQ(*c.write(), Stream()
                            .chunk("SFID", {})
                            .chunk("EXP2", zeros(8))
                            .chunk("PABC", zeros(8))
                            .chunk("MD21", zeros(4))
                            .chunk("BFID", u32s({5, 6}))
                            .chunk("PGD1", test::Bytes().u32(1).u32(16).zeros(8).u16(1).data)
                            .raw(three)
                            .data());

  // A PABC of three values: count 3, offset 16, 8 zero bytes, the values.
  Chunked<v::legion> pabc;
  pabc.parent_sequence_blacklist.replacement_parent_sequence_lookups = {3, 4, 5};
  // The default MD21 is written in front although it is empty, since a model file without it
  // cannot be read back.
  EXPECT_EQ(*pabc.write(), Stream()
                               .chunk("MD21", {})
                               .chunk("PABC", test::Bytes().u32(3).u32(16).zeros(8).u16(3).u16(4).u16(5).data)
                               .data());

  // Bone files: prelude, then BIDA, then BOMT.
  BoneFile b;
  b.bone_ids = {1};
  // The matrix list is still empty and the file has no chunk for it, so no BOMT is written, not
  // even one of size 0.
  EXPECT_EQ(*b.write(), Stream().raw(u32s({1})).chunk("BIDA", pod_bytes<u16>({1})).data());
  b.bone_offset_matrices.resize(1);
  // A resized element is 64 zero bytes; it is not filled in as an identity matrix.
  EXPECT_EQ(*b.write(), Stream().raw(u32s({1})).chunk("BIDA", pod_bytes<u16>({1})).chunk("BOMT", zeros(64)).data());

  // A skeleton writes SKS1 only for a non-empty list: padding does not count.
  Skeleton s;
  s.sequence_block.padding[0] = 1;
  // Nothing is appended although the padding byte is set, so that byte is dropped from the output
  // at this point.
  EXPECT_EQ(*s.write(), default_skel);
  s.sequence_block.sequence_lookups = {2};
  // Once a lookup exists, the padding set earlier is written as well: it is the single byte 1
  // after the slot. The offset 32 adds up as 16 zero bytes, 8 for the slot with count 1, 1 for
  // that padding byte and 7 zero bytes, and the value 2 follows.
  EXPECT_EQ(*s.write(), Stream()
                            .raw(default_skel)
                            .chunk("SKS1", test::Bytes().zeros(16).u32(1).u32(32).u8(1).zeros(7).u16(2).data)
                            .data());
}

// A read replaces the entity only when it succeeds.
TEST(ChunkedEntities, ReadReplacesOnlyOnSuccess) {
  Chunked<v::legion> c;
  ASSERT_TRUE(c.read(Stream().chunk("MD21", zeros(2)).chunk("SFID", u32s({4}))));
  const auto before = c;
  // Fails because MD21 is absent, though SFID itself is well formed. Were members filled directly
  // during the walk, skin_fdids would now hold 5.
  EXPECT_FALSE(c.read(Stream().chunk("SFID", u32s({5}))));
  EXPECT_TRUE(c == before);
  ASSERT_TRUE(c.read(Stream().chunk("MD21", {})));
  // A successful read starts from nothing: the SFID list and journal entry of the first read must
  // not survive, or the next write would bring back a chunk this file lacks.
  EXPECT_TRUE(c.skin_fdids.empty());
  EXPECT_EQ(c.journal.size(), 1u);
}

// Damaged streams give an Error or an entity whose write reads back equal.
TEST(ChunkedEntities, DamagedStreams) {
  // The entity argument only carries the type; its value is not used. Every check builds its own
  // objects.
  auto sweep = [](auto entity, const Buffer& file) {
    using T = decltype(entity);
    // The second argument only labels failures with the cut length or the damaged offset.
    auto check = [](std::span<const std::byte> bytes, std::size_t at) {
      T t;
      // Refusing damaged input is a valid outcome, so the check ends here. What is accepted has to
      // satisfy the rest.
      if (!t.read(bytes)) return;
      auto w = t.write();
      // A fatal assertion in a lambda returns from that lambda alone, so the sweep goes on with
      // the next damage.
      ASSERT_TRUE(w) << at;
      T again;
      ASSERT_TRUE(again.read(*w)) << at;
      // Compares the second write with the first, not with the damaged input: accepted damage may
      // be normalised once, but after that the bytes must stay fixed.
      EXPECT_EQ(*again.write(), *w) << at;
    };
    // Covers every cut, from the empty buffer up to and including the undamaged file.
    for (std::size_t n = 0; n <= file.size(); ++n) check(slice(file, n), n);
    // Values that stress size, count and offset arithmetic. For example, 0xFFFFFFF8 plus an 8-byte
    // header wraps to 0 in 32 bits, which would slip past a bounds check done in that width; 0 and
    // 3 give empty and odd sizes.
    const u32 hostile[] = {0xFFFFFFFF, 0x7FFFFFFF, 0x1000, 0xFFFFFFF8, 3, 0};
    // A step of 2 also hits 4-byte fields that start on an even offset not divisible by 4, and
    // overwrites halves of neighbouring fields together. The bound keeps the 4-byte copy inside
    // the buffer.
    for (std::size_t at = 0; at + 4 <= file.size(); at += 2)
      for (u32 value : hostile) {
        // Copies the original each time, so one overwrite is tested at a time and damage does not
        // add up.
        Buffer damaged = file;
        std::memcpy(damaged.data() + at, &value, 4);
        check(damaged, at);
      }
  };
  // MD21 stands in the middle, so cuts and bad sizes fall both before and after the required
  // chunk. A cut ahead of it must be refused, while one behind it can leave a readable file.
  sweep(Chunked<v::the_war_within>{}, Stream()
                                          .chunk("SFID", u32s({1}))
                                          .chunk("PABC", pabc_fixture())
                                          .chunk("EXP2", exp2_fixture())
                                          .chunk("MD21", zeros(12))
                                          .chunk("PSBC", psbc_fixture())
                                          .chunk("PGD1", pgd1_fixture()));
  sweep(BoneFile{}, bone_file_bytes(1, {1, 2}, 2));
  sweep(Skeleton{}, skel_file({.parent = 3, .afid = {{1, 0, 2}}, .bfid = {4}}));
}
