// The building blocks of the CASC reader against published vectors and
// independently built bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "casc/storage_builder.h"
#include "fs/casc/blte.h"
#include "fs/casc/config.h"
#include "fs/casc/crypto.h"
#include "fs/casc/encoding.h"
#include "fs/casc/local_index.h"
#include "fs/casc/name_hash.h"
#include "fs/casc/root_manifest.h"

using namespace ostrel;
using namespace ostrel::fs::casc;
namespace fx = casc_fixture;

namespace {

// Turns pairs of hex digits into bytes, high digit first. A last unpaired digit is dropped.
std::vector<u8> unhex(std::string_view h) {
  std::vector<u8> out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2)
    out.push_back(static_cast<u8>(hex_digit(h[i]) * 16 + hex_digit(h[i + 1])));
  return out;
}

// The parse result is dereferenced without a check, so only pass text that parse_key16 accepts,
// such as the 32 hex digits used here.
Key16 key_of(std::string_view h) { return *parse_key16(h); }

}  // namespace

TEST(CascCiphers, Salsa20SixteenByteKeyMatchesPublishedVector) {
  // eSTREAM Salsa20/20, 128-bit key, set 1 vector 0: the first 64 bytes.
  std::vector<u8> data(64, 0);
  const u8 nonce[8] = {};
  // The input is all zeros, so after the XOR the buffer holds the bare keystream, which is what
  // the vector lists.
  salsa20_xor(data, key_of("80000000000000000000000000000000"), std::span<const u8, 8>(nonce, 8));
  EXPECT_EQ(data, unhex("4dfa5e481da23ea09a31022050859936da52fcee218005164f267cb65f5cfd7f2b4f97e0ff16924a52df269515110a07f9"
                        "e460bc65ef95da58f740b7d1dbb0aa"));
  fx::Bytes ref(64, 0);
  // Only the first byte is set and the rest are zero, the same key as the hex string above.
  // Checking the fixture's cipher against the vector lets the next test use it as the reference.
  fx::Key k{0x80};
  fx::salsa20_16(ref, k, {});
  EXPECT_EQ(data, std::vector<u8>(ref.begin(), ref.end()));
}

