/*
 * Builds small CASC storages and BLTE streams with hash and cipher code of its own, so that the
 * reader is tested against bytes it did not make. build_storage turns each file's chunks into a
 * stream, lets Writer append it to one archive, and collects the MD5 keys for the encoding table
 * and root manifest. The order is fixed, because each layer names earlier ones by hash: files,
 * root, encoding table, build config, then .build.info. The edit hooks run before hashing, so a
 * deliberately altered image still has matching keys.
 */
#include "casc/storage_builder.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <map>
#include <stdexcept>
#include <algorithm>
#include <cstdlib>
#include <cctype>
#include <unistd.h>

namespace casc_fixture {

namespace fs = std::filesystem;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Lower case, high digit first. Config file names and the directories above them are cut from this
// text.
std::string hex(const Bytes& b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (auto v : b) {
    s += d[v >> 4];
    s += d[v & 15];
  }
  return s;
}
std::string hex(const Key& k) { return hex(Bytes(k.begin(), k.end())); }

namespace {

Key md5(const Bytes& data) {
  Key out{};
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), out.data(), &n, EVP_md5(), nullptr);
  return out;
}

// Writes the low n bytes of v, lowest first, and drops the rest: 0x1234 with n = 4 gives 34 12 00
// 00. put_be writes the same bytes in the opposite order.
void put_le(Bytes& out, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put_be(Bytes& out, std::uint64_t v, int n) {
  for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put(Bytes& out, const Bytes& b) { out.insert(out.end(), b.begin(), b.end()); }
void put(Bytes& out, const Key& k) { out.insert(out.end(), k.begin(), k.end()); }
void put(Bytes& out, std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }

void write_file(const fs::path& p, const Bytes& b) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  if (!out) throw std::runtime_error("cannot write fixture " + p.string());
}

// c must be from 1 to 31; with 0 the right shift would be by 32 bits, which is undefined.
std::uint32_t rotl(std::uint32_t v, int c) { return (v << c) | (v >> (32 - c)); }

// The bytes a decoder should return. A nested frame's own `plain` is ignored and its parts are
// joined, to any depth; for encrypted chunks this is the text before the inner encoding.
Bytes plain_of(const Chunk& c) {
  if (c.mode != 'F') return c.plain;
  Bytes out;
  for (const auto& n : c.nested) put(out, plain_of(n));
  return out;
}

}  // namespace

// XORs the keystream into data in place, so the same call encrypts and decrypts. The block counter
// starts at 0 on each call, so a message must be passed whole.
void salsa20_16(Bytes& data, const Key& key, const std::array<std::uint8_t, 8>& nonce) {
  auto word = [](const std::uint8_t* p) {
    // Builds the word from single bytes, which gives the same result whatever the byte order of
    // the host.
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
  };
  const char* tau = "expand 16-byte k";
  for (std::size_t pos = 0, block = 0; pos < data.size(); pos += 64, ++block) {
    std::uint32_t in[16];
    in[0] = word(reinterpret_cast<const std::uint8_t*>(tau));
    in[5] = word(reinterpret_cast<const std::uint8_t*>(tau + 4));
    in[10] = word(reinterpret_cast<const std::uint8_t*>(tau + 8));
    in[15] = word(reinterpret_cast<const std::uint8_t*>(tau + 12));
    // A 16-byte key fills both key halves of the state, words 1 to 4 and 11 to 14.
    for (int i = 0; i < 4; ++i) in[1 + i] = in[11 + i] = word(key.data() + 4 * i);
    in[6] = word(nonce.data());
    in[7] = word(nonce.data() + 4);
    in[8] = static_cast<std::uint32_t>(block);
    in[9] = static_cast<std::uint32_t>(std::uint64_t(block) >> 32);
    std::uint32_t x[16];
    std::memcpy(x, in, sizeof x);
    auto qr = [&](int a, int b, int c, int d) {
      x[b] ^= rotl(x[a] + x[d], 7);
      x[c] ^= rotl(x[b] + x[a], 9);
      x[d] ^= rotl(x[c] + x[b], 13);
      x[a] ^= rotl(x[d] + x[c], 18);
    };
    // Ten double rounds, columns and then rows, make the twenty rounds of Salsa20/20.
    for (int r = 0; r < 10; ++r) {
      qr(0, 4, 8, 12), qr(5, 9, 13, 1), qr(10, 14, 2, 6), qr(15, 3, 7, 11);
      qr(0, 1, 2, 3), qr(5, 6, 7, 4), qr(10, 11, 8, 9), qr(15, 12, 13, 14);
    }
    // The last block may be partial: with 200 bytes the fourth block uses only 8 of its 64.
    for (std::size_t i = 0; i < 64 && pos + i < data.size(); ++i) {
      std::uint32_t w = x[i / 4] + in[i / 4];
      data[pos + i] ^= static_cast<std::uint8_t>(w >> (8 * (i % 4)));
    }
  }
}

