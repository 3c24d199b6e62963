#pragma once
// The one chunk engine of the project. Every chunked entity declares an
// explicit member table (ChunkTraits<T>) next to its type; read_entity and
// write_entity walk it. Unchanged entities rewrite byte-for-byte.
#include <algorithm>
#include <cstring>
#include <array>
#include <bit>
#include <optional>
#include <span>
#include <vector>

#include "core/chunk.h"
#include "core/string_block.h"

namespace ostrel::formats {

struct JournalEntry {
  u32 id = 0;
  i32 member = -1;
  u32 index = 0;
  friend bool operator==(const JournalEntry&, const JournalEntry&) = default;
};

struct PreservedChunk {
  u32 id = 0;
  std::vector<std::byte> payload;
  friend bool operator==(const PreservedChunk&, const PreservedChunk&) = default;
};

// A top-level chunk a write emitted: its id and the offset of its header in
// the output, for a hook that corrects the written bytes afterwards.
struct WrittenChunk {
  u32 id = 0;
  std::size_t offset = 0;
};

struct ChunkExtras {
  std::vector<JournalEntry> journal;
  std::vector<PreservedChunk> unknown;
  std::vector<std::byte> trailing;
  friend bool operator==(const ChunkExtras&, const ChunkExtras&) = default;
};

// Specialised for every chunked entity, right after the entity's definition:
//   static constexpr FourCCEndian endian;
//   static constexpr std::array<ChunkMember<T>, N> members;   (slot, id, codec ...)
// optional:
//   static constexpr auto prelude = &T::header;               (raw record before the first chunk)
//   static std::vector<JournalEntry> journal_for_write(const T&);
//     or Expected<std::optional<std::vector<JournalEntry>>> (nullopt: the stored journal)
//   static Expected<> after_write(const T&, std::vector<std::byte>& out, std::size_t base,
//                                 std::span<const WrittenChunk> chunks);   (the top-level chunks written)
//   static bool empty(const T&);                              (when nested as an optional member)
//   static constexpr bool reserve_on_write = true;            (write() sizes its buffer first)
template <class T>
struct ChunkTraits;

template <class T>
concept ChunkedEntity = requires {
  ChunkTraits<T>::endian;
  ChunkTraits<T>::members;
};

template <class T>
struct ChunkedFile : ChunkExtras {
  Expected<std::vector<std::byte>> write() const;
  // The same bytes appended to `out`, a buffer the caller may keep between
  // writes so that a large output does not come from fresh pages each time.
  Expected<> write_into(std::vector<std::byte>& out) const;
  // Parses into the entity as it is, without resetting it first.
  Expected<> read(std::span<const std::byte> data);
};

namespace detail {

template <ChunkedEntity T>
Expected<> read_entity(T& entity, std::span<const std::byte> data);
template <ChunkedEntity T>
Expected<> write_entity(const T& entity, std::vector<std::byte>& out);
// write_entity, with the payloads of the single members at `slots` appended
// by fill(slot, out) instead of their codecs; such a member counts as not
// empty. For a payload made on the fly (an encoded image) that would
// otherwise be built into the member first and copied from there.
template <ChunkedEntity T, class Fill>
Expected<> write_entity_filled(const T& entity, std::vector<std::byte>& out, std::span<const i32> slots, Fill&& fill);
// The entity's file with the payload of the single member at `slot` taken
// from `buffer`, where it lies from `head` on, made in the buffer's own
// storage: the rest of the file is written around the payload, so that a
// large payload is not copied into a second buffer. A payload encoded at the
// place payload_place() gives (room reserved after it) does not move at all.
template <ChunkedEntity T>
Expected<> write_entity_around(const T& entity, i32 slot, std::vector<std::byte>& buffer, std::size_t head = 0);
// Where the payload of the single member at `slot` starts in the entity's
// file as it would be written now; 0 when it would not be written once.
template <ChunkedEntity T>
std::size_t payload_place(const T& entity, i32 slot);
template <ChunkedEntity T>
std::vector<JournalEntry> fresh_journal(const T& entity);
template <ChunkedEntity T>
std::size_t encoded_size_hint(const T& entity);

}  // namespace detail

// One row of a member table.
template <class T>
struct ChunkMember {
  using Decode = Expected<> (*)(T&, std::span<const std::byte>, u32 id, std::size_t offset, FourCCEndian);
  using Encode = Expected<> (*)(const T&, u32 occurrence, std::vector<std::byte>& out);
  using Count = std::size_t (*)(const T&);
  using Empty = bool (*)(const T&);
  using Size = std::size_t (*)(const T&, u32 occurrence);
  // Repeated vector members: room for n more occurrences, taken only while
  // n elements fit in `bound` bytes.
  using Reserve = void (*)(T&, std::size_t n, std::size_t bound);