TEST(CascCiphers, Salsa20KeystreamContinuesAcrossBlocks) {
  // 200 bytes are three full 64-byte blocks and 8 bytes of a fourth. The block counter therefore
  // has to advance, and the last block is used only in part.
  std::vector<u8> long_data(200, 0x5A);
  fx::Bytes ref(long_data.begin(), long_data.end());
  fx::Key k{};
  for (int i = 0; i < 16; ++i) k[i] = static_cast<u8>(i * 7);
  Key16 key;
  std::memcpy(key.data(), k.data(), 16);
  // Eight different nonce bytes, so that a swapped word or byte order changes the keystream.
  const u8 nonce[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  salsa20_xor(long_data, key, std::span<const u8, 8>(nonce, 8));
  fx::salsa20_16(ref, k, {1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_EQ(long_data, std::vector<u8>(ref.begin(), ref.end()));
}

TEST(CascCiphers, Arc4MatchesPublishedVectors) {
  struct Case {
    const char* key;
    const char* plain;
    const char* cipher;
  } cases[] = {
      {"Key", "Plaintext", "bbf316e8d940af0ad3"},
      {"Wiki", "pedia", "1021bf0420"},
      {"Secret", "Attack at dawn", "4543cb48deea40ac797757fb1333"},
  };
  for (const auto& c : cases) {
    std::vector<u8> data(c.plain, c.plain + std::strlen(c.plain));
    // The length comes from strlen, so the terminating zero is not part of the key. The keys are
    // shorter than the 256-step key setup and have to repeat.
    arc4_xor(data, std::span<const u8>(reinterpret_cast<const u8*>(c.key), std::strlen(c.key)));
    EXPECT_EQ(data, unhex(c.cipher)) << c.key;
  }
}

TEST(CascNameHash, HashLittle2MatchesLookup3Vectors) {
  struct Case {
    std::string text;
    // Seeds going in and hashes coming out. For empty text no mixing happens, so the results are
    // plain sums: with b_in = 0xdeadbeef, c is 0xdeadbeef + 0xdeadbeef = 0xbd5b7dde after the
    // carry is lost, and b stays 0xdeadbeef.
    u32 c_in, b_in, c_out, b_out;
  } cases[] = {
      {"", 0, 0, 0xdeadbeef, 0xdeadbeef},
      {"", 0, 0xdeadbeef, 0xbd5b7dde, 0xdeadbeef},
      {"", 0xdeadbeef, 0xdeadbeef, 0x9c093ccd, 0xbd5b7dde},
      {"Four score and seven years ago", 0, 0, 0x17770551, 0xce7226e6},
      {"Four score and seven years ago", 0, 1, 0xe3607cae, 0xbd371de4},
      {"Four score and seven years ago", 1, 0, 0xcd628161, 0x6cbea4b3},
  };
  for (const auto& c : cases) {
    // The hash overwrites its seeds with the results, so each implementation gets its own copies.
    u32 pc = c.c_in, pb = c.b_in;
    hashlittle2(c.text.data(), c.text.size(), &pc, &pb);
    EXPECT_EQ(pc, c.c_out) << c.text;
    EXPECT_EQ(pb, c.b_out) << c.text;
    u32 fc = c.c_in, fb = c.b_in;
    // The fixture's hash must meet the same vectors, because the next test takes it as the
    // reference for lengths that have no vector.
    fx::jenkins_hashlittle2(c.text, fc, fb);
    EXPECT_EQ(fc, c.c_out) << "fixture " << c.text;
    EXPECT_EQ(fb, c.b_out) << "fixture " << c.text;
  }
}

TEST(CascNameHash, FoldsCaseAndSeparatorsForEveryLength) {
  // 36 characters, three times the 12-byte block. The prefixes of length 0 to 36 meet every tail
  // length from 1 to 12 after zero, one and two mixed blocks, as well as the empty path.
  std::string path = "world/maps/azeroth/azeroth_32_48.adt";
  EXPECT_EQ(name_hash(path), name_hash("WORLD\\MAPS\\AZEROTH\\AZEROTH_32_48.ADT"));
  // Every tail length of the block loop, against the fixture's own hash.
  for (std::size_t n = 0; n <= path.size(); ++n)
    EXPECT_EQ(name_hash(path.substr(0, n)), fx::root_name_hash(path.substr(0, n))) << n;
}

TEST(CascKeyList, GrammarAcceptsWholeListsOrNothing) {
  const std::string good_key = "BDC51862ABED79B2DE48C8E7E66C6200";
  struct Case {
    // A std::string and not a char pointer, since one case carries a zero byte in the middle that
    // would end a C string early.
    std::string text;
    bool accepted;
    // Keys in the store afterwards. A rejected text must leave 0 even when its first line was
    // good, so nothing may be added before the whole list has been read.
    std::size_t keys;
  } cases[] = {
      {"FA505078126ACB3E " + good_key + "\n", true, 1},
      {"fa505078126acb3e\t" + good_key + "\r\n\n# comment\n  \nFF00000000000001 " + good_key, true, 2},
      {"FA505078126ACB3E " + good_key + " # trailing note\n", true, 1},
      {"", true, 0},
      {"FA505078126ACB3E " + good_key + "\nnot a key line\n", false, 0},
      {"FA505078126ACB3 " + good_key, false, 0},                     // 15 digits
      {"FA505078126ACB3E " + good_key.substr(0, 30), false, 0},      // 30 digits
      {"FA505078126ACB3G " + good_key, false, 0},                     // not hex
      {"FA505078126ACB3E " + good_key + " extra", false, 0},
      {"FA505078126ACB3E", false, 0},
      {std::string("FA505078126ACB3E ") + good_key + "\n" + std::string(1, '\0') + "FF00000000000001 " + good_key,
       false, 0},
  };
  for (const auto& c : cases) {
    // A new store for each case, so that size() counts the keys of this text alone.
    KeyStore store;
    auto r = store.import(c.text);
    EXPECT_EQ(r.has_value(), c.accepted) << c.text;
    if (!r) {
      EXPECT_EQ(r.error(), native::invalid_parameter);
    }
    EXPECT_EQ(store.size(), c.keys) << c.text;
  }
  KeyStore store;
  ASSERT_TRUE(store.import("FA505078126ACB3E " + good_key));
  // The sixteen name digits are read as one number, most significant digit first, while the key's
  // digits stay in byte order.
  ASSERT_NE(store.find(0xFA505078126ACB3Eull), nullptr);
  EXPECT_EQ(*store.find(0xFA505078126ACB3Eull), key_of(good_key));
}

TEST(CascBuildInfo, SelectsTheActiveRowOfTheProduct) {
  // Each column is written as name, type and width. Columns are found by name, as the case with
  // only two columns in another order shows.
  const std::string header = "Branch!STRING:0|Active!DEC:1|Build Key!HEX:16|Product!STRING:0\n";
  struct Case {
    std::string text;
    std::string product;
    // No value means the call must fail with `error`. When a key is given, `error` is not looked
    // at.
    std::optional<std::string> key;
    u32 error;
  } cases[] = {
      {header + "us|0|aaaa1111|wow\neu|1|bbbb2222|wow\n", "wow", "bbbb2222", 0},
      {header + "us|1|aaaa1111|wowt\neu|0|bbbb2222|wow\n", "wow", "bbbb2222", 0},
      {header + "us|1|aaaa1111|wowt\n", "wow", std::nullopt, native::not_found},
      {"Active!DEC:1|Build Key!HEX:16\r\n1|cccc3333\r\n", "wow", "cccc3333", 0},
      {header + "us|1|aaaa1111\n", "wow", std::nullopt, native::bad_format},  // short row
      {header + "us|1|../../etc|wow\n", "wow", std::nullopt, native::bad_format},
      {"Active!DEC:1|Product!STRING:0\n1|wow\n", "wow", std::nullopt, native::bad_format},
      {"", "wow", std::nullopt, native::bad_format},
  };
  // The product is matched before the active flag: an inactive wow row is chosen over an active
  // wowt row, and the flag decides only between rows of the same product. Without a Product column
  // the active row is enough. A table that reads well but lacks the product gives not_found, while
  // a missing key column, a short row or a key that is not hex gives bad_format.
  for (const auto& c : cases) {
    auto r = select_build_key(c.text, c.product);
    if (c.key) {
      ASSERT_TRUE(r) << c.text;
      EXPECT_EQ(*r, *c.key);
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error(), c.error) << c.text;
    }
  }
}

TEST(CascBuildConfig, ReadsRootAndEncodingKeys) {
  // Three different keys, so that taking the wrong one of the two values on the encoding line
  // shows up.
  const std::string a(32, 'a'), b(32, 'b'), c(32, 'c');
  auto cfg = parse_build_config("# Build Configuration\r\n\r\nroot = " + a + "\r\nencoding = " + b + " " + c +
                                "\r\nencoding-size = 1234 99\r\nbuild-name = WOW-1patch\r\n");
  ASSERT_TRUE(cfg);
  EXPECT_EQ(cfg->root_ckey, key_of(a));
  // The encoding line holds the content key and then the encoding key. The second is the one that
  // finds the stream in the archives.
  EXPECT_EQ(cfg->encoding_ekey, key_of(c));
  // The first of the two numbers, the size of the decoded table; the second is the size of the
  // encoded stream.
  EXPECT_EQ(cfg->encoding_size, 1234u);

  // In turn: no encoding line, no root line, a root that is not a key, and an encoding line
  // without its second key.
  for (std::string bad : {"root = " + a + "\n", "encoding = " + b + " " + c + "\n",
                          "root = xyz\nencoding = " + b + " " + c + "\n", "root = " + a + "\nencoding = " + b + "\n"}) {
    auto r = parse_build_config(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), native::bad_format);
  }
}

TEST(CascBlte, DecodesEveryBlockMode) {
  fx::Key key{};
  for (int i = 0; i < 16; ++i) key[i] = static_cast<u8>(0xA0 + i);
  auto text = [](std::string_view s) { return fx::bytes_of(s); };
  // Salsa20 around a zlib block, with a four-byte iv that is widened with zeros to the eight-byte
  // nonce. It is used below as block 1, so the index changes the first nonce byte from 9 to 9 ^ 1
  // = 8; a decoder that leaves the index out fails only on blocks after the first.
  fx::Chunk salsa{'S', text("secret salsa bytes"), 'Z', 0x1122334455667788ull, key, {9, 8, 7, 6}, {}};
  fx::Chunk arc4{'A', text("secret arc4 bytes"), 'N', 0x1122334455667788ull, key, {1, 2, 3, 4, 5, 6, 7, 8}, {}};
  // A block whose payload is a complete BLTE stream with two blocks of its own.
  fx::Chunk nested{'F', {}, 'N', 0, {}, {}, {fx::raw(text("in")), fx::zlib(text("ner"))}};
  struct Case {
    const char* what;
    std::vector<fx::Chunk> chunks;
    // True writes a table with sizes and checksums. False writes one block behind an empty header
    // and uses only the first chunk.
    bool framed;
  } cases[] = {
      {"single raw", {fx::raw(text("hello"))}, false},
      {"single zlib", {fx::zlib(fx::Bytes(5000, 'x'))}, false},
      {"framed mixed", {fx::raw(text("ab")), fx::zlib(text("cdef")), fx::raw({})}, true},
      {"nested frame", {fx::raw(text("<")), nested, fx::raw(text(">"))}, true},
      {"salsa20 in second block", {fx::raw(text("plain ")), salsa}, true},
      {"arc4 single", {arc4}, false},
      // Nothing to inflate into: an empty file, or an empty manifest.
      {"single zlib of nothing", {fx::zlib({})}, false},
      {"framed zlib of nothing", {fx::zlib({})}, true},
  };
  KeyStore keys;
  Key16 k;
  std::memcpy(k.data(), key.data(), 16);
  keys.add(0x1122334455667788ull, k);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fx::Bytes stream = fx::blte(c.chunks, c.framed);
    fx::Bytes expected;
    for (const auto& ch : c.chunks) {
      // content() is the way to a chunk's plain bytes from outside the fixture, and it also joins
      // the parts of nested frames.
      fx::FileSpec f;
      f.chunks = {ch};
      auto p = f.content();
      expected.insert(expected.end(), p.begin(), p.end());
    }
    // Exactly the decoded size, which is zero for the two cases with nothing in them.
    std::vector<u8> out(expected.size());
    auto n = decode_blte(stream, out, keys);
    ASSERT_TRUE(n) << n.error();
    EXPECT_EQ(*n, expected.size());
    EXPECT_EQ(out, std::vector<u8>(expected.begin(), expected.end()));
    // An unframed stream has no table, so it carries no decoded size to compare.
    if (c.framed) {
      EXPECT_EQ(blte_declared_size(stream), expected.size());
    }

    // Without the key, the encrypted cases report 1005.
    KeyStore none;
    auto locked = decode_blte(stream, out, none);
    // Encrypted cases are recognised by their label, so a new one needs "salsa" or "arc4" in its
    // text.
    bool encrypted = std::string_view(c.what).find("salsa") != std::string_view::npos ||
                     std::string_view(c.what).find("arc4") != std::string_view::npos;
    if (encrypted) {
      ASSERT_FALSE(locked);
      EXPECT_EQ(locked.error(), native::encrypted);
    } else {
      // A missing key must not matter to streams that do not use one.
      EXPECT_TRUE(locked);
    }
  }
}

