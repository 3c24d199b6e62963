#pragma once
// The ciphers of encrypted BLTE blocks, the MD5 of the storage's checksums
// and the TACT key store.
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>

#include "fs/casc/bytes.h"
#include "fs/casc/native_error.h"

namespace ostrel::fs::casc {

// OpenSSL's MD5 of data; fails (not enough memory) only when OpenSSL cannot
// set up the digest.
Result<Key16> md5(std::span<const u8> data);

// Salsa20/20 with a 16-byte key ("expand 16-byte k") and an 8-byte nonce,
// applied in place from keystream position 0.
void salsa20_xor(std::span<u8> data, const Key16& key, std::span<const u8, 8> nonce);

// ARC4 with a key of 1 to 256 bytes, applied in place.
void arc4_xor(std::span<u8> data, std::span<const u8> key);

class KeyStore {
 public:
  const Key16* find(u64 name) const;
  void add(u64 name, const Key16& key) { keys_[name] = key; }
  // One "KeyName KeyHex" per line (16 and 32 hexadecimal digits), blank lines
  // and '#' comments allowed. A malformed line or an embedded NUL rejects the
  // whole list and registers nothing.
  Result<void> import(std::string_view list);
  std::size_t size() const { return keys_.size(); }

 private:
  std::unordered_map<u64, Key16> keys_;
};

}  // namespace ostrel::fs::casc
