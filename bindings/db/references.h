#pragma once
// Objects handed out into a table's storage: record references (indexing and
// iterating records), LocString views taken through them, and the elements of
// encrypted_sections. The storage they stand for moves when the table's
// vector grows, is cleared or is read again, so each one is entered here with
// its position, and every access through it reaches its element through the
// entry, after checking that the position still holds the record it was
// taken at. A failed check is ReferenceError, for good: nothing reads the old
// storage or a record that took the position over.
//
// The binding runtime knows them only at an address of their own in this
// module's static storage, never at their element: it aborts the process
// when a new object of its own is made at an address where one it still
// knows lives, and the element's storage may be freed and reused while they
// live.
//
// An entry leaves the registry when its object dies; it also holds the
// object's owner (the table, or the record a view was taken from) alive.
#include <nanobind/nanobind.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "db/table_core.h"
#include "db/tables/record_ops.h"

namespace ostrel_py::db {

namespace nb = nanobind;

struct Place {
  enum class Kind : std::uint8_t { owned, record, section };
  Kind kind = Kind::owned;
  std::uint32_t member = 0;  // a view's byte offset into its record
  // record: the table's record vector; section: its encrypted-section list.
  const void* container = nullptr;
  const ostrel::db::ErasedRecordOps* ops = nullptr;
  std::uint64_t index = 0;
  std::uint64_t generation = 0;  // section lists: the read the element was taken after
};

// A new non-owning instance of `cls` standing for `address`, entered at
// `place` (Kind::owned: nothing to check, the owner keeps the storage) until
// it dies.
nb::object hand_out(nb::handle cls, void* address, const Place& place, nb::handle owner);

// The place `object` was handed out at; none for objects that own their value.
std::optional<Place> place_of(PyObject* object);

// The element behind a non-owning instance `object`: for one handed out
// here, its element (ReferenceError once its place no longer holds it); for
// any other, the runtime's pointer.
void* element_of(PyObject* object);

// A view of `cls` standing for `address` (a member of a record): the object
// handed out earlier for the same origin (the same record position, or the
// same owning record) while it lives, else a new one from hand_out.
nb::object view_of(nb::handle cls, void* address, const Place& place, nb::handle owner);

// Called after the records of `records` from index `first` on moved to other
// positions or were destroyed (an erase, a clear, a read, a growth that
// moved them all): what was handed out at those positions goes stale, the
// positions before stay valid. It costs the same however many references
// live, here or elsewhere.
void records_moved(const void* records, std::uint64_t first);

// Called after every successful read of a table: its section list's earlier
// elements go stale.
void bump_generation(const std::vector<ostrel::db::EncryptedSection>* sections);
std::uint64_t generation_of(const std::vector<ostrel::db::EncryptedSection>* sections);

}  // namespace ostrel_py::db