TEST(CascBlte, HostileStreamsFailWithoutWritingPastTheBuffer) {
  // Decodes to 6 + 4 = 10 bytes. The header and table take 12 + 2 * 24 = 60 bytes, the raw block
  // is at 60 to 66 (mode byte and six letters), and the zlib block starts at 67. The offsets in
  // the cases below are built from these numbers.
  fx::Bytes good = fx::blte({fx::raw(fx::bytes_of("abcdef")), fx::zlib(fx::bytes_of("ghij"))});
  // The checksums in the table stay as they were, so a change inside a block is reported as
  // checksum_mismatch before its content matters.
  auto patched = [&](std::size_t at, u8 v) {
    fx::Bytes b = good;
    b[at] = v;
    return b;
  };
  // Damage behind an intact checksum, to reach the block decoders.
  auto restamped = [&](std::size_t at, u8 v) {
    // Use this only for offsets inside the blocks, because the restamping reads the block count
    // and sizes from the table.
    fx::Bytes b = patched(at, v);
    fx::restamp_block_checksums(b);
    return b;
  };
  auto truncated = [&](std::size_t n) { return fx::Bytes(good.begin(), good.begin() + static_cast<long>(n)); };
  fx::Bytes deep = fx::blte({fx::raw(fx::bytes_of("x"))});
  for (int i = 0; i < 6; ++i) {
    // An unframed stream with a single 'F' block that holds the previous stream. Six rounds give
    // six levels around a one-byte block, valid in all but their depth.
    fx::Bytes wrapped = {'B', 'L', 'T', 'E', 0, 0, 0, 0, 'F'};
    wrapped.insert(wrapped.end(), deep.begin(), deep.end());
    deep = wrapped;
  }
  struct Case {
    const char* what;
    fx::Bytes stream;
    // 10 fits the good stream exactly, so 9 is one byte short.
    std::size_t out_size;
    u32 error;
  } cases[] = {
      {"bad magic", patched(0, 'X'), 10, native::corrupt},
      {"header size not matching the count", patched(7, 0x30), 10, native::corrupt},
      {"frame count too large", patched(11, 0x7F), 10, native::corrupt},
      {"truncated frame table", truncated(20), 10, native::corrupt},
      {"truncated block", truncated(good.size() - 3), 10, native::corrupt},
      {"decoded size larger than output", good, 9, native::corrupt},
      {"unknown block mode", restamped(12 + 48, 'Q'), 10, native::not_supported},
      {"zlib garbage", restamped(12 + 48 + 7 + 3, 0xFF), 10, native::corrupt},
      {"damaged raw block", patched(12 + 48 + 2, 'X'), 10, native::checksum_mismatch},
      {"damaged zlib block", patched(12 + 48 + 7 + 3, 0xFF), 10, native::checksum_mismatch},
      {"nesting too deep", deep, 1, native::corrupt},
      {"empty", fx::Bytes{}, 0, native::corrupt},
  };
  // Offset 67 + 3 is the first byte after the mode byte and the two-byte zlib header. 0xFF there
  // selects a reserved deflate block type, so inflating fails as soon as the checksum lets it
  // through.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A guard byte after the output catches writes past its end.
    std::vector<u8> out(c.out_size + 1, 0xCC);
    auto r = decode_blte(c.stream, std::span<u8>(out.data(), c.out_size), KeyStore{});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(out.back(), 0xCC);
  }
}

