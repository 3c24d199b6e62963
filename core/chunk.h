#pragma once
// Chunk primitives shared by every chunked format: ids, errors, fixed-layout
// payload decoding, the emitter and opaque payloads.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "core/error.h"
#include "core/format.h"
#include "core/prefault.h"

namespace ostrel::formats {

enum class FourCCEndian : u32 { Reversed = 0, Forward = 1 };

// Id constants. Reversed files (WMO, ADT, WDT, WDL) use the letters read as a
// big-endian number; Forward files (MD21, skel, bone) the little-endian one.
constexpr u32 fourcc(const char (&s)[5]) {
  return (u32(u8(s[0])) << 24) | (u32(u8(s[1])) << 16) | (u32(u8(s[2])) << 8) | u32(u8(s[3]));
}
constexpr u32 fourcc_forward(const char (&s)[5]) {
  return u32(u8(s[0])) | (u32(u8(s[1])) << 8) | (u32(u8(s[2])) << 16) | (u32(u8(s[3])) << 24);
}

// A trivially copyable record laid out exactly as in the file.
template <class T>
concept FileRecord = std::is_trivially_copyable_v<T> && !std::is_pointer_v<T>;

template <class T>
struct is_std_vector : std::false_type {};
template <class E, class A>
struct is_std_vector<std::vector<E, A>> : std::true_type {};

namespace detail {

// Letters of a Reversed id in reading order (most significant byte first).
std::string fourcc_text(u32 id);
// Letters of an id in reading order for the given byte order.
std::string fourcc_letters(u32 id, FourCCEndian endian);

Error chunk_error(ErrorCode code, u32 id, std::size_t offset, std::string_view what, FourCCEndian endian);

inline Error chunk_size_error(std::string&& message) { return make_error(ErrorCode::ChunkSizeMismatch, std::move(message)); }
inline Error entity_state_error(std::string&& message) {
  return make_error(ErrorCode::InvalidEntityState, std::move(message));
}

// Appends n records stored at `src`, the vector growing once. Where `src` is
// aligned for the record, as chunk payloads mostly are, the range insert
// copies the trivially copyable records as one block and writes each new
// element once, without value-initialising it first.
template <FileRecord E, class A>
void append_records(std::vector<E, A>& out, const std::byte* src, std::size_t n) {
  if (n == 0) return;
  const std::size_t old = out.size();
  if (n * sizeof(E) >= prefault_bytes && out.capacity() - old < n) {
    // Grown as the insert would grow it, into memory the copy fills first.
    out.reserve(std::max(old + n, 2 * old));
    prefault_fill(out.data() + old, n * sizeof(E));
  }
  if (reinterpret_cast<std::uintptr_t>(src) % alignof(E) == 0) {
    const E* first = reinterpret_cast<const E*>(src);
    // One record (a repeated chunk's occurrence) is copied in by push_back,
    // which stays inline where the general insert does not.
    if (n == 1)
      out.push_back(*first);
    else
      out.insert(out.end(), first, first + n);
  } else {
    out.resize(old + n);
    std::memcpy(static_cast<void*>(out.data() + old), src, n * sizeof(E));
  }
}

template <class T>
Expected<> read_value(T& out, std::span<const std::byte> payload, u32 id, std::size_t offset, FourCCEndian endian) {
  if constexpr (is_std_vector<T>::value) {
    using E = typename T::value_type;
    static_assert(FileRecord<E>);
    if (payload.size() % sizeof(E) != 0)
      return std::unexpected(chunk_error(
          ErrorCode::ChunkSizeMismatch, id, offset,
          fmt::format("size {} is not a multiple of the {}-byte element", payload.size(), sizeof(E)), endian));
    out.clear();
    append_records(out, payload.data(), payload.size() / sizeof(E));
    return {};
  } else {
    static_assert(FileRecord<T>);
    if (payload.size() != sizeof(T))
      return std::unexpected(chunk_error(ErrorCode::ChunkSizeMismatch, id, offset,
                                         fmt::format("size {} != expected {}", payload.size(), sizeof(T)), endian));
    std::memcpy(static_cast<void*>(&out), payload.data(), sizeof(T));
    return {};
  }
}

// Little-endian helpers for hand-written codecs.
inline void append_bytes(std::vector<std::byte>& out, const void* data, std::size_t n) {
  if (n == 0) return;
  auto p = static_cast<const std::byte*>(data);
  out.insert(out.end(), p, p + n);
}
template <FileRecord T>
void append_value(std::vector<std::byte>& out, const T& v) {
  append_bytes(out, &v, sizeof(T));
}
template <FileRecord E>
void append_values(std::vector<std::byte>& out, const std::vector<E>& v) {
  append_bytes(out, v.data(), v.size() * sizeof(E));
}
inline void store_u32(std::vector<std::byte>& out, std::size_t at, u32 v) { std::memcpy(out.data() + at, &v, 4); }
inline u32 load_u32(std::span<const std::byte> data, std::size_t at) {
  u32 v;
  std::memcpy(&v, data.data() + at, 4);
  return v;
}

Error oversized_chunk_error(u32 id, std::size_t payload, FourCCEndian endian);

struct ChunkWriter {
  std::vector<std::byte>* out = nullptr;

  std::size_t begin_chunk(u32 id) {
    const u32 header[2] = {id, 0};
    append_bytes(*out, header, sizeof(header));
    return out->size() - 4;
  }
  // Patches the size of the chunk begun at `off`; a payload that does not fit
  // the u32 size field cannot be framed.
  Expected<> end_chunk(std::size_t off, u32 id, FourCCEndian endian) {
    return store_chunk_size(*out, off, out->size() - off - 4, id, endian);
  }
  static Expected<> store_chunk_size(std::vector<std::byte>& out, std::size_t off, std::size_t n, u32 id,
                                     FourCCEndian endian) {
    if (n > 0xFFFFFFFFull) [[unlikely]]
      return std::unexpected(oversized_chunk_error(id, n, endian));
    store_u32(out, off, static_cast<u32>(n));
    return {};
  }
};

}  // namespace detail

using detail::ChunkWriter;

// A member that a chunk row reads and writes, where one instance holds it:
// what a binding checks its attributes against.
struct ChunkMemberAt {
  u32 id = 0;
  const void* address = nullptr;
};

struct ChunkBlob {
  std::vector<std::byte> bytes;

  Expected<> write(std::vector<std::byte>& out) const {
    detail::append_bytes(out, bytes.data(), bytes.size());
    return {};
  }
  std::size_t size() const { return bytes.size(); }
  bool empty() const { return bytes.empty(); }
  friend bool operator==(const ChunkBlob&, const ChunkBlob&) = default;
};

}  // namespace ostrel::formats
