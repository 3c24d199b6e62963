#pragma once
// The entity of the chunk engine harness, with one member of every kind: a
// prelude, a required single, bounded and unbounded repeated members, a
// string block, an optional record and a nested chunked entity.
#include <optional>
#include <vector>

#include "core/chunked_file.h"
#include "core/common_records.h"

namespace ostrel::fuzz {

struct EnginePrelude {
  u32 version = 0;
  u16 flags = 0;
  u16 count = 0;
};

struct Inner : formats::ChunkedFile<Inner> {
  std::vector<u32> values;
  formats::StringBlock names;
};

struct FuzzEntity : formats::ChunkedFile<FuzzEntity> {
  EnginePrelude header;
  u32 mver = 0;
  formats::RepeatedChunk<std::vector<u16>, 3> bounded;
  std::vector<formats::ChunkBlob> parts;
  formats::StringBlock names;
  std::vector<formats::common::C3Vector> vertices;
  std::optional<formats::common::CAaBox> bounds;
  Inner inner;
  std::vector<std::vector<u8>> limited;
};

}  // namespace ostrel::fuzz

template <>
struct ostrel::formats::ChunkTraits<ostrel::fuzz::Inner> {
  using T = ostrel::fuzz::Inner;
  static constexpr FourCCEndian endian = FourCCEndian::Reversed;
  static constexpr std::array<ChunkMember<T>, 2> members{{
      single<T, &T::values>(ostrel::formats::fourcc("IVAL"), 3, false, 0),
      single<T, &T::names>(ostrel::formats::fourcc("INAM"), 4, false, 1),
  }};
  // Written only when it holds something or was read.
  static bool empty(const T& e) {
    return e.values.empty() && e.names.empty() && e.journal.empty() && e.unknown.empty() && e.trailing.empty();
  }
};

template <>
struct ostrel::formats::ChunkTraits<ostrel::fuzz::FuzzEntity> {
  using T = ostrel::fuzz::FuzzEntity;
  static constexpr FourCCEndian endian = FourCCEndian::Reversed;
  static constexpr auto prelude = &T::header;
  static constexpr bool reserve_on_write = true;
  static constexpr std::array<ChunkMember<T>, 8> members{{
      single<T, &T::mver>(ostrel::formats::fourcc("MVER"), 3, true, 0),
      repeated<T, &T::bounded>(ostrel::formats::fourcc("MBND"), 4, 0, false, 5),
      repeated<T, &T::parts>(ostrel::formats::fourcc("PART"), 5, 0, false, 6),
      single<T, &T::names>(ostrel::formats::fourcc("MNAM"), 6, false, 1),
      single<T, &T::vertices>(ostrel::formats::fourcc("MVRT"), 7, false, 2),
      single<T, &T::bounds>(ostrel::formats::fourcc("MBOX"), 8, false, 3),
      single<T, &T::inner>(ostrel::formats::fourcc("MINR"), 9, false, 4),
      repeated<T, &T::limited>(ostrel::formats::fourcc("MLIM"), 10, 2, false, 7),
  }};
};
