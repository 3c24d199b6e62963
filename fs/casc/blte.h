#pragma once
// BLTE, the encoded form of every file in a CASC storage: a frame table of
// blocks, each raw ('N'), zlib ('Z'), a nested frame ('F') or encrypted ('E').
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "fs/casc/crypto.h"
#include "fs/casc/native_error.h"

namespace ostrel::fs::casc {

// Decodes a whole stream into out and returns the bytes written. Output that
// would not fit in out is corrupt data; nothing past out is ever written.
// Every block of a frame table (nested ones too) must match its MD5, and a
// stream that is one block must hash to ekey when one is given; a mismatch
// fails with native::checksum_mismatch and sets *failed_block (when given) to
// the block's place in the outer frame (0 for a one-block stream).
Result<std::size_t> decode_blte(std::span<const u8> in, std::span<u8> out, const KeyStore& keys,
                                const Key16* ekey = nullptr, u64* failed_block = nullptr);

struct BlteFrame {
  u64 encoded;
  u64 decoded;
  Key16 md5;  // of the encoded block
};

// Fails with native::checksum_mismatch unless bytes hash to expected.
Result<void> check_md5(std::span<const u8> bytes, const Key16& expected);

// The frame table of a stream from its first bytes: none when they are not a
// well-formed table (or too few to hold it), an empty table for a stream that
// is a single block. body_at receives the offset of the first block.
std::optional<std::vector<BlteFrame>> read_blte_frames(std::span<const u8> head, std::size_t& body_at);
// The bytes a stream's header occupies, from its first 8 bytes.
std::optional<u64> blte_header_size(std::span<const u8> first8);

// One block of a frame (mode byte first); index is its place in the frame.
// Its checksum is the caller's to verify (check_md5 against its frame).
Result<std::size_t> decode_blte_block(std::span<const u8> block, std::span<u8> out, const KeyStore& keys, u64 index);

// The decoded size a stream declares: the sum of its frame table, or the
// payload of a single raw block. None for a single compressed block.
std::optional<u64> blte_declared_size(std::span<const u8> in);

}  // namespace ostrel::fs::casc
