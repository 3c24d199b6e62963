/*
 * Lets table code fill and read a record vector whose type it does not know. Each adapter pairs an
 * untyped pointer to the vector with the operations for its real type, and forwards the virtual
 * calls to them.
 */
#pragma once
// RecordSink and RecordSource over a generated layout's record vector, reached
// only through its ErasedRecordOps: the core never names a record type.
#include "db/table_core.h"
#include "db/tables/record_ops.h"

namespace ostrel::db {

class ErasedRecordSink final : public RecordSink {
 public:
  // Neither pointer is owned, and both must outlive the sink. `ops` has to belong to the vector's
  // real type, which the compiler cannot check through void*.
  ErasedRecordSink(void* records, const ErasedRecordOps* ops) : records(records), ops(ops) {}

  void clear() override;
  void reserve(u64 n) override;
  u64 add() override;
  u64 size() const override;
  u32 id_of(u64 record) const override;
  void set_int(u64 record, u64 column, u64 element, i64 value) override;
  void set_float(u64 record, u64 column, u64 element, float value) override;
  void set_string(u64 record, u64 column, u64 element, std::string_view text) override;
  void clone_with_id(u64 record, u32 id) override;
  u64 find_by_id(u32 id) const override;

  void* records;
  const ErasedRecordOps* ops;
};

// The read-only counterpart: it holds a const pointer and reaches records through at_const, so the
// vector is not modified.
class ErasedRecordSource final : public RecordSource {
 public:
  ErasedRecordSource(const void* records, const ErasedRecordOps* ops) : records(records), ops(ops) {}

  u64 size() const override;
  u32 id_of(u64 record) const override;
  i64 get_int(u64 record, u64 column, u64 element) const override;
  u32 get_slot(u64 record, u64 column, u64 element) const override;
  std::string_view get_string(u64 record, u64 column, u64 element) const override;

  const void* records;
  const ErasedRecordOps* ops;
};

}  // namespace ostrel::db
