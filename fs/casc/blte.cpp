/*
 * Turns BLTE streams back into file content, writing straight into the caller's buffer. The frame
 * table is parsed first. Each block is then hashed against its table entry and decoded by its mode
 * byte into its own slice of the output. Block and stream decoding call each other for nested
 * frames, and encrypted blocks are decoded again after decryption, so a shared depth counter
 * bounds the recursion. Keys are only looked up here, in a store the caller owns.
 */
#include "fs/casc/blte.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <vector>

namespace ostrel::fs::casc {

namespace {

// The outer blocks have depth 0, so 'F' and 'E' are accepted at depths 0 to 3, and a block at
// depth 4 can only be raw or zlib.
constexpr int max_nesting = 4;

bool has_magic(std::span<const u8> in) {
  return in.size() >= 8 && in[0] == 'B' && in[1] == 'L' && in[2] == 'T' && in[3] == 'E';
}

// The frame table; empty optional when malformed, empty vector for a stream
// that is one block without a table.
}  // namespace

// A table header is 8 bytes of magic and size, 1 of flags, 3 of count, then 24 per block (two
// 32-bit sizes and an MD5). Two blocks give 12 + 48 = 60, which is also where the first block
// starts.
std::optional<std::vector<BlteFrame>> read_blte_frames(std::span<const u8> in, std::size_t& body) {
  if (!has_magic(in)) return std::nullopt;
  ByteCursor cur(in);
  cur.skip(4);
  u32 header_size = cur.u32be();
  if (header_size == 0) {
    body = 8;
    return std::vector<BlteFrame>{};
  }
  u8 flags = cur.u8_();
  u64 count = cur.be(3);
  // The size must match the count exactly and lie within the input before anything is reserved, so
  // a large count in a short input cannot cause a large allocation.
  if (!cur.ok() || flags != 0x0F || count == 0 || header_size != 12 + 24 * count || header_size > in.size())
    return std::nullopt;
  std::vector<BlteFrame> frames;
  frames.reserve(static_cast<std::size_t>(count));
  for (u64 i = 0; i < count; ++i) {
    // Braced initialisers are evaluated left to right, which keeps the encoded size read before
    // the decoded one.
    BlteFrame f{cur.u32be(), cur.u32be(), {}};
    auto sum = cur.take(16);
    if (sum.size() == 16) std::memcpy(f.md5.data(), sum.data(), 16);
    frames.push_back(f);
  }
  if (!cur.ok()) return std::nullopt;
  body = header_size;
  return frames;
}

// Checks only the magic. Whether the size agrees with the block count is left to read_blte_frames,
// which needs the whole header.
std::optional<u64> blte_header_size(std::span<const u8> first8) {
  if (!has_magic(first8)) return std::nullopt;
  ByteCursor cur(first8.subspan(4));
  u32 size = cur.u32be();
  return size == 0 ? 8 : size;
}

Result<void> check_md5(std::span<const u8> bytes, const Key16& expected) {
  auto sum = md5(bytes);
  if (!sum) return std::unexpected(sum.error());
  if (*sum != expected) return failure(native::checksum_mismatch);
  return {};
}

namespace {

// Declared ahead because decode_block and decode_stream call each other.
Result<std::size_t> decode_stream(std::span<const u8> in, std::span<u8> out, const KeyStore& keys, int depth,
                                  const Key16* ekey, u64* failed_block);

Result<std::size_t> inflate_into(std::span<const u8> in, std::span<u8> out) {
  // Zeroed allocator fields make zlib use its default allocation functions.
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return failure(native::corrupt);
  std::size_t in_pos = 0, out_pos = 0;
  int rc = Z_OK;
  // zlib counts in uInt, so larger buffers are passed in windows of at most this many bytes, and
  // the positions are kept in size_t.
  constexpr std::size_t step = std::numeric_limits<uInt>::max();
  // zlib refuses a null output pointer even when nothing is to be written:
  // content of no bytes has an empty buffer.
  Bytef nothing = 0;
  while (rc == Z_OK) {
    z.next_in = const_cast<Bytef*>(in.data() + in_pos);
    z.avail_in = static_cast<uInt>(std::min(step, in.size() - in_pos));
    z.next_out = out.empty() ? &nothing : out.data() + out_pos;
    z.avail_out = static_cast<uInt>(std::min(step, out.size() - out_pos));
    uInt avail_in = z.avail_in, avail_out = z.avail_out;
    rc = inflate(&z, Z_NO_FLUSH);
    in_pos += avail_in - z.avail_in;
    out_pos += avail_out - z.avail_out;
    // A call that moves neither position would repeat forever. This is how truncated input, or
    // output that does not fit, leaves the loop.
    if (rc == Z_BUF_ERROR || (rc == Z_OK && avail_in == z.avail_in && avail_out == z.avail_out)) break;
  }
  inflateEnd(&z);
  if (rc != Z_STREAM_END) return failure(native::corrupt);
  return out_pos;
}

// Returns the bytes written, which may be fewer than out holds; decode_stream compares that count
// with the frame's declared size.
Result<std::size_t> decode_block(std::span<const u8> block, std::span<u8> out, const KeyStore& keys, u64 index,
                                 int depth) {
  if (block.empty()) return failure(native::corrupt);
  auto payload = block.subspan(1);
  switch (block[0]) {
    case 'N':
      if (payload.size() > out.size()) return failure(native::corrupt);
      if (!payload.empty()) std::memcpy(out.data(), payload.data(), payload.size());
      return payload.size();
    case 'Z':
      return inflate_into(payload, out);
    case 'F':
      if (depth >= max_nesting) return failure(native::corrupt);
      // No failed_block is passed down: the outer stream records its own block index when the
      // error comes back.
      return decode_stream(payload, out, keys, depth + 1, nullptr, nullptr);
    case 'E': {
      if (depth >= max_nesting) return failure(native::corrupt);
      ByteCursor cur(payload);
      u8 name_size = cur.u8_();
      if (name_size != 8) return failure(native::corrupt);
      // With a 4-byte IV the fields take 1 + 8 + 1 + 4 + 1 = 15 bytes, and the cipher text starts
      // at payload offset 15.
      u64 name = cur.le(8);
      u8 iv_size = cur.u8_();
      if (iv_size != 4 && iv_size != 8) return failure(native::corrupt);
      auto iv_bytes = cur.take(iv_size);
      u8 cipher = cur.u8_();
      // Must come before iv_bytes is copied, since a failed take leaves that span empty.
      if (!cur.ok()) return failure(native::corrupt);
      if (cipher != 'S' && cipher != 'A') return failure(native::not_supported);
      const Key16* key = keys.find(name);
      if (!key) return failure(native::encrypted);
      // The block's position in its frame is folded into the nonce.
      std::array<u8, 8> nonce{};
      std::memcpy(nonce.data(), iv_bytes.data(), iv_size);
      // Low byte first: index 258 (0x102) changes nonce[0] by 2 and nonce[1] by 1. A wrong index
      // therefore decrypts to garbage.
      for (int i = 0; i < 4; ++i) nonce[i] ^= static_cast<u8>(index >> (8 * i));
      auto cipher_text = payload.subspan(cur.offset());
      // The ciphers work in place and the input is read-only, so they get a copy.
      std::vector<u8> plain(cipher_text.begin(), cipher_text.end());
      if (cipher == 'S') {
        salsa20_xor(plain, *key, std::span<const u8, 8>(nonce));
      } else {
        // ARC4 takes the key followed by the altered IV, 20 or 24 bytes in all, while Salsa20 gets
        // the full nonce with a short IV padded by zeros.
        std::array<u8, 24> arc4_key{};
        std::memcpy(arc4_key.data(), key->data(), 16);
        std::memcpy(arc4_key.data() + 16, nonce.data(), iv_size);
        arc4_xor(plain, std::span<const u8>(arc4_key.data(), 16 + iv_size));
      }
      // The plain text begins with a mode byte of its own, so it is decoded as another block at
      // the same index.
      return decode_block(plain, out, keys, index, depth + 1);
    }
    default:
      return failure(native::not_supported);
  }
}

Result<std::size_t> decode_stream(std::span<const u8> in, std::span<u8> out, const KeyStore& keys, int depth,
                                  const Key16* ekey, u64* failed_block) {
  std::size_t body = 0;
  auto frames = read_blte_frames(in, body);
  if (!frames) return failure(native::corrupt);
  auto rest = in.subspan(body);
  // Passes every error through, but records the block only for a checksum mismatch.
  auto mismatch = [&](u64 block, u32 error) {
    if (error == native::checksum_mismatch && failed_block) *failed_block = block;
    return failure(error);
  };
  if (frames->empty()) {
    // The hash covers the whole stream, its 8 header bytes included.
    if (ekey)
      if (auto checked = check_md5(in, *ekey); !checked) return mismatch(0, checked.error());
    return decode_block(rest, out, keys, 0, depth);
  }

  std::size_t in_pos = 0, out_pos = 0;
  for (std::size_t i = 0; i < frames->size(); ++i) {
    const BlteFrame& f = (*frames)[i];
    // Comparing with what remains, rather than adding to the positions, cannot overflow and keeps
    // both subspans in range.
    if (f.encoded > rest.size() - in_pos || f.decoded > out.size() - out_pos) return failure(native::corrupt);
    auto block = rest.subspan(in_pos, f.encoded);
    if (auto checked = check_md5(block, f.md5); !checked) return mismatch(i, checked.error());
    auto written = decode_block(block, out.subspan(out_pos, f.decoded), keys, i, depth);
    // A nested frame that fails its checksums is a failure of this block.
    if (!written) return mismatch(i, written.error());
    // A block that came out short would leave a gap before the next one.
    if (*written != f.decoded) return failure(native::corrupt);
    in_pos += f.encoded;
    out_pos += f.decoded;
  }
  return out_pos;
}

}  // namespace

Result<std::size_t> decode_blte_block(std::span<const u8> block, std::span<u8> out, const KeyStore& keys, u64 index) {
  return decode_block(block, out, keys, index, 0);
}

Result<std::size_t> decode_blte(std::span<const u8> in, std::span<u8> out, const KeyStore& keys, const Key16* ekey,
                                u64* failed_block) {
  return decode_stream(in, out, keys, 0, ekey, failed_block);
}

// A table is enough to answer from, but a single raw block needs the whole stream: 20 bytes less 8
// of header and 1 of mode give 11.
std::optional<u64> blte_declared_size(std::span<const u8> in) {
  std::size_t body = 0;
  auto frames = read_blte_frames(in, body);
  if (!frames) return std::nullopt;
  if (frames->empty()) {
    if (in.size() > body && in[body] == 'N') return in.size() - body - 1;
    return std::nullopt;
  }
  u64 total = 0;
  for (const BlteFrame& f : *frames) total += f.decoded;
  return total;
}

}  // namespace ostrel::fs::casc
