/*
 * Builds, copies and moves table values that own their record store, keeping each core pointed at
 * the store inside the same object.
 */
#include "db/tables/native_type.h"

namespace ostrel::db::registration {

FamilyTable::FamilyTable(const ErasedRecordOps& ops, const TableInfo& info, const RecordKind& kind) noexcept
    : records(kind) {
  core.records = &records;
  core.ops = &ops;
  core.info = info;
}

FamilyTable::FamilyTable(const FamilyTable& other) : TableBase(other), records(other.records) {
  // Left aimed at the source's store, this pointer would dangle once the source is destroyed.
  core.records = &records;
}

FamilyTable::FamilyTable(FamilyTable&& other) noexcept
    : TableBase(std::move(other)), records(std::move(other.records)) {
  core.records = &records;
}

FamilyTable::~FamilyTable() = default;

namespace native {
void copy_family_table(void* storage, const void* source) {
  ::new (storage) FamilyTable(*static_cast<const FamilyTable*>(source));
}
void move_family_table(void* storage, void* source) noexcept {
  ::new (storage) FamilyTable(std::move(*static_cast<FamilyTable*>(source)));
}
// Ends the object's lifetime only; the storage stays with the caller.
void destroy_family_table(void* value) noexcept { static_cast<FamilyTable*>(value)->~FamilyTable(); }
}  // namespace native

}  // namespace ostrel::db::registration