// The key must not be empty, since its length is used as a divisor. The XOR is symmetric, so this
// also decrypts.
void arc4(Bytes& data, const Bytes& key) {
  std::uint8_t s[256];
  for (int i = 0; i < 256; ++i) s[i] = static_cast<std::uint8_t>(i);
  for (int i = 0, j = 0; i < 256; ++i) {
    j = (j + s[i] + key[i % key.size()]) & 255;
    std::swap(s[i], s[j]);
  }
  int i = 0, j = 0;
  for (auto& b : data) {
    i = (i + 1) & 255;
    j = (j + s[i]) & 255;
    std::swap(s[i], s[j]);
    b ^= s[(s[i] + s[j]) & 255];
  }
}

// pc and pb carry the seeds in and the two hash halves out.
void jenkins_hashlittle2(const std::string& text, std::uint32_t& pc, std::uint32_t& pb) {
  std::uint32_t a, b, c;
  a = b = c = 0xdeadbeefu + static_cast<std::uint32_t>(text.size()) + pc;
  c += pb;
  std::size_t left = text.size(), at = 0;
  auto load = [&](const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
  };
  auto mix = [&] {
    a -= c, a ^= rotl(c, 4), c += b;
    b -= a, b ^= rotl(a, 6), a += c;
    c -= b, c ^= rotl(b, 8), b += a;
    a -= c, a ^= rotl(c, 16), c += b;
    b -= a, b ^= rotl(a, 19), a += c;
    c -= b, c ^= rotl(b, 4), b += a;
  };
  // Strictly more than 12, so a last full block is left for the final mix: 24 bytes give one round
  // here and a 12-byte tail.
  while (left > 12) {
    auto p = reinterpret_cast<const std::uint8_t*>(text.data() + at);
    a += load(p), b += load(p + 4), c += load(p + 8);
    mix();
    left -= 12, at += 12;
  }
  // True only for empty text, because the loop leaves 1 to 12 bytes of any other. The final mix is
  // skipped then.
  if (left == 0) {
    pc = c, pb = b;
    return;
  }
  // The tail, zero-padded to a whole block, then the final mix.
  std::uint8_t tail[12] = {};
  std::memcpy(tail, text.data() + at, left);
  a += load(tail), b += load(tail + 4), c += load(tail + 8);
  c ^= b, c -= rotl(b, 14);
  a ^= c, a -= rotl(c, 11);
  b ^= a, b -= rotl(a, 25);
  c ^= b, c -= rotl(b, 16);
  a ^= c, a -= rotl(c, 4);
  b ^= a, b -= rotl(a, 14);
  c ^= b, c -= rotl(b, 24);
  pc = c, pb = b;
}

std::uint64_t root_name_hash(std::string path) {
  for (auto& ch : path) {
    if (ch == '/') ch = '\\';
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  }
  std::uint32_t pc = 0, pb = 0;
  jenkins_hashlittle2(path, pc, pb);
  // pc is the high half. The manifest stores the number low byte first, so pb comes first there.
  return (std::uint64_t(pc) << 32) | pb;
}