  u32 id = 0;
  i32 slot = 0;
  bool required = false;
  // 1: single member; N > 1: bounded repeated; 0: unbounded repeated.
  u32 budget = 1;
  // Position in the fresh order (ties keep slot order).
  i32 fresh = 0;
  // Single members decode into the member; repeated members append one occurrence.
  Decode decode = nullptr;
  Encode encode = nullptr;
  // Repeated members: occurrences held.
  Count count = nullptr;
  // Optional single members: nothing to write.
  Empty empty = nullptr;
  // Payload bytes of the member or of one occurrence, when the codec knows
  // them; only a hint for sizing the output.
  Size size = nullptr;
  Reserve reserve = nullptr;
  // Repeated members whose every occurrence is one record stored as it is in
  // the file: the record's size, and where occurrence k lies (nullptr past
  // the last), so that sizing and writing need no codec call per occurrence.
  // Such a member of unbounded budget also appends a record of the file
  // through `append`, which returns the occurrence it became.
  using Record = const std::byte* (*)(const T&, u32 occurrence);
  using Append = u32 (*)(T&, const std::byte* record);
  u32 occurrence_size = 0;
  Record record = nullptr;
  Append append = nullptr;
  // The data member the row reads into, for checks that another table (a
  // binding's) reaches it; null where a custom row names none.
  using Address = const void* (*)(const T&);
  Address address = nullptr;

  constexpr bool repeated() const { return budget != 1; }
};

// A chunk that may occur up to N times: occurrence k fills items[k], and
// `count` says how many are filled. A count set above N is read as N.
template <class E, std::size_t N>
struct RepeatedChunk {
  using value_type = E;
  static constexpr std::size_t capacity = N;

  std::array<E, N> items{};
  std::size_t count = 0;

