#pragma once
// The records of a generated layout: one vector implementation for every
// record type. Records without strings are made, copied and moved as bytes, so
// the family's 2,800 layouts compile no vector code of their own; a record
// with strings adds its special members as plain functions, which its Python
// class is bound with too.
#include <algorithm>
#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

#include "core/types.h"

namespace ostrel::db {

// How a record of one type is made, copied, moved and destroyed. Null
// functions mean bytes: made by zeroing (integers 0, floats +0.0: a
// value-initialised record), copied and moved by memcpy, nothing to destroy.
// The functions are those the Python face binds the record class with.
struct RecordKind {
  u32 size = 0;
  u32 align = 0;
  void (*construct)(void* storage) = nullptr;                  // value-initialises
  void (*copy)(void* storage, const void* source) = nullptr;   // copy-constructs
  void (*move)(void* storage, void* source) noexcept = nullptr;  // move-constructs
  void (*destroy)(void* value) noexcept = nullptr;
  void (*assign)(void* to, const void* from) = nullptr;         // copy-assigns
};

// A growable array of records of one kind, reached by index; what the typed
// vector and the erased record operations share. Copies are sized exactly.
class RecordStore {
 public:
  explicit RecordStore(const RecordKind& kind) noexcept : kind_(&kind) {}
  RecordStore(const RecordStore& other);
  RecordStore(RecordStore&& other) noexcept;
  RecordStore& operator=(const RecordStore& other);
  RecordStore& operator=(RecordStore&& other) noexcept;
  ~RecordStore();

  std::size_t size() const noexcept { return size_; }
  std::size_t capacity() const noexcept { return capacity_; }
  bool empty() const noexcept { return size_ == 0; }
  std::byte* bytes() noexcept { return data_; }
  const std::byte* bytes() const noexcept { return data_; }
  std::byte* at(std::size_t i) noexcept { return data_ + i * kind_->size; }
  const std::byte* at(std::size_t i) const noexcept { return data_ + i * kind_->size; }
  const RecordKind& kind() const noexcept { return *kind_; }

  void reserve(std::size_t n);
  void resize(std::size_t n);
  void clear() noexcept;
  void shrink_to_fit();
  // A value-initialised record at the end; its address.
  std::byte* append();
  // A copy of `record` at the end; the record may be one of this store's own.
  void append_copy(const void* record);
  void append_moved(void* record);
  void assign(std::size_t i, const void* record);
  void erase(std::size_t i) noexcept;
  void pop_back() noexcept;
  std::size_t max_size() const noexcept;

 private:
  // Storage for `capacity` records with the first size_ moved into it.
  void reallocate(std::size_t capacity);
  // `fresh` (room for `capacity`) takes the records in place of the storage.
  void adopt(std::byte* fresh, std::size_t capacity) noexcept;
  std::size_t grown(std::size_t extra) const;
  void release() noexcept;

  const RecordKind* kind_;
  std::byte* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// One object's special members as plain functions.
namespace object_ops {

template <class T>
void construct(void* storage) {
  ::new (storage) T();
}
// Every member of a generated record has a default member initialiser, so
// default-initialising one gives it its value-initialised state without
// first zeroing all of it: for a record of many strings that zeroing would
// be most of the cost of making it.
//
// Making and destroying a record is flattened: the family is compiled for
// size, which left each of a record's strings and localized strings to an
// out-of-line call, for every record of a table read or freed.
template <class R>
[[gnu::flatten]] void construct_record(void* storage) {
  ::new (storage) R;
}
template <class T>
void copy(void* storage, const void* source) {
  ::new (storage) T(*static_cast<const T*>(source));
}
template <class T>
void move(void* storage, void* source) noexcept {
  ::new (storage) T(std::move(*static_cast<T*>(source)));
}
template <class T>
[[gnu::flatten]] void destroy(void* value) noexcept {
  static_cast<T*>(value)->~T();
}
template <class T>
void assign(void* to, const void* from) {
  *static_cast<T*>(to) = *static_cast<const T*>(from);
}

}  // namespace object_ops

namespace record_kind_detail {

template <std::size_t Size, std::size_t Align>
inline constexpr RecordKind bytes{Size, Align};

template <class R>
inline constexpr RecordKind typed{sizeof(R),
                                  alignof(R),
                                  &object_ops::construct_record<R>,
                                  &object_ops::copy<R>,
                                  &object_ops::move<R>,
                                  &object_ops::destroy<R>,
                                  &object_ops::assign<R>};

}  // namespace record_kind_detail

// Records that are bytes share one kind per size and alignment.
template <class R>
constexpr const RecordKind& record_kind() {
  static_assert(alignof(R) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
  static_assert(std::is_nothrow_move_constructible_v<R>);
  if constexpr (std::is_trivially_copyable_v<R> && std::is_trivially_destructible_v<R>)
    return record_kind_detail::bytes<sizeof(R), alignof(R)>;
  else
    return record_kind_detail::typed<R>;
}

// The typed face of a RecordStore: the part of std::vector's interface that
// users of a table's records call, over records of type R.
template <class R>
class RecordVector : public RecordStore {
 public:
  using value_type = R;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = R&;
  using const_reference = const R&;
  using pointer = R*;
  using const_pointer = const R*;
  using iterator = R*;
  using const_iterator = const R*;

  RecordVector() noexcept : RecordStore(record_kind<R>()) {}

  R* data() noexcept { return std::launder(reinterpret_cast<R*>(bytes())); }
  const R* data() const noexcept { return std::launder(reinterpret_cast<const R*>(bytes())); }
  R& operator[](std::size_t i) noexcept { return data()[i]; }
  const R& operator[](std::size_t i) const noexcept { return data()[i]; }
  R& front() noexcept { return data()[0]; }
  const R& front() const noexcept { return data()[0]; }
  R& back() noexcept { return data()[size() - 1]; }
  const R& back() const noexcept { return data()[size() - 1]; }
  iterator begin() noexcept { return data(); }
  iterator end() noexcept { return data() + size(); }
  const_iterator begin() const noexcept { return data(); }
  const_iterator end() const noexcept { return data() + size(); }
  const_iterator cbegin() const noexcept { return begin(); }
  const_iterator cend() const noexcept { return end(); }

  void push_back(const R& record) { append_copy(&record); }
  void push_back(R&& record) { append_moved(&record); }
  R& emplace_back() { return *std::launder(reinterpret_cast<R*>(append())); }
  template <class... A>
  R& emplace_back(A&&... args) {
    R record(std::forward<A>(args)...);
    append_moved(&record);
    return back();
  }
  iterator erase(const_iterator position) noexcept {
    const std::size_t i = static_cast<std::size_t>(position - begin());
    RecordStore::erase(i);
    return begin() + i;
  }

  friend bool operator==(const RecordVector& a, const RecordVector& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
};

}  // namespace ostrel::db