Chunk raw(Bytes b) {
  Chunk c;
  c.plain = std::move(b);
  return c;
}
// `plain` stays uncompressed here; encode_block does the compressing.
Chunk zlib(Bytes b) {
  Chunk c = raw(std::move(b));
  c.mode = 'Z';
  return c;
}

// Returns the mode byte and payload of one block. block_index matters only to the encrypted modes,
// where the same chunk gives different bytes at another position.
Bytes encode_block(const Chunk& c, std::size_t block_index) {
  Bytes out;
  switch (c.mode) {
    case 'N':
      out.push_back('N');
      put(out, c.plain);
      break;
    case 'Z': {
      // n goes in as the room available and comes back as the length written, hence the resize
      // after the call.
      uLongf n = compressBound(c.plain.size());
      Bytes z(n);
      compress2(z.data(), &n, c.plain.data(), c.plain.size(), 6);
      z.resize(n);
      out.push_back('Z');
      put(out, z);
      break;
    }
    case 'F':
      out.push_back('F');
      put(out, blte(c.nested, true));
      break;
    case 'S':
    case 'A': {
      // The text is encoded first and then encrypted, so the inner mode byte is hidden too and a
      // decoder sees it only after decrypting.
      Chunk inner_chunk = raw(c.plain);
      inner_chunk.mode = c.inner;
      Bytes inner = encode_block(inner_chunk, block_index);
      std::array<std::uint8_t, 8> nonce{};
      // The iv may be at most eight bytes long; a shorter one leaves zeros at the end of the
      // nonce.
      std::memcpy(nonce.data(), c.iv.data(), c.iv.size());
      // Mixes the block number into the first four bytes, low byte first, so blocks that share a
      // key and iv get different keystreams.
      for (int i = 0; i < 4; ++i) nonce[i] ^= static_cast<std::uint8_t>(block_index >> (8 * i));
      if (c.mode == 'S') {
        salsa20_16(inner, c.key, nonce);
      } else {
        Bytes k(c.key.begin(), c.key.end());
        // ARC4 has no nonce, so the mixed iv is appended to the key at its original length: 16 + 4
        // = 20 key bytes for a four-byte iv. Salsa20 takes all eight bytes.
        k.insert(k.end(), nonce.begin(), nonce.begin() + static_cast<long>(c.iv.size()));
        arc4(inner, k);
      }
      out.push_back('E');
      out.push_back(8);
      put_le(out, c.key_name, 8);
      out.push_back(static_cast<std::uint8_t>(c.iv.size()));
      put(out, c.iv);
      out.push_back(static_cast<std::uint8_t>(c.mode));
      put(out, inner);
      break;
    }
    default:
      throw std::logic_error("unknown chunk mode");
  }
  return out;
}

Bytes blte(const std::vector<Chunk>& chunks, bool framed) {
  Bytes out;
  put(out, "BLTE");
  // Header size 0 means one block with no table. Only the first chunk is written, and at() throws
  // if there is none.
  if (!framed) {
    put_be(out, 0, 4);
    put(out, encode_block(chunks.at(0), 0));
    return out;
  }
  std::vector<Bytes> blocks;
  // Blocks are encoded before the header is written, because the table needs their sizes and
  // hashes.
  for (std::size_t i = 0; i < chunks.size(); ++i) blocks.push_back(encode_block(chunks[i], i));
  // The header size counts the magic and itself: two blocks give 12 + 48 = 60, the offset of the
  // first block.
  put_be(out, 12 + 24 * chunks.size(), 4);
  out.push_back(0x0F);
  put_be(out, chunks.size(), 3);
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    put_be(out, blocks[i].size(), 4);
    put_be(out, plain_of(chunks[i]).size(), 4);
    // The hash covers the encoded block with its mode byte, so it can be checked before anything
    // is decoded.
    put(out, md5(blocks[i]));
  }
  for (const auto& b : blocks) put(out, b);
  return out;
}

