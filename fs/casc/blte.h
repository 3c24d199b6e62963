#pragma once
// BLTE, the encoded form of every file in a CASC storage: a frame table of
// blocks, each raw ('N'), zlib ('Z'), a nested frame ('F') or encrypted ('E').
#include <cstddef>
#include <optional>
#include <span>

#include "fs/casc/crypto.h"
#include "fs/casc/native_error.h"

namespace ostrel::fs::casc {

// Decodes a whole stream into out and returns the bytes written. Output that
// would not fit in out is corrupt data; nothing past out is ever written.
Result<std::size_t> decode_blte(std::span<const u8> in, std::span<u8> out, const KeyStore& keys);

// The decoded size a stream declares: the sum of its frame table, or the
// payload of a single raw block. None for a single compressed block.
std::optional<u64> blte_declared_size(std::span<const u8> in);

}  // namespace ostrel::fs::casc