// Flips one byte of the block that holds `marker` (its first occurrence).
fx::Bytes damaged_at(fx::Bytes stream, std::string_view marker) {
  // Searches the encoded bytes, so the marker has to be in a raw block; compressed or encrypted
  // text would not be found.
  auto at = std::search(stream.begin(), stream.end(), marker.begin(), marker.end());
  EXPECT_NE(at, stream.end()) << marker;
  *at ^= 0x20;
  return stream;
}

TEST(CascBlte, ChecksumsNameTheBlockThatFails) {
  auto text = [](std::string_view t) { return fx::bytes_of(t); };
  fx::Chunk nested;
  nested.mode = 'F';
  nested.nested = {fx::raw(text("inner-a")), fx::raw(text("inner-b"))};
  const std::vector<fx::Chunk> three = {fx::raw(text("first")), fx::raw(text("second")), fx::raw(text("third"))};
  const std::vector<fx::Chunk> with_nested = {fx::raw(text("outer")), nested};
  fx::FileSpec single;
  single.chunks = {fx::raw(text("alone"))};
  single.framed = false;
  // The hash of the whole unframed stream. Such a stream has no table of checksums, so this key is
  // the only thing its bytes can be checked against.
  const Key16 single_key = single.encoding_key();
  struct Case {
    const char* what;
    fx::Bytes stream;
    const Key16* ekey;
    // Counted from 0 in the outermost stream: "third" is block 2, and the nested frame is block 1,
    // after "outer".
    u64 block;
  } cases[] = {
      {"second of three", damaged_at(fx::blte(three), "second"), nullptr, 1},
      {"last of three", damaged_at(fx::blte(three), "third"), nullptr, 2},
      {"inside a nested frame", damaged_at(fx::blte(with_nested), "inner-b"), nullptr, 1},
      {"one block against its encoding key", damaged_at(fx::blte(single.chunks, false), "alone"), &single_key, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<u8> out(64);
    // No case has a block 99, so a match below proves that the decoder set the number.
    u64 block = 99;
    auto r = decode_blte(c.stream, out, KeyStore{}, c.ekey, &block);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), native::checksum_mismatch);
    EXPECT_EQ(block, c.block);
  }
  // Intact, the one block matches its key.
  std::vector<u8> out(5);
  EXPECT_EQ(decode_blte(fx::blte(single.chunks, false), out, KeyStore{}, &single_key), 5u);
}