// Works on framed streams only. It trusts the count and the encoded sizes in the table, so those
// must be intact; only the hashes are replaced.
void restamp_block_checksums(Bytes& stream) {
  const std::size_t count = (std::size_t(stream.at(9)) << 16) | (std::size_t(stream.at(10)) << 8) | stream.at(11);
  std::size_t at = 12 + 24 * count;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* entry = stream.data() + 12 + 24 * i;
    std::size_t size = (std::size_t(entry[0]) << 24) | (std::size_t(entry[1]) << 16) | (std::size_t(entry[2]) << 8) |
                       entry[3];
    Key sum = md5(Bytes(stream.begin() + static_cast<long>(at), stream.begin() + static_cast<long>(at + size)));
    // The hash follows two four-byte sizes, 8 bytes into the 24-byte entry.
    std::memcpy(stream.data() + 12 + 24 * i + 8, sum.data(), 16);
    at += size;
  }
}

// Hashes the whole stream, header and table included, so other framing or compression changes this
// key while the content key stays the same.
Key FileSpec::encoding_key() const { return md5(blte(chunks, framed)); }

Bytes FileSpec::content() const {
  Bytes out;
  for (const auto& c : chunks) put(out, plain_of(c));
  return out;
}

namespace {

// One archive record. The offset points at its 30-byte record header, and the size counts that
// header too.
struct Stored {
  Key ekey;
  std::uint32_t offset;
  std::uint32_t size;
};

// Collects the archive in memory. Store every stream first and call write_indices last, since the
// indices list only what has been stored by then.
class Writer {
 public:
  // Appends one BLTE stream to data.000 and returns its encoding key.
  Key store(const Bytes& stream) {
    Key ekey = md5(stream);
    // 30 is the record header written below: 16 + 4 + 2 + 4 + 4 bytes. A first stream of 100 bytes
    // gets offset 0 and size 130, and the next record starts at 130.
    Stored s{ekey, static_cast<std::uint32_t>(archive.size()), static_cast<std::uint32_t>(30 + stream.size())};
    // The record header holds the key in reverse byte order; the index entries keep the normal
    // order.
    for (int i = 15; i >= 0; --i) archive.push_back(ekey[i]);
    put_le(archive, s.size, 4);
    put_le(archive, 0, 2);
    put_le(archive, 0, 4);
    put_le(archive, 0, 4);
    put(archive, stream);
    stored.push_back(s);
    return ekey;
  }

  std::vector<fs::path> write_indices(const fs::path& dir) const {
    std::vector<fs::path> files;
    for (int bucket = 0; bucket < 16; ++bucket) {
      Bytes entries, stale;
      for (const auto& s : stored) {
        std::uint8_t x = 0;
        for (int i = 0; i < 9; ++i) x ^= s.ekey[i];
        // The bucket is the XOR of the first nine key bytes, folded to four bits: 0xA7 gives 0x7 ^
        // 0xA = 13. A reader must compute the same number to open the right file.
        if (((x & 0xF) ^ (x >> 4)) != bucket) continue;
        entries.insert(entries.end(), s.ekey.begin(), s.ekey.begin() + 9);
        put_be(entries, s.offset, 5);  // archive 0
        put_le(entries, s.size, 4);
        // An older version of the bucket that points nowhere useful.
        stale.insert(stale.end(), s.ekey.begin(), s.ekey.begin() + 9);
        put_be(stale, 7, 5);
        put_le(stale, 31, 4);
      }
      // Two generations of each bucket are written. The older one lists the same keys with useless
      // places, so a reader that does not pick the highest version fails its lookups.
      for (int version : {1, 2}) {
        const Bytes& body = version == 2 ? entries : stale;
        Bytes idx;
        put_le(idx, 0x10, 4);
        put_le(idx, 0, 4);
        put_le(idx, 7, 2);
        idx.push_back(static_cast<std::uint8_t>(bucket));
        idx.push_back(0);
        idx.push_back(4);
        idx.push_back(5);
        idx.push_back(9);
        idx.push_back(30);
        put_le(idx, std::uint64_t(1) << 38, 8);
        put_le(idx, 0, 8);
        put_le(idx, body.size(), 4);
        put_le(idx, 0, 4);
        put(idx, body);
        char name[32];
        // Two hex digits of bucket and eight of version, so bucket 10 in version 2 is
        // 0a00000002.idx.
        std::snprintf(name, sizeof name, "%02x%08x.idx", bucket, version);
        write_file(dir / name, idx);
        // Only the current generation is returned, in bucket order and with empty buckets
        // included.
        if (version == 2) files.push_back(dir / name);
      }
    }
    return files;
  }