  std::size_t size() const { return count < N ? count : N; }
  friend bool operator==(const RepeatedChunk&, const RepeatedChunk&) = default;
};

template <class T>
struct is_repeated_chunk : std::false_type {};
template <class E, std::size_t N>
struct is_repeated_chunk<RepeatedChunk<E, N>> : std::true_type {};

// Codecs by member type. A format may pass its own codec type with the same
// three static functions.
template <class M, class = void>
struct DefaultCodec;

template <class T>
struct is_std_optional : std::false_type {};
template <class M>
struct is_std_optional<std::optional<M>> : std::true_type {};

template <FileRecord M>
  requires(!ChunkedEntity<M> && !is_std_optional<M>::value)
struct DefaultCodec<M> {
  static Expected<> decode(M& m, std::span<const std::byte> p, u32 id, std::size_t off, FourCCEndian e) {
    return detail::read_value(m, p, id, off, e);
  }
  static Expected<> encode(const M& m, std::vector<std::byte>& out) {
    detail::append_value(out, m);
    return {};
  }
  static std::size_t size(const M&) { return sizeof(M); }
  static bool empty(const M& m) {
    if constexpr (std::equality_comparable<M>)
      return m == M{};
    else
      return false;
  }
};

template <FileRecord E, class A>
struct DefaultCodec<std::vector<E, A>> {
  static Expected<> decode(std::vector<E, A>& m, std::span<const std::byte> p, u32 id, std::size_t off,
                           FourCCEndian e) {
    return detail::read_value(m, p, id, off, e);
  }
  static Expected<> encode(const std::vector<E, A>& m, std::vector<std::byte>& out) {
    detail::append_bytes(out, m.data(), m.size() * sizeof(E));
    return {};
  }
  static bool empty(const std::vector<E, A>& m) { return m.empty(); }
  static std::size_t size(const std::vector<E, A>& m) { return m.size() * sizeof(E); }
};

template <>
struct DefaultCodec<StringBlock> {
  static Expected<> decode(StringBlock& m, std::span<const std::byte> p, u32, std::size_t, FourCCEndian) {
    return m.read(p);
  }
  static Expected<> encode(const StringBlock& m, std::vector<std::byte>& out) { return m.write(out); }
  static bool empty(const StringBlock& m) { return m.empty(); }
  static std::size_t size(const StringBlock& m) { return m.size(); }
};

template <>
struct DefaultCodec<ChunkBlob> {
  static Expected<> decode(ChunkBlob& m, std::span<const std::byte> p, u32, std::size_t, FourCCEndian) {
    m.bytes.assign(p.begin(), p.end());
    return {};
  }
  static Expected<> encode(const ChunkBlob& m, std::vector<std::byte>& out) { return m.write(out); }
  static bool empty(const ChunkBlob& m) { return m.empty(); }
  static std::size_t size(const ChunkBlob& m) { return m.size(); }
};

template <class M>
struct DefaultCodec<std::optional<M>> {
  static Expected<> decode(std::optional<M>& m, std::span<const std::byte> p, u32 id, std::size_t off,
                           FourCCEndian e) {
    M value{};
    auto r = DefaultCodec<M>::decode(value, p, id, off, e);
    if (!r) return r;
    m = std::move(value);
    return {};
  }
  static Expected<> encode(const std::optional<M>& m, std::vector<std::byte>& out) {
    if (!m) return {};
    return DefaultCodec<M>::encode(*m, out);
  }
  static bool empty(const std::optional<M>& m) { return !m.has_value(); }
  static std::size_t size(const std::optional<M>& m)
    requires requires(const M& v) { DefaultCodec<M>::size(v); }
  {
    return m ? DefaultCodec<M>::size(*m) : 0;
  }
};

// A nested chunked entity (the MOGP body): its own walk over the payload.
template <ChunkedEntity M>
struct DefaultCodec<M> {
  static Expected<> decode(M& m, std::span<const std::byte> p, u32, std::size_t, FourCCEndian) {
    return detail::read_entity(m, p);
  }
  static Expected<> encode(const M& m, std::vector<std::byte>& out) { return detail::write_entity(m, out); }
  static std::size_t size(const M& m) { return detail::encoded_size_hint(m); }
  static bool empty(const M& m) {
    if constexpr (requires { ChunkTraits<M>::empty(m); })
      return ChunkTraits<M>::empty(m);
    else
      return false;
  }
};

namespace detail {
template <class P>
struct member_pointer_traits;
template <class C, class M>
struct member_pointer_traits<M C::*> {
  using member_type = M;
};
template <auto Ptr>
using member_t = typename member_pointer_traits<decltype(Ptr)>::member_type;
}  // namespace detail

// A single member at `Ptr`: holds the first chunk with its id.
template <class T, auto Ptr, class Codec = DefaultCodec<detail::member_t<Ptr>>>
constexpr ChunkMember<T> single(u32 id, i32 slot, bool required = false, i32 fresh = 0) {
  ChunkMember<T> m;
  m.id = id;
  m.slot = slot;
  m.required = required;
  m.budget = 1;
  m.fresh = fresh;
  m.decode = [](T& e, std::span<const std::byte> p, u32 cid, std::size_t off, FourCCEndian en) -> Expected<> {
    return Codec::decode(e.*Ptr, p, cid, off, en);
  };
  m.encode = [](const T& e, u32, std::vector<std::byte>& out) -> Expected<> { return Codec::encode(e.*Ptr, out); };
  m.empty = [](const T& e) -> bool { return Codec::empty(e.*Ptr); };
  m.address = [](const T& e) -> const void* { return &(e.*Ptr); };
  if constexpr (requires(const detail::member_t<Ptr>& v) { Codec::size(v); })
    m.size = [](const T& e, u32) -> std::size_t { return Codec::size(e.*Ptr); };
  return m;
}

// A repeated member at `Ptr`: a std::vector with one element per occurrence
// (budget 0 is unbounded), or a RepeatedChunk, whose capacity bounds the budget.
template <class T, auto Ptr, class Codec = DefaultCodec<typename detail::member_t<Ptr>::value_type>>
constexpr ChunkMember<T> repeated(u32 id, i32 slot, u32 budget = 0, bool required = false, i32 fresh = 0) {
  using M = detail::member_t<Ptr>;
  using E = typename M::value_type;
  ChunkMember<T> m;
  m.id = id;
  m.slot = slot;
  m.required = required;
  m.fresh = fresh;
  m.address = [](const T& e) -> const void* { return &(e.*Ptr); };
  if constexpr (is_repeated_chunk<M>::value) {
    constexpr u32 cap = static_cast<u32>(M::capacity);
    m.budget = (budget == 0 || budget == 1 || budget > cap) ? cap : budget;
    // The member's count names the elements the file filled: an occurrence
    // counts, and takes its slot, only once it decoded.
    m.decode = [](T& e, std::span<const std::byte> p, u32 cid, std::size_t off, FourCCEndian en) -> Expected<> {
      auto& r = e.*Ptr;
      std::size_t k = r.size();
      if (k >= M::capacity)
        return std::unexpected(detail::chunk_error(ErrorCode::ChunkSizeMismatch, cid, off,
                                           fmt::format("more than {} occurrences", M::capacity), en));
      E value{};
      if (auto decoded = Codec::decode(value, p, cid, off, en); !decoded) return decoded;
      r.items[k] = std::move(value);
      r.count = k + 1;
      return {};
    };
    m.encode = [](const T& e, u32 k, std::vector<std::byte>& out) -> Expected<> {
      return Codec::encode((e.*Ptr).items[k], out);
    };
    m.count = [](const T& e) -> std::size_t { return (e.*Ptr).size(); };
    if constexpr (requires(const E& v) { Codec::size(v); })
      m.size = [](const T& e, u32 k) -> std::size_t { return Codec::size((e.*Ptr).items[k]); };
  } else {
    m.budget = budget == 1 ? 0 : budget;
    // Decoded into a value on the stack, which stays in cache, then moved
    // into the member's storage (reserved by read_entity).
    m.decode = [](T& e, std::span<const std::byte> p, u32 cid, std::size_t off, FourCCEndian en) -> Expected<> {
      if constexpr (std::is_same_v<Codec, DefaultCodec<E>> && FileRecord<E> && !ChunkedEntity<E> &&
                    !is_std_optional<E>::value) {
        // A whole record of the payload's exact size: copied straight in.
        if (p.size() == sizeof(E)) {
          detail::append_records(e.*Ptr, p.data(), 1);
          return {};
        }
      }
      E value{};
      auto r = Codec::decode(value, p, cid, off, en);
      if (!r) return r;
      (e.*Ptr).push_back(std::move(value));
      return {};
    };
    m.encode = [](const T& e, u32 k, std::vector<std::byte>& out) -> Expected<> {
      return Codec::encode((e.*Ptr)[k], out);
    };
    m.count = [](const T& e) -> std::size_t { return (e.*Ptr).size(); };
    m.reserve = [](T& e, std::size_t n, std::size_t bound) {
      if (n <= bound / sizeof(E)) (e.*Ptr).reserve((e.*Ptr).size() + n);
    };
    if constexpr (requires(const E& v) { Codec::size(v); })
      m.size = [](const T& e, u32 k) -> std::size_t { return Codec::size((e.*Ptr)[k]); };
    if constexpr (std::is_same_v<Codec, DefaultCodec<E>> && FileRecord<E> && !ChunkedEntity<E> &&
                  !is_std_optional<E>::value && !is_std_vector<E>::value) {
      m.occurrence_size = static_cast<u32>(sizeof(E));
      m.record = [](const T& e, u32 k) -> const std::byte* {
        const auto& v = e.*Ptr;
        return k < v.size() ? reinterpret_cast<const std::byte*>(v.data() + k) : nullptr;
      };
      if (m.budget == 0)
        m.append = [](T& e, const std::byte* record) -> u32 {
          auto& v = e.*Ptr;
          const auto k = static_cast<u32>(v.size());
          detail::append_records(v, record, 1);
          return k;
        };
    }
  }
  return m;
}

// A member with entity-level codecs, for payloads that depend on more than
// the member itself (counts restamped from the whole entity, say).
template <class T>
constexpr ChunkMember<T> custom(u32 id, i32 slot, typename ChunkMember<T>::Decode decode,
                                typename ChunkMember<T>::Encode encode, typename ChunkMember<T>::Empty empty = nullptr,
                                bool required = false, i32 fresh = 0, typename ChunkMember<T>::Size size = nullptr) {
  ChunkMember<T> m;
  m.id = id;
  m.slot = slot;
  m.required = required;
  m.fresh = fresh;
  m.decode = decode;
  m.encode = encode;
  m.empty = empty;
  m.size = size;
  return m;
}

namespace detail {

template <class T>
constexpr const ChunkMember<T>* find_member_by_id(u32 id) {
  for (const auto& m : ChunkTraits<T>::members)
    if (m.id == id) return &m;
  return nullptr;
}

template <class T>
constexpr i32 max_slot() {
  i32 s = 2;
  for (const auto& m : ChunkTraits<T>::members) s = std::max(s, m.slot);
  return s;
}

// Member table index by slot, -1 where the slot is no chunk member.
template <class T>
inline constexpr auto member_index_by_slot = [] {
  std::array<i32, static_cast<std::size_t>(max_slot<T>()) + 1> index{};
  for (auto& i : index) i = -1;
  for (std::size_t i = 0; i < ChunkTraits<T>::members.size(); ++i) {
    i32 slot = ChunkTraits<T>::members[i].slot;
    if (slot >= 0 && index[static_cast<std::size_t>(slot)] < 0) index[static_cast<std::size_t>(slot)] = static_cast<i32>(i);
  }
  return index;
}();

// Member table index by chunk id: an open-addressed table built at compile
// time, so that the walk finds a chunk's member with a hash and about one
// comparison however long the table is. An id listed twice maps to its first
// member, as a scan in table order would find.
template <class T>
constexpr std::size_t id_table_size = std::max<std::size_t>(16, std::bit_ceil(ChunkTraits<T>::members.size() * 4));

template <class T>
constexpr std::size_t id_hash(u32 id) {
  constexpr int bits = std::countr_zero(id_table_size<T>);
  return static_cast<std::size_t>((id * 0x9E3779B1u) >> (32 - bits));
}

template <class T>
inline constexpr auto member_index_by_id = [] {
  constexpr auto& ms = ChunkTraits<T>::members;
  constexpr std::size_t mask = id_table_size<T> - 1;
  std::array<i16, id_table_size<T>> table{};
  for (auto& t : table) t = -1;
  for (std::size_t i = 0; i < ms.size(); ++i) {
    std::size_t h = id_hash<T>(ms[i].id);
    bool listed = false;
    while (table[h] >= 0) {
      listed = listed || ms[static_cast<std::size_t>(table[h])].id == ms[i].id;
      h = (h + 1) & mask;
    }
    if (!listed) table[h] = static_cast<i16>(i);
  }
  return table;
}();

// The index of the member table row for `id`, or the table's size if none.
template <class T>
inline std::size_t find_member_index(u32 id) {
  constexpr auto& ms = ChunkTraits<T>::members;
  constexpr auto& table = member_index_by_id<T>;
  constexpr std::size_t mask = id_table_size<T> - 1;
  for (std::size_t h = id_hash<T>(id);; h = (h + 1) & mask) {
    const i16 i = table[h];
    if (i < 0) return ms.size();
    if (ms[static_cast<std::size_t>(i)].id == id) return static_cast<std::size_t>(i);
  }
}

template <class T>
constexpr const ChunkMember<T>* find_member_by_slot(i32 slot) {
  constexpr auto& index = member_index_by_slot<T>;
  if (slot < 0 || static_cast<std::size_t>(slot) >= index.size() || index[static_cast<std::size_t>(slot)] < 0)
    return nullptr;
  return &ChunkTraits<T>::members[static_cast<std::size_t>(index[static_cast<std::size_t>(slot)])];
}

// Member table indices in fresh order (ties keep slot order), worked out
// once at compile time.
template <class T>
inline constexpr auto fresh_order = [] {
  constexpr auto& ms = ChunkTraits<T>::members;
  std::array<std::size_t, ms.size()> order{};
  for (std::size_t i = 0; i < ms.size(); ++i) order[i] = i;
  auto before = [&](std::size_t a, std::size_t b) {
    if (ms[a].fresh != ms[b].fresh) return ms[a].fresh < ms[b].fresh;
    return ms[a].slot < ms[b].slot;
  };
  // Insertion sort: stable, and the tables are short.
  for (std::size_t i = 1; i < order.size(); ++i)
    for (std::size_t j = i; j > 0 && before(order[j], order[j - 1]); --j) std::swap(order[j], order[j - 1]);
  return order;
}();

template <class T>
constexpr bool has_prelude = requires { ChunkTraits<T>::prelude; };

// Appends small records (journal entries, written chunks) to a vector sized
// once ahead of a walk: each is stored by index, with no capacity check or
// out-of-line call per chunk, and the vector is cut to what was filled when
// the filler goes, on every return path.
template <class E>
class Filler {
 public:
  Filler(std::vector<E>& v, std::size_t more) : v_(v), n_(v.size()) { v_.resize(n_ + more); }
  Filler(const Filler&) = delete;
  Filler& operator=(const Filler&) = delete;
  ~Filler() { v_.resize(n_); }
  // The next slot, for the caller to fill field by field: an entry built as
  // a whole is kept on the stack across the walk's calls and read back wider
  // than it was stored, which stalls on store forwarding at every chunk.
  [[gnu::always_inline]] E& next() {
    if (n_ < v_.size()) [[likely]]
      return v_[n_++];
    ++n_;
    return v_.emplace_back();
  }
  std::size_t size() const { return n_; }