TEST(CascIndex, RejectsMalformedBucketFiles) {
  auto header = [](u16 version, u8 key_bytes, u32 entries_size, std::size_t body) {
    // 0x28 is the length of the header that Writer::write_indices lays out. The body is all zeros,
    // and its real length is separate from the declared one so that the two can disagree.
    std::vector<u8> b(0x28 + body, 0);
    b[0] = 0x10;
    b[8] = static_cast<u8>(version);
    // Widths of the size, offset and key fields, then the offset bits. 4 + 5 + 9 makes an 18-byte
    // entry: 36 declared bytes over an 18-byte body run past the end, and 17 do not make a whole
    // entry.
    b[12] = 4, b[13] = 5, b[14] = key_bytes, b[15] = 30;
    std::memcpy(b.data() + 0x20, &entries_size, 4);
    return b;
  };
  struct Case {
    const char* what;
    std::vector<u8> image;
    bool ok;
  } cases[] = {
      {"empty bucket", header(7, 9, 0, 0), true},
      {"one entry", header(7, 9, 18, 18), true},
      {"wrong version", header(6, 9, 0, 0), false},
      {"wrong key size", header(7, 16, 0, 0), false},
      {"entries beyond the file", header(7, 9, 36, 18), false},
      {"partial entry", header(7, 9, 17, 18), false},
      {"truncated header", std::vector<u8>(10, 0), false},
  };
  for (const auto& c : cases) {
    LocalIndex index;
    EXPECT_EQ(index.add_file(c.image).has_value(), c.ok) << c.what;
  }
}