  Bytes archive;
  std::vector<Stored> stored;
};

// The map hands out its keys in ascending order, so both the entries and the first keys of the
// pages are sorted, as a search by page needs.
Bytes encoding_table(const std::map<Key, std::pair<std::uint64_t, Key>>& entries) {
  constexpr std::size_t page_size = 4096;
  std::vector<Bytes> pages;
  std::vector<Key> first_keys;
  for (const auto& [ckey, value] : entries) {
    // An entry is 1 + 5 + 16 + 16 = 38 bytes and may not cross a page. A page holds 107 of them
    // (4066 bytes), and the 108th opens a new one.
    if (pages.empty() || pages.back().size() + 38 > page_size) {
      pages.emplace_back();
      first_keys.push_back(ckey);
    }
    Bytes& page = pages.back();
    page.push_back(1);
    put_be(page, value.first, 5);
    put(page, ckey);
    put(page, value.second);
  }
  // Pages are filled up before they are hashed below, so the hash covers the padding. The zero
  // where the next entry's leading 1 would be marks the end of the entries.
  for (auto& p : pages) p.resize(page_size, 0);
  Bytes out;
  put(out, "EN");
  out.push_back(1);
  out.push_back(16);
  out.push_back(16);
  // Page sizes in units of 1024 bytes, for the content key table and then for the encoding key
  // table, which has no pages here.
  put_be(out, 4, 2);
  put_be(out, 4, 2);
  put_be(out, pages.size(), 4);
  put_be(out, 0, 4);
  out.push_back(0);
  put_be(out, 2, 4);
  put(out, Bytes{'n', 0});
  // The index gives the first key and the hash of each page and comes before all the pages.
  for (std::size_t i = 0; i < pages.size(); ++i) {
    put(out, first_keys[i]);
    put(out, md5(pages[i]));
  }
  for (const auto& p : pages) put(out, p);
  return out;
}

// ckeys runs parallel to spec.files, so one index serves both. Files with equal locale and content
// flags share a block.
Bytes root_manifest(const StorageSpec& spec, const std::vector<Key>& ckeys) {
  struct Group {
    std::uint32_t locale, content;
    std::vector<std::size_t> files;
  };
  std::vector<Group> groups;
  for (std::size_t i = 0; i < spec.files.size(); ++i) {
    const auto& f = spec.files[i];
    std::uint32_t content = f.content_flags;
    // This flag tells the reader that a block has no name hashes. The legacy form writes hashes in
    // any case, so it never gets the flag here.
    if (spec.root_form != RootForm::Legacy && !spec.name_hashes) content |= 0x10000000;
    auto it = std::find_if(groups.begin(), groups.end(),
                           [&](const Group& g) { return g.locale == f.locale_flags && g.content == content; });
    if (it == groups.end()) {
      groups.push_back({f.locale_flags, content, {}});
      // push_back may have moved the vector's storage, so the iterator is taken again.
      it = groups.end() - 1;
    }
    it->files.push_back(i);
  }
  Bytes out;
  std::uint64_t named = spec.name_hashes ? spec.files.size() : 0;
  switch (spec.root_form) {
    case RootForm::Legacy:
      break;
    case RootForm::Counts:
      put(out, "TSFM");
      put_le(out, spec.files.size(), 4);
      put_le(out, named, 4);
      break;
    case RootForm::HeaderV1:
    case RootForm::HeaderV2:
      put(out, "TSFM");
      // The header's own length: the magic and five four-byte fields.
      put_le(out, 24, 4);
      put_le(out, spec.root_form == RootForm::HeaderV1 ? 1 : 2, 4);
      put_le(out, spec.files.size(), 4);
      put_le(out, named, 4);
      put_le(out, 0, 4);
      break;
  }
  for (auto& g : groups) {
    // Ids are stored as gaps, so they have to ascend. Sorting the indices leaves the link to ckeys
    // and names intact.
    std::stable_sort(g.files.begin(), g.files.end(),
                     [&](std::size_t a, std::size_t b) { return spec.files[a].fdid < spec.files[b].fdid; });
    put_le(out, g.files.size(), 4);
    if (spec.root_form == RootForm::HeaderV2) {
      put_le(out, g.locale, 4);
      // This form splits the content flags into three fields: the low 17 bits, the top 7 bits in
      // their own places, and bits 17 to 24 as a single byte. The locale also moves to the front.
      put_le(out, g.content & 0x1FFFF, 4);
      put_le(out, g.content & ~0x1FFFFFFu, 4);
      out.push_back(static_cast<std::uint8_t>(g.content >> 17));
    } else {
      put_le(out, g.content, 4);
      put_le(out, g.locale, 4);
    }
    // Starting at -1 makes the first gap the id itself: 3, 6, 9 is stored as 3, 2, 2. The same id
    // twice in a block would give -1, stored as 0xFFFFFFFF.
    std::int64_t prev = -1;
    for (auto i : g.files) {
      put_le(out, static_cast<std::uint32_t>(static_cast<std::int64_t>(spec.files[i].fdid) - prev - 1), 4);
      prev = spec.files[i].fdid;
    }
    auto hash_of = [&](std::size_t i) {
      return spec.files[i].name.empty() ? 0 : root_name_hash(spec.files[i].name);
    };
    // The legacy form alternates key and hash for each file; the others write all keys and then
    // all hashes.
    if (spec.root_form == RootForm::Legacy) {
      for (auto i : g.files) {
        put(out, ckeys[i]);
        put_le(out, hash_of(i), 8);
      }
    } else {
      for (auto i : g.files) put(out, ckeys[i]);
      if (spec.name_hashes)
        for (auto i : g.files) put_le(out, hash_of(i), 8);
    }
  }
  return out;
}

}  // namespace

