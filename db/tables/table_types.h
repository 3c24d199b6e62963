#pragma once
// The table side of the generated family: TableBase, the per-layout schema
// constants a record type is tied to, and the one layout-table template.
#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "db/table_core.h"
#include "db/tables/loc_string.h"
#include "db/tables/record_ops.h"
#include "db/tables/record_vector.h"

namespace ostrel::db {

// Non-virtual; its state is the core at the start of every table object.
struct TableBase {
  TableCore core;
};

// The constants of the layout whose record type is R; specialised for every
// generated record type, defined in its unit's data TU.
template <class R>
struct LayoutOf;

// The table type of one layout: Super is the table's supertype, R its record
// type. Every constructor wires the core to this object's own records, so a
// copy or a moved-to table never points at another table's vector.
template <class Super, class R>
class LayoutTable : public Super {
 public:
  using record_type = R;

  LayoutTable() noexcept;
  LayoutTable(const LayoutTable& other);
  LayoutTable(LayoutTable&& other) noexcept;
  LayoutTable& operator=(const LayoutTable&) = delete;
  LayoutTable& operator=(LayoutTable&&) = delete;
  ~LayoutTable();

  RecordVector<R> records;

 private:
  void wire() noexcept;
};

// Instantiated where they are used: by the C++ code that names a table type
// (the Python face holds its tables as FamilyTable, native_type.h). An
// explicit instantiation per layout would compile every member of 2,836
// tables whether used or not.
template <class Super, class R>
void LayoutTable<Super, R>::wire() noexcept {
  this->core.records = static_cast<RecordStore*>(&records);
  this->core.ops = &LayoutOf<R>::ops;
  this->core.info = LayoutOf<R>::info;
}

template <class Super, class R>
LayoutTable<Super, R>::LayoutTable() noexcept : Super() {
  wire();
}

template <class Super, class R>
LayoutTable<Super, R>::LayoutTable(const LayoutTable& other) : Super(other), records(other.records) {
  wire();
}

template <class Super, class R>
LayoutTable<Super, R>::LayoutTable(LayoutTable&& other) noexcept
    : Super(std::move(other)), records(std::move(other.records)) {
  wire();
}

template <class Super, class R>
LayoutTable<Super, R>::~LayoutTable() = default;

}  // namespace ostrel::db
