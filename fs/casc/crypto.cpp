/*
 * Supplies the hashing, decryption and key lookup that block decoding relies on. MD5 comes from
 * OpenSSL and the Salsa20 core from libsodium, while ARC4 is written out here. Both ciphers XOR a
 * keystream over the data, so applying one twice with the same inputs restores it. The key store
 * takes no lock, so imports must not overlap lookups.
 */
#include "fs/casc/crypto.h"

#include <openssl/evp.h>
#include <sodium.h>

#include <array>
#include <memory>
#include <utility>
#include <vector>

namespace ostrel::fs::casc {

std::string to_hex(std::span<const u8> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (u8 b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

Result<Key16> md5(std::span<const u8> data) {
  // Fetched once and one context per thread: a digest per BLTE block must not
  // pay for a method lookup and an allocation each time.
  static EVP_MD* const method = EVP_MD_fetch(nullptr, "MD5", nullptr);
  struct FreeContext {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
  };
  // The context holds the running digest, so threads cannot share it; the fetched method is only
  // read and can be shared.
  thread_local std::unique_ptr<EVP_MD_CTX, FreeContext> context(EVP_MD_CTX_new());
  Key16 out{};
  unsigned int size = 0;
  // Null handles are tested before use, and the init call restarts the reused context, dropping
  // whatever the previous digest left.
  if (!method || !context || !EVP_DigestInit_ex2(context.get(), method, nullptr) ||
      !EVP_DigestUpdate(context.get(), data.data(), data.size()) ||
      !EVP_DigestFinal_ex(context.get(), out.data(), &size))
    return failure(native::not_enough_memory);
  return out;
}

void salsa20_xor(std::span<u8> data, const Key16& key, std::span<const u8, 8> nonce) {
  // libsodium's core takes a 32-byte key; the 16-byte variant repeats the
  // key in both halves of the state with its own constants.
  static constexpr u8 sigma16[16] = {'e', 'x', 'p', 'a', 'n', 'd', ' ', '1', '6', '-', 'b', 'y', 't', 'e', ' ', 'k'};
  std::array<u8, 32> k{};
  std::memcpy(k.data(), key.data(), 16);
  std::memcpy(k.data() + 16, key.data(), 16);
  std::array<u8, 16> in{};
  std::memcpy(in.data(), nonce.data(), 8);
  std::array<u8, 64> block{};
  u64 counter = 0;
  for (std::size_t pos = 0; pos < data.size(); pos += 64, ++counter) {
    // The core's input is the nonce in bytes 0 to 7 and the block counter, low byte first, in
    // bytes 8 to 15.
    for (int i = 0; i < 8; ++i) in[8 + i] = static_cast<u8>(counter >> (8 * i));
    crypto_core_salsa20(block.data(), in.data(), k.data(), sigma16);
    // The last block may be partial: 100 bytes use 64 from counter 0 and 36 from counter 1.
    std::size_t n = std::min<std::size_t>(64, data.size() - pos);
    for (std::size_t i = 0; i < n; ++i) data[pos + i] ^= block[i];
  }
  // Unlike a plain memset of arrays about to go out of scope, this clearing is not optimised away.
  sodium_memzero(k.data(), k.size());
  sodium_memzero(block.data(), block.size());
}

void arc4_xor(std::span<u8> data, std::span<const u8> key) {
  // An empty key leaves the data unchanged; the key index below would otherwise divide by zero.
  if (key.empty()) return;
  std::array<u8, 256> s;
  for (int i = 0; i < 256; ++i) s[i] = static_cast<u8>(i);
  u8 j = 0;
  for (int i = 0; i < 256; ++i) {
    j = static_cast<u8>(j + s[i] + key[i % key.size()]);
    std::swap(s[i], s[j]);
  }
  u8 x = 0, y = 0;
  for (u8& b : data) {
    // The casts wrap at 256, so 255 + 1 becomes 0 and the indexes stay inside the table.
    x = static_cast<u8>(x + 1);
    y = static_cast<u8>(y + s[x]);
    std::swap(s[x], s[y]);
    b ^= s[static_cast<u8>(s[x] + s[y])];
  }
}

// The pointer refers to the map's own element. Adding other names does not invalidate it, but
// replacing this name changes the key it points to.
const Key16* KeyStore::find(u64 name) const {
  auto it = keys_.find(name);
  return it == keys_.end() ? nullptr : &it->second;
}

namespace {
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Takes the token off the front of line. An empty result means the line is used up.
std::string_view next_token(std::string_view& line) {
  std::size_t b = 0;
  while (b < line.size() && is_space(line[b])) ++b;
  std::size_t e = b;
  while (e < line.size() && !is_space(line[e])) ++e;
  auto tok = line.substr(b, e - b);
  line.remove_prefix(e);
  return tok;
}
}  // namespace

Result<void> KeyStore::import(std::string_view list) {
  if (list.find('\0') != std::string_view::npos) return failure(native::invalid_parameter);
  // Keys are collected here and stored only after the last line has parsed, so an early return
  // leaves the map untouched.
  std::vector<std::pair<u64, Key16>> parsed;
  while (!list.empty()) {
    auto nl = list.find('\n');
    std::string_view line = list.substr(0, nl);
    list.remove_prefix(nl == std::string_view::npos ? list.size() : nl + 1);

    auto name_text = next_token(line);
    if (name_text.empty() || name_text.front() == '#') continue;
    auto key_text = next_token(line);
    auto rest = next_token(line);
    // A third token must start a comment: "name key # note" passes, "name key note" does not.
    if (!rest.empty() && rest.front() != '#') return failure(native::invalid_parameter);
    if (name_text.size() != 16 || !is_hex(name_text)) return failure(native::invalid_parameter);
    auto key = parse_key16(key_text);
    if (!key) return failure(native::invalid_parameter);
    u64 name = 0;
    // Sixteen digits fill the 64 bits exactly, first digit highest: "00000000000000FF" is 255. A
    // block finds that key by storing FF followed by seven zero bytes.
    for (char c : name_text) name = (name << 4) | static_cast<u64>(hex_digit(c));
    parsed.emplace_back(name, *key);
  }
  // When a name occurs twice, the later line wins.
  for (auto& [name, key] : parsed) keys_[name] = key;
  return {};
}

}  // namespace ostrel::fs::casc
