#pragma once
// Byte input outside argument conversion, and the read(data) / write()
// methods of entity classes.
//
//   HeldBytes(obj): the bytes of a buffer, or of what obj.read() returns,
//     viewed where they lie while the holder lives; raises TypeError
//     otherwise (exceptions of read() propagate).
//   write_bytes(entity): write() as a new bytes object.
//   ensure_writes(entity): the same write, kept nowhere; raises as it would.
//   def_read_method<T>("read", cls [, summary, arg_text]): read(data) parses
//     into a fresh T and replaces self's value only on success, so a failed
//     read leaves the object as it was. The chunked texts are the default;
//     offset_read_summary / offset_read_arg (and offset_write_summary,
//     offset_validate_summary) are the offset-image texts.
//   read_replacing(self, args...): the same replacing read for any read overload.
//   def_write_method<T>(cls [, summary]): write() -> bytes.
//   def_validate_methods<T>(cls [, summary, returns]): validate() ->
//     ValidationReport (moved out) and ensure_valid() -> None.
//   def_fs_read_method<T>(cls, signature, doc) / def_fs_write_method<T>:
//     read(source, key) and write(dest, key) through a FileSystem, as further
//     overloads of read and write; the read replaces self only on success.
#include <nanobind/nanobind.h>

#include <cstddef>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "bindings/ostrel_py/errors.h"
#include "bindings/quorlin/bytes.h"
#include "bindings/quorlin/docstring.h"
#include "bindings/quorlin/members.h"
#include "bindings/quorlin/pins.h"
#include "core/chunked_file.h"
#include "core/types.h"
#include "core/validation.h"

// Entities take the filesystem by reference; the classes that convert it
// from Python see its definition (entity_io.cpp, fs_module.cpp).
namespace ostrel::fs {
class FileSystem;
}  // namespace ostrel::fs

namespace ostrel_py {

namespace nb = nanobind;

// A view held until the holder goes, which also keeps a bytearray from being
// resized meanwhile: the bytes need no private copy.
class HeldBytes {
 public:
  explicit HeldBytes(PyObject* source);
  HeldBytes(HeldBytes&& other) noexcept : view_(other.view_), viewing_(other.viewing_) { other.viewing_ = false; }
  HeldBytes(const HeldBytes&) = delete;
  HeldBytes& operator=(const HeldBytes&) = delete;
  HeldBytes& operator=(HeldBytes&&) = delete;
  ~HeldBytes() {
    if (viewing_) PyBuffer_Release(&view_);
  }
  std::span<const std::byte> bytes() const {
    return {static_cast<const std::byte*>(view_.buf), static_cast<std::size_t>(view_.len)};
  }