// Writes a whole storage below root and returns its paths along with the plain root and encoding
// images.
BuiltStorage build_storage(const fs::path& root, const StorageSpec& spec) {
  Writer w;
  std::map<Key, std::pair<std::uint64_t, Key>> encoding;
  std::vector<Key> ckeys;
  for (const auto& f : spec.files) {
    Bytes content = f.content();
    Key ckey = md5(content);
    ckeys.push_back(ckey);
    Bytes stream = blte(f.chunks, f.framed);
    // A file that is not local keeps its encoding entry but is in no archive or index, so a reader
    // learns its key and then cannot find its data.
    Key ekey = f.local ? w.store(stream) : md5(stream);
    // A claimed size can differ from the real one on purpose. Files with equal content share one
    // entry, and the last one wins.
    encoding[ckey] = {f.claimed_size.value_or(content.size()), ekey};
  }
  Bytes root_bytes = root_manifest(spec, ckeys);
  if (spec.edit_root) spec.edit_root(root_bytes);
  Key root_ckey = md5(root_bytes);
  encoding[root_ckey] = {spec.root_claimed_size.value_or(root_bytes.size()), w.store(blte({zlib(root_bytes)}))};
  // The root is the record stored last at this point, so this has to run before the encoding table
  // is stored. Only the index entry changes; the size in the archive record stays true.
  if (spec.root_index_size) w.stored.back().size = *spec.root_index_size;
  Bytes enc = encoding_table(encoding);
  if (spec.edit_encoding) spec.edit_encoding(enc);
  Key enc_ckey = md5(enc);
  Bytes enc_stream = blte({zlib(enc)});
  // The encoding table cannot list itself, so the build config has to give its encoding key
  // directly.
  Key enc_ekey = w.store(enc_stream);

  std::string config = "# Build Configuration\n\nroot = " + hex(root_ckey) + "\ninstall = " + hex(Key{}) + "\n" +
                       "encoding = " + hex(enc_ckey) + " " + hex(enc_ekey) + "\n";
  if (spec.encoding_size_line)
    config += "encoding-size = " + std::to_string(enc.size()) + " " + std::to_string(enc_stream.size()) + "\n";
  config += "build-name = " + spec.build_name + "\nbuild-product = WoW\n";
  // The name is the hash of the text, so nothing may be added to the config after this.
  std::string config_name = hex(md5(bytes_of(config)));

  BuiltStorage built;
  built.root = root;
  built.build_config = config_name;
  built.encoding_image = enc;
  built.root_image = root_bytes;
  fs::path data = root / "Data";
  write_file(data / "config" / config_name.substr(0, 2) / config_name.substr(2, 2) / config_name, bytes_of(config));
  built.data_archive = data / "data" / "data.000";
  write_file(built.data_archive, w.archive);
  built.index_files = w.write_indices(data / "data");
  if (spec.write_build_info) {
    // A key with no config file behind it. The two rows that use it, one active for another
    // product and one inactive for this product, lead nowhere if a reader picks them.
    std::string other = hex(Key{0xEE});
    std::string info =
        "Branch!STRING:0|Active!DEC:1|Build Key!HEX:16|CDN Key!HEX:16|Install Key!HEX:16|IM Size!DEC:4|CDN "
        "Path!STRING:0|CDN Hosts!STRING:0|CDN Servers!STRING:0|Tags!STRING:0|Armadillo!STRING:0|Last "
        "Activated!STRING:0|Version!STRING:0|KeyRing!HEX:16|Product!STRING:0\n"
        "us|1|" + other + "|" + other + "|||||||||||wowt\n"
        "us|0|" + other + "|" + other + "|||||||||||" + spec.product + "\n"
        "eu|1|" + config_name + "|" + hex(Key{0xCD}) + "|||tpr/wow|||enUS speech?:enUS text?|||9.2.7.45745||" +
        spec.product + "\n";
    write_file(root / ".build.info", bytes_of(info));
  }
  return built;
}

