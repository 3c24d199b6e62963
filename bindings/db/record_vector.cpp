// RecordVector, RecordVectorIter and the records property: a live, list-like
// view of one table's record vector, reached only through the layout's
// record-vector operations, so one class serves every layout.
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "bindings/db/db_bindings.h"
#include "bindings/db/references.h"
#include "bindings/quorlin/containers_common.h"
#include "bindings/quorlin/instance.h"
#include "bindings/quorlin/intern.h"

namespace ostrel_py::db {

using ostrel::db::ErasedRecordOps;

struct RecordVector {
  void* records = nullptr;
  const ErasedRecordOps* ops = nullptr;
  nb::object record_class;
  nb::object owner;
};

struct RecordVectorIter {
  RecordVector view;
  std::uint64_t position = 0;
};

namespace {

constexpr const char* record_vector_doc =
    "A live, mutable view of a table's records: indexing hands out the records IN PLACE (mutations persist), "
    "append/extend copy records in. Growing the vector may reallocate \u2014 re-index instead of holding element "
    "references across appends.";
constexpr const char* records_doc =
    "The decoded records, file order \u2014 a live view: mutate elements in place, append/extend to add. write() "
    "serializes exactly this list.";

std::uint64_t checked_index(const RecordVector& v, std::int64_t index) {
  const std::uint64_t n = v.ops->size(v.records);
  if (index < 0) index += static_cast<std::int64_t>(n);
  if (index < 0 || static_cast<std::uint64_t>(index) >= n) throw nb::index_error("record index out of range");
  return static_cast<std::uint64_t>(index);
}

nb::object reference_at(const RecordVector& v, std::uint64_t i) {
  Place place{Place::Kind::record, 0, v.records, v.ops, i, 0};
  return hand_out(v.record_class, v.ops->at(v.records, i), place, v.owner);
}

// A copy of `source` appended. A growth moves every record to new storage,
// which a later growth may place where the old one was: it is logged as a
// move of them all, so that what was handed out before stays stale.
void push(void* records, const ErasedRecordOps* ops, const void* source) {
  const void* storage = ops->at_const(records, 0);
  ops->push_back(records, source);
  if (ops->at_const(records, 0) != storage) records_moved(records, 0);
}

// Copies of the records of `iterable`, staged in a scratch table of the
// layout, up to the first item that is not one or the first error of the
// iteration, which is kept for the caller to raise after it has appended the
// copies. Copying first leaves the sources (which may be the very records
// about to be replaced or appended to) untouched until all are read.
struct Staged {
  ScratchTable scratch;
  std::exception_ptr error;
};

void stage(Staged& out, nb::handle iterable, nb::handle record_class, const ErasedRecordOps* ops) {
  try {
    quorlin::for_each_item(iterable, [&](nb::handle item) {
      ops->push_back(out.scratch.records(), record_source(item, record_class));
    });
  } catch (...) {
    out.error = std::current_exception();
  }
}

void append_staged(void* records, const ErasedRecordOps* ops, const Staged& staged) {
  void* copies = staged.scratch.records();
  const std::uint64_t n = ops->size(copies);
  for (std::uint64_t i = 0; i < n; ++i) push(records, ops, ops->at(copies, i));
  if (staged.error) std::rethrow_exception(staged.error);
}

nb::object next_record(RecordVectorIter& it) {
  // The count is read at every step: appended records are handed out too.
  if (it.position >= it.view.ops->size(it.view.records)) throw nb::stop_iteration();
  return reference_at(it.view, it.position++);
}

struct RecordsCapture {
  void* (*accessor)(void*);
  const ErasedRecordOps* ops;
  nb::object table_class;
  nb::object record_class;
};

void* table_records(const RecordsCapture& c, nb::handle self) {
  if (!ready_instance(self, c.table_class)) throw nb::next_overload();
  return c.accessor(nb::inst_ptr<void>(self));
}

}  // namespace

void register_record_vector(nb::module_ db) {
  nb::class_<RecordVector> view(db, "RecordVector", record_vector_doc);
  nb::class_<RecordVectorIter> iter(db, "RecordVectorIter");

  view.def("__len__", quorlin::on_self([](const RecordVector& v) { return v.ops->size(v.records); }));
  view.def("__bool__", quorlin::on_self([](const RecordVector& v) { return v.ops->size(v.records) != 0; }));
  view.def("__getitem__", quorlin::on_self([](const RecordVector& v, std::int64_t index) {
    return reference_at(v, checked_index(v, index));
  }));
  // None reaches the record check (or, behind a bad index, the IndexError).
  view.def(
      "__setitem__",
      quorlin::on_self([](const RecordVector& v, std::int64_t index, nb::handle value) {
        std::uint64_t i = checked_index(v, index);  // before the value is looked at
        v.ops->assign(v.records, i, record_source(value, v.record_class));
      }),
      nb::arg(), nb::arg().none());
  view.def("__delitem__", quorlin::on_self([](const RecordVector& v, std::int64_t index) {
    const std::uint64_t i = checked_index(v, index);
    v.ops->erase(v.records, i);
    records_moved(v.records, i);
  }));
  view.def(
      "append",
      quorlin::on_self([](const RecordVector& v, nb::handle record) {
        push(v.records, v.ops, record_source(record, v.record_class));
      }),
      nb::arg("record").none(), "Append a copy of the record.");
  view.def(
      "extend",
      quorlin::on_self([](const RecordVector& v, nb::handle records) {
        // Iterating the view's own records appends what they were, once.
        Staged staged{ScratchTable(layout_table_hooks(v.owner)), nullptr};
        stage(staged, records, v.record_class, v.ops);
        append_staged(v.records, v.ops, staged);
      }),
      nb::arg("records").none(), "Append a copy of every record of the iterable.");
  view.def(
      "clear",
      quorlin::on_self([](const RecordVector& v) {
        v.ops->clear(v.records);
        records_moved(v.records, 0);
      }),
      "Remove every record.");
  view.def("__iter__", quorlin::on_self([](const RecordVector& v) { return RecordVectorIter{v, 0}; }));

  iter.def("__iter__", [](nb::handle self) { return nb::typed<nb::object, RecordVectorIter>(nb::borrow(self)); });
  iter.def("__next__", quorlin::on_self([](RecordVectorIter& it) { return next_record(it); }));
}

void def_records_property(nb::handle table_class, void* (*accessor)(void*), const ErasedRecordOps* ops,
                          nb::handle record_class) {
  static const char* signature = quorlin::intern_string("def records(self) -> ostrel.db.RecordVector");
  RecordsCapture c{accessor, ops, nb::borrow(table_class), nb::borrow(record_class)};
  nb::object getter = nb::cpp_function(
      [c](nb::handle self) { return RecordVector{table_records(c, self), c.ops, c.record_class, nb::borrow(self)}; },
      nb::name("records"), nb::is_method(), nb::is_getter(), nb::sig(signature), records_doc);
  nb::object setter = nb::cpp_function(
      [c](nb::handle self, nb::handle value) {
        void* records = table_records(c, self);
        // The items are copied before the table is cleared: they may be its own.
        Staged staged{ScratchTable(layout_table_hooks(self)), nullptr};
        stage(staged, value, c.record_class, c.ops);
        c.ops->clear(records);
        records_moved(records, 0);
        append_staged(records, c.ops, staged);
      },
      nb::name("records"), nb::is_method(), nb::arg("value").none());
  quorlin::install_property(table_class, "records", getter, setter, records_doc, true);
}

}  // namespace ostrel_py::db