 private:
  Py_buffer view_{};
  bool viewing_ = false;
};

inline constexpr const char* chunked_read_summary =
    "Deserialize file bytes into this entity, replacing its contents. Unmodeled chunks are preserved so an "
    "unmodified entity rewrites byte-for-byte.";
inline constexpr const char* chunked_read_arg = "the file bytes";
inline constexpr const char* offset_read_summary =
    "Deserialize file bytes into this entity, replacing its contents. Offsets resolve against the given buffer; "
    "sequence-gated data is read inline.";
inline constexpr const char* offset_read_arg = "the file (or containing-chunk payload) bytes";
inline constexpr const char* chunked_write_summary = "Serialize this entity.";
inline constexpr const char* offset_write_summary =
    "Serialize this entity in ostrel's canonical layout (an offset format has no byte-perfect round-trip "
    "guarantee; a written entity re-reads equal instead).";
inline constexpr const char* write_returns = "the file bytes";
inline constexpr const char* file_validate_summary =
    "Check the logical integrity contracts this file must satisfy to LOAD in\n"
    "the client \u2014 companion-chunk counts, index ranges, flag/presence\n"
    "coherence \u2014 which write() deliberately never enforces. Call it before\n"
    "writing when you want to know the result will load. A file read from a\n"
    "client and left unmodified reports no errors; warnings mark states real\n"
    "client files ship.";
inline constexpr const char* offset_validate_summary =
    "Check the logical integrity contracts this file must satisfy to LOAD in\n"
    "the client \u2014 companion-array counts, lookup ranges \u2014 which write()\n"
    "deliberately never enforces. Call it before writing when you want to\n"
    "know the result will load. A file read from a client and left\n"
    "unmodified reports no errors; warnings mark states real client files\n"
    "ship.";
inline constexpr const char* file_validate_returns = "every violated contract, in member order";
inline constexpr const char* ensure_valid_summary =
    "Validate and raise on the first error instead of returning a report \u2014 the assert-style face of "
    "validate().";
inline constexpr const char* ensure_valid_returns = "nothing; raises when validate() finds any error";
inline constexpr const char* fs_read_signature =
    "def read(self, source: ostrel.fs.FileSystem, key: ostrel.FileKey) -> None";
inline constexpr const char* fs_write_signature =
    "def write(self, dest: ostrel.fs.FileSystem, key: ostrel.FileKey) -> None";

// Replaces `target` by `fresh` unless live references point into it.
template <class T>
void replace_value(T& target, T&& fresh) {
  quorlin::ensure_unpinned(target);
  target = std::move(fresh);
}

// Reads into a fresh T with T::read(args...) and replaces `self` only when
// that succeeds; BufferError up front while views point into `self`.
template <class T, class... Args>
void read_replacing(T& self, Args&&... args) {
  // Refused before the read, which may be long (a model with its satellites).
  quorlin::ensure_unpinned(self);
  auto fresh = std::make_unique<T>();  // entities can be large; keep them off the stack
  raise_if_error(fresh->read(std::forward<Args>(args)...));
  replace_value(self, std::move(*fresh));
}

// Whether T's write() is the chunk engine's own, which appends to a buffer it is given.
template <class T>
constexpr bool writes_through_engine() {
  if constexpr (std::is_base_of_v<ostrel::formats::ChunkedFile<T>, T>) {
    using Write = ostrel::Expected<std::vector<std::byte>> (T::*)() const;
    return static_cast<Write>(&T::write) == static_cast<Write>(&ostrel::formats::ChunkedFile<T>::write);
  } else {
    return false;
  }
}

// The engine's write of a T, as the scratch buffer's writers take it.
template <class T>
ostrel::Expected<> write_into_scratch(const void* entity, std::vector<std::byte>& out) {
  return static_cast<const T*>(entity)->write_into(out);
}

template <class T>
nb::bytes write_bytes(const T& entity) {
  if constexpr (writes_through_engine<T>())
    return bytes_from_scratch(&write_into_scratch<T>, &entity);
  else
    return bytes_or_raise(entity.write());
}

// Serialises the entity as write_bytes does and keeps nothing: throws when
// it cannot be written.
template <class T>
void ensure_writes(const T& entity) {
  if constexpr (writes_through_engine<T>())
    check_from_scratch(&write_into_scratch<T>, &entity);
  else
    (void)value_or_raise(entity.write());
}

// The methods over per-type thunks; the templates below supply them.
namespace entity_io {
using ReadThunk = void (*)(nb::handle self, std::span<const std::byte> data);
using WriteThunk = nb::bytes (*)(nb::handle self);
using ValidateThunk = ostrel::formats::ValidationReport (*)(nb::handle self);
using EnsureValidThunk = void (*)(nb::handle self);
// `context`: what the definer passed along (a family's error text).
using FsReadThunk = void (*)(const void* context, nb::handle self, ostrel::fs::FileSystem& source,
                             const ostrel::FileKey& key);
using FsWriteThunk = void (*)(const void* context, nb::handle self, ostrel::fs::FileSystem& dest,
                              const ostrel::FileKey& key);

void def_read_method(const char* name, nb::handle cls, const char* summary, const char* arg_text, ReadThunk read);
void def_write_method(nb::handle cls, const char* summary, WriteThunk write);
void def_validate_methods(nb::handle cls, const char* summary, const char* returns, ValidateThunk validate,
                          EnsureValidThunk ensure_valid);
void def_fs_read_method(nb::handle cls, const char* signature, const char* doc, FsReadThunk read,
                        const void* context = nullptr);
void def_fs_write_method(nb::handle cls, const char* signature, const char* doc, FsWriteThunk write,
                         const void* context = nullptr);

template <class T>
void read_bytes(nb::handle self, std::span<const std::byte> data) {
  read_replacing(quorlin::method_self<T>(self), data);
}
template <class T>
nb::bytes write_entity(nb::handle self) {
  return write_bytes(quorlin::method_self<T>(self));
}
template <class T>
ostrel::formats::ValidationReport validate_entity(nb::handle self) {
  return quorlin::method_self<T>(self).validate();
}
template <class T>
void ensure_entity_valid(nb::handle self) {
  raise_if_error(quorlin::method_self<T>(self).ensure_valid());
}
template <class T>
void read_from_fs(const void*, nb::handle self, ostrel::fs::FileSystem& source, const ostrel::FileKey& key) {
  read_replacing(quorlin::method_self<T>(self), source, key);
}
template <class T>
void write_to_fs(const void*, nb::handle self, ostrel::fs::FileSystem& dest, const ostrel::FileKey& key) {
  raise_if_error(quorlin::method_self<T>(self).write(dest, key));
}
}  // namespace entity_io

template <class T>
void def_read_method(const char* name, nb::handle cls, const char* summary = chunked_read_summary,
                     const char* arg_text = chunked_read_arg) {
  entity_io::def_read_method(name, cls, summary, arg_text, &entity_io::read_bytes<T>);
}

template <class T>
void def_write_method(nb::handle cls, const char* summary = chunked_write_summary) {
  entity_io::def_write_method(cls, summary, &entity_io::write_entity<T>);
}

template <class T>
void def_validate_methods(nb::handle cls, const char* summary = file_validate_summary,
                          const char* returns = file_validate_returns) {
  entity_io::def_validate_methods(cls, summary, returns, &entity_io::validate_entity<T>,
                                  &entity_io::ensure_entity_valid<T>);
}

template <class T>
void def_fs_read_method(nb::handle cls, const char* signature, const char* doc) {
  entity_io::def_fs_read_method(cls, signature, doc, &entity_io::read_from_fs<T>);
}

template <class T>
void def_fs_write_method(nb::handle cls, const char* signature, const char* doc) {
  entity_io::def_fs_write_method(cls, signature, doc, &entity_io::write_to_fs<T>);
}

}  // namespace ostrel_py