ScopedTmpdir::ScopedTmpdir(const fs::path& dir) {
  // Copies the old value, because the pointer from getenv may not survive the setenv that follows.
  if (const char* old = std::getenv("TMPDIR")) old_ = old;
  ::setenv("TMPDIR", dir.c_str(), 1);
}

ScopedTmpdir::~ScopedTmpdir() {
  // A variable that was not set before is removed and not left empty.
  if (old_) ::setenv("TMPDIR", old_->c_str(), 1);
  else ::unsetenv("TMPDIR");
}

namespace {
// One area per test process, fixed before any test moves TMPDIR, removed at exit.
struct ScratchArea {
  fs::path base = fs::temp_directory_path() / ("ostrel-casc-test-" + std::to_string(::getpid()));
  ~ScratchArea() {
    std::error_code ec;
    // The error_code form does not throw on a file system error, which would end the process
    // inside a destructor.
    fs::remove_all(base, ec);
  }
};
}  // namespace

fs::path scratch_dir(const std::string& name) {
  // Built on the first call from the temporary directory in force then, so a later ScopedTmpdir
  // does not move it.
  static ScratchArea area;
  fs::path dir = area.base / name;
  // Each call empties the directory, so using a name twice in one process loses the earlier
  // contents.
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

}  // namespace casc_fixture