 private:
  std::vector<E>& v_;
  std::size_t n_;
};

[[gnu::always_inline]] inline void set_entry(JournalEntry& e, u32 id, i32 member, u32 index) {
  e.id = id;
  e.member = member;
  e.index = index;
}

template <ChunkedEntity T>
Expected<> read_entity(T& entity, std::span<const std::byte> data) {
  constexpr auto& ms = ChunkTraits<T>::members;
  constexpr FourCCEndian endian = ChunkTraits<T>::endian;
  std::array<bool, ms.size()> took{};
  std::size_t pos = 0;
  if constexpr (has_prelude<T>) {
    auto& pre = entity.*(ChunkTraits<T>::prelude);
    using P = std::remove_cvref_t<decltype(pre)>;
    static_assert(FileRecord<P>);
    if (data.size() < sizeof(P))
      return std::unexpected(make_error(ErrorCode::ChunkTruncated,
                                        fmt::format("header prelude at offset {:#x}: {} bytes needed, {} left", 0,
                                                    sizeof(P), data.size())));
    std::memcpy(static_cast<void*>(&pre), data.data(), sizeof(P));
    pos = sizeof(P);
  }
  // A first walk over the chunk headers counts the chunks, so that the
  // journal and the repeated members are sized once, each reservation bounded
  // by the bytes of the input; a second walk fills the members. The headers
  // form a chain of dependent loads (each is found through the size before
  // it), so the counting walk prefetches the bytes ahead of it: the chain then
  // runs from cache instead of waiting on memory at every step, and the
  // filling walk finds each next header where its payload copy brought it.
  std::size_t end = pos;
  std::size_t chunks = 0;
  {
    std::array<std::size_t, ms.size()> occurrences{};
    constexpr std::size_t ahead = 16384;
    std::size_t fetched = pos;
    for (std::size_t p = pos; data.size() - p >= 8;) {
      const u32 size = load_u32(data, p + 4);
      if (static_cast<u64>(size) > data.size() - p - 8) break;
      if (std::size_t i = find_member_index<T>(load_u32(data, p)); i < ms.size()) ++occurrences[i];
      ++chunks;
      p += 8 + static_cast<std::size_t>(size);
      end = p;
      // Past a large payload nothing between the headers is wanted.
      fetched = std::max(fetched, p);
      for (const std::size_t until = std::min(p + ahead, data.size()); fetched < until; fetched += 64)
        __builtin_prefetch(data.data() + fetched);
    }
    for (std::size_t i = 0; i < ms.size(); ++i)
      if (ms[i].reserve && occurrences[i] > 1) ms[i].reserve(entity, occurrences[i], data.size());
  }
  // Every chunk of the walk gets one entry.
  Filler<JournalEntry> journal(entity.journal, chunks);
  for (std::size_t p = pos; p < end;) {
    const u32 id = load_u32(data, p), size = load_u32(data, p + 4);
    const auto payload = data.subspan(p + 8, size);
    std::size_t mi = find_member_index<T>(id);
    if (mi < ms.size() && ms[mi].append && size == ms[mi].occurrence_size) {
      // One record of a repeated member: appended without a codec call.
      const u32 k = ms[mi].append(entity, payload.data());
      took[mi] = true;
      set_entry(journal.next(), id, ms[mi].slot, k);
      p += 8 + static_cast<std::size_t>(size);
      continue;
    }
    u32 k = 0;
    if (mi < ms.size()) {
      const auto& m = ms[mi];
      bool room;
      if (m.repeated()) {
        k = static_cast<u32>(m.count(entity));
        room = m.budget == 0 || k < m.budget;
      } else {
        room = !took[mi];
      }
      if (!room) mi = ms.size();
    }
    if (mi < ms.size()) {
      const auto& m = ms[mi];
      auto r = m.decode(entity, payload, id, p, endian);
      if (!r) return r;
      took[mi] = true;
      set_entry(journal.next(), id, m.slot, k);
    } else {
      set_entry(journal.next(), id, -1, static_cast<u32>(entity.unknown.size()));
      entity.unknown.push_back(PreservedChunk{id, std::vector<std::byte>(payload.begin(), payload.end())});
    }
    p += 8 + static_cast<std::size_t>(size);
  }
  pos = end;
  if (data.size() - pos >= 8)
    return std::unexpected(chunk_error(ErrorCode::ChunkTruncated, load_u32(data, pos), pos,
                                       fmt::format("size {} overruns the buffer", load_u32(data, pos + 4)), endian));
  if (pos < data.size()) entity.trailing.assign(data.begin() + static_cast<std::ptrdiff_t>(pos), data.end());
  // Required members, first in slot order.
  const ChunkMember<T>* missing = nullptr;
  for (std::size_t i = 0; i < ms.size(); ++i) {
    if (!ms[i].required || took[i]) continue;
    if (!missing || ms[i].slot < missing->slot) missing = &ms[i];
  }
  if (missing)
    return std::unexpected(make_error(ErrorCode::ChunkMissing,
                                      fmt::format("required chunk {} is absent", fourcc_letters(missing->id, endian))));
  return {};
}

template <ChunkedEntity T>
using SlotCounters = std::array<u32, static_cast<std::size_t>(max_slot<T>()) + 1>;

template <ChunkedEntity T>
Expected<> emit_journal_member(ChunkWriter& w, const T& entity, i32 slot, u32 k, SlotCounters<T>& counters) {
  constexpr FourCCEndian endian = ChunkTraits<T>::endian;
  const ChunkMember<T>* m = find_member_by_slot<T>(slot);
  if (!m) return {};
  if (m->record) {
    // A record chunk: its header and the record as it is held.
    if (const std::byte* record = m->record(entity, k)) {
      // Grown once for both (the output is reserved ahead): one call and a
      // short zero-fill of bytes about to be overwritten cost less than two
      // range inserts.
      auto& out = *w.out;
      const std::size_t at = out.size();
      out.resize(at + 8 + m->occurrence_size);
      const u32 header[2] = {m->id, m->occurrence_size};
      std::memcpy(out.data() + at, header, sizeof header);
      std::memcpy(out.data() + at + 8, record, m->occurrence_size);
      ++counters[static_cast<std::size_t>(slot)];
      return {};
    }
  }
  if (m->repeated()) {
    std::size_t n = m->count(entity);
    if (k >= n)
      return std::unexpected(chunk_size_error(fmt::format("journal references occurrence {} of chunk {}, only {} present",
                                                          k, fourcc_letters(m->id, endian), n)));
  }
  std::size_t off = w.begin_chunk(m->id);
  if (auto r = m->encode(entity, k, *w.out); !r) return r;
  if (auto r = w.end_chunk(off, m->id, endian); !r) return r;
  ++counters[static_cast<std::size_t>(slot)];
  return {};
}

template <ChunkedEntity T>
Expected<> write_entity(const T& entity, std::vector<std::byte>& out) {
  return write_entity_filled(entity, out, {}, [](i32, std::vector<std::byte>&) -> Expected<> { return {}; });
}

template <ChunkedEntity T, class Fill>
Expected<> write_entity_filled(const T& entity, std::vector<std::byte>& out, std::span<const i32> slots,
                               Fill&& fill) {
  constexpr auto& ms = ChunkTraits<T>::members;
  constexpr FourCCEndian endian = ChunkTraits<T>::endian;
  const std::size_t base = out.size();
  auto filled = [&](i32 slot) { return std::find(slots.begin(), slots.end(), slot) != slots.end(); };
  if constexpr (has_prelude<T>) append_value(out, entity.*(ChunkTraits<T>::prelude));
  ChunkWriter w{&out};
  SlotCounters<T> counters{};
  // The hook after the write gets the chunks as they went out, so that it
  // need not walk the written bytes again.
  constexpr bool lists_chunks = requires(std::span<const WrittenChunk> c) {
    ChunkTraits<T>::after_write(entity, out, base, c);
  };
  std::vector<WrittenChunk> written_chunks;
  std::optional<Filler<WrittenChunk>> written;
  auto emit = [&](i32 slot, u32 k) -> Expected<> {
    const std::size_t at = out.size();
    if (const ChunkMember<T>* m = find_member_by_slot<T>(slot); m && !m->repeated() && filled(slot)) {
      std::size_t off = w.begin_chunk(m->id);
      if (auto r = fill(slot, out); !r) return r;
      if (auto r = w.end_chunk(off, m->id, endian); !r) return r;
      ++counters[static_cast<std::size_t>(slot)];
    } else if (auto r = emit_journal_member(w, entity, slot, k, counters); !r) {
      return r;
    }
    if constexpr (lists_chunks)
      if (out.size() != at) {
        WrittenChunk& c = written->next();
        c.id = find_member_by_slot<T>(slot)->id;
        c.offset = at;
      }
    return {};
  };

  auto replay = [&](const std::vector<JournalEntry>& journal) -> Expected<> {
    if constexpr (lists_chunks) written.emplace(written_chunks, journal.size());
    for (const auto& e : journal) {
      if (e.member < 0) {
        if (e.index >= entity.unknown.size())
          return std::unexpected(chunk_size_error(fmt::format("journal references unknown chunk {}, only {} preserved",
                                                              e.index, entity.unknown.size())));
        const auto& pc = entity.unknown[e.index];
        if constexpr (lists_chunks) {
          WrittenChunk& c = written->next();
          c.id = pc.id;
          c.offset = out.size();
        }
        std::size_t off = w.begin_chunk(pc.id);
        append_bytes(out, pc.payload.data(), pc.payload.size());
        if (auto r = w.end_chunk(off, pc.id, endian); !r) return r;
      } else if (auto r = emit(e.member, e.index); !r) {
        return r;
      }
    }
    return {};
  };
  if constexpr (requires { ChunkTraits<T>::journal_for_write(entity); }) {
    // Either a journal to replay, or Expected<optional<journal>>: an error
    // ends the write, an empty optional replays the stored journal.
    auto chosen = ChunkTraits<T>::journal_for_write(entity);
    if constexpr (std::is_same_v<decltype(chosen), std::vector<JournalEntry>>) {
      if (auto r = replay(chosen); !r) return r;
    } else {
      if (!chosen) return std::unexpected(std::move(chosen.error()));
      if (auto r = replay(*chosen ? **chosen : entity.journal); !r) return r;
    }
  } else {
    if (auto r = replay(entity.journal); !r) return r;
  }

  for (std::size_t i : fresh_order<T>) {
    const auto& m = ms[i];
    u32 done = counters[static_cast<std::size_t>(m.slot)];
    if (m.repeated()) {
      std::size_t n = m.count(entity);
      for (std::size_t k = done; k < n; ++k)
        if (auto r = emit(m.slot, static_cast<u32>(k)); !r) return r;
    } else if (done == 0 && (m.required || filled(m.slot) || !(m.empty && m.empty(entity)))) {
      if (auto r = emit(m.slot, 0); !r) return r;
    }
  }
  append_bytes(out, entity.trailing.data(), entity.trailing.size());
  if constexpr (lists_chunks) {
    written.reset();
    if (auto r = ChunkTraits<T>::after_write(entity, out, base, std::span<const WrittenChunk>(written_chunks)); !r)
      return r;
  }
  return {};
}

// Writes the entity with the payload at `slot` left out; `at` gets where
// each time it would start.
template <ChunkedEntity T>
Expected<> write_entity_without(const T& entity, i32 slot, std::vector<std::byte>& out, std::vector<std::size_t>& at) {
  const i32 slots[] = {slot};
  return write_entity_filled(entity, out, slots, [&](i32, std::vector<std::byte>& o) -> Expected<> {
    at.push_back(o.size());
    return {};
  });
}

template <ChunkedEntity T>
std::size_t payload_place(const T& entity, i32 slot) {
  std::vector<std::byte> scratch;
  scratch.reserve(encoded_size_hint(entity));
  std::vector<std::size_t> at;
  if (!write_entity_without(entity, slot, scratch, at) || at.size() != 1) return 0;
  return at[0];
}

template <ChunkedEntity T>
Expected<> write_entity_around(const T& entity, i32 slot, std::vector<std::byte>& buffer, std::size_t head) {
  const std::size_t n = buffer.size() - head;
  std::vector<std::byte> rest;
  rest.reserve(encoded_size_hint(entity));
  std::vector<std::size_t> at;
  if (auto r = write_entity_without(entity, slot, rest, at); !r) return r;
  if (at.size() != 1) {
    // Written never, or more than once (a journal naming it twice): plainly.
    std::vector<std::byte> file;
    const i32 slots[] = {slot};
    auto r = write_entity_filled(entity, file, slots, [&](i32, std::vector<std::byte>& out) -> Expected<> {
      append_bytes(out, buffer.data() + head, n);
      return {};
    });
    if (r) buffer = std::move(file);
    return r;
  }
  const std::size_t p = at[0], tail = rest.size() - p;
  const u32 id = find_member_by_slot<T>(slot)->id;
  if (auto s = ChunkWriter::store_chunk_size(rest, p - 4, n, id, ChunkTraits<T>::endian); !s) return s;
  if (p > head) {
    buffer.resize(p + n + tail);
    std::memmove(buffer.data() + p, buffer.data() + head, n);
  } else {
    if (p < head) std::memmove(buffer.data() + p, buffer.data() + head, n);
    buffer.resize(p + n + tail);
  }
  std::memcpy(buffer.data(), rest.data(), p);
  std::memcpy(buffer.data() + p + n, rest.data() + p, tail);
  return {};
}

// A read that replaces: parses into a fresh entity and moves it in only on
// success, so a failed read leaves the entity as it was and a good one keeps
// nothing of the old journal or the repeated members.
template <ChunkedEntity T>
Expected<> read_replacing(T& entity, std::span<const std::byte> data) {
  T fresh;
  if (auto r = read_entity(fresh, data); !r) return r;
  entity = std::move(fresh);
  return {};
}

template <ChunkedEntity T>
std::vector<JournalEntry> fresh_journal(const T& entity) {
  constexpr auto& ms = ChunkTraits<T>::members;
  std::vector<JournalEntry> j;
  for (std::size_t i : fresh_order<T>) {
    const auto& m = ms[i];
    if (m.repeated()) {
      std::size_t n = m.count(entity);
      for (std::size_t k = 0; k < n; ++k) j.push_back(JournalEntry{m.id, m.slot, static_cast<u32>(k)});
    } else if (m.required || !(m.empty && m.empty(entity))) {
      j.push_back(JournalEntry{m.id, m.slot, 0});
    }
  }
  return j;
}

// The bytes a write of the entity as it stands will about take: the prelude,
// every member and occurrence with its chunk header, the preserved chunks and
// the trailing bytes. Members whose codec cannot tell count their header only.
template <ChunkedEntity T>
std::size_t encoded_size_hint(const T& entity) {
  std::size_t n = entity.trailing.size();
  if constexpr (has_prelude<T>) n += sizeof(entity.*(ChunkTraits<T>::prelude));
  for (const auto& pc : entity.unknown) n += 8 + pc.payload.size();
  for (const auto& m : ChunkTraits<T>::members) {
    const std::size_t k = m.repeated() ? m.count(entity) : 1;
    if (m.occurrence_size) {
      n += k * (8 + std::size_t{m.occurrence_size});
      continue;
    }
    for (std::size_t i = 0; i < k; ++i) n += 8 + (m.size ? m.size(entity, static_cast<u32>(i)) : 0);
  }
  return n;
}

}  // namespace detail

template <class T>
Expected<> ChunkedFile<T>::write_into(std::vector<std::byte>& out) const {
  // Opt-in: one allocation instead of repeated growth for large entities.
  if constexpr (requires { ChunkTraits<T>::reserve_on_write; })
    if (ChunkTraits<T>::reserve_on_write) {
      const std::size_t n = detail::encoded_size_hint(static_cast<const T&>(*this));
      if (out.capacity() - out.size() < n) {
        out.reserve(out.size() + n);
        prefault_fill(out.data() + out.size(), n);
      }
    }
  return detail::write_entity(static_cast<const T&>(*this), out);
}

template <class T>
Expected<std::vector<std::byte>> ChunkedFile<T>::write() const {
  std::vector<std::byte> out;
  if (auto r = write_into(out); !r) return std::unexpected(std::move(r.error()));
  return out;
}

template <class T>
Expected<> ChunkedFile<T>::read(std::span<const std::byte> data) {
  return detail::read_entity(static_cast<T&>(*this), data);
}

}  // namespace ostrel::formats

// The chunk walks of one entity, declared `extern` beside the entity (PREFIX
// extern) and instantiated once in its format's library (empty PREFIX), both
// inside ostrel::formats::detail.
#define OSTREL_CHUNK_WALKS(PREFIX, E)                                            \
  PREFIX template Expected<> read_entity<E>(E&, std::span<const std::byte>);     \
  PREFIX template Expected<> write_entity<E>(const E&, std::vector<std::byte>&); \
  PREFIX template std::size_t encoded_size_hint<E>(const E&);