TEST(CascEncoding, RejectsCountsBeyondTheTable) {
  // The 22-byte header and a two-byte spec block, with nothing behind them. The one declared page
  // would need 32 bytes of page index and 4096 bytes of page, so the count has to be checked
  // against the real size before it is used.
  std::vector<u8> t(22 + 2, 0);
  t[0] = 'E', t[1] = 'N', t[2] = 1, t[3] = 16, t[4] = 16, t[6] = 4, t[8] = 4;
  t[12] = 1;   // one page, but no room for it
  t[21] = 2;   // spec block
  auto r = EncodingTable::parse(t);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), native::bad_format);
}

TEST(CascRoot, RejectsBlocksThatOverrunTheManifest) {
  struct Case {
    const char* what;
    std::vector<u8> bytes;
  } cases[] = {
      {"legacy count too large", {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0}},
      {"legacy partial header", {1, 0, 0}},
      {"manifest header cut", {'T', 'S', 'F', 'M', 1, 0}},
      {"names without room", {'T', 'S', 'F', 'M', 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0,
                              0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  // The first case declares 65535 files in a manifest of 12 bytes. The last one has one file and
  // no flag that says hashes are left out, and it ends before the eight hash bytes are complete.
  for (const auto& c : cases) {
    auto r = RootManifest::parse(c.bytes);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), native::bad_format) << c.what;
  }
}
