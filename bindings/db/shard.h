#pragma once
// What a generated registration unit hands the shared registration loop: per
// bound type the one class creation that must be typed (nb::class_) and a few
// plain hooks. Everything else (names, docstrings, fields, methods, records,
// for_version) comes from the unit's registration data and one loop.
#include <nanobind/nanobind.h>

#include <cstddef>
#include <new>
#include <span>
#include <utility>

#include "db/tables/registration.h"
#include "db/tables/table_types.h"

namespace ostrel_py::db {

namespace nb = nanobind;

// Creates the bound class of one native type in `scope`; a new reference.
using MakeClass = PyObject* (*)(nb::handle scope, const char* name, const char* doc);

struct TypeHooks {
  void (*construct)(void* storage) = nullptr;                 // value-initialises
  void (*copy)(void* storage, const void* source) = nullptr;  // copy-constructs
  bool (*equal)(const void* a, const void* b) = nullptr;      // records
  void* (*records)(void* table) = nullptr;                    // layout tables: their record vector
  void (*destroy)(void* storage) = nullptr;                   // layout tables
  void (*replace)(void* target, void* fresh) = nullptr;       // layout tables: target becomes fresh (moved)
  std::size_t size = 0;                                       // layout tables
  std::size_t align = 0;
};

struct TableClasses {
  MakeClass row;
  MakeClass supertype;
  const TypeHooks* supertype_hooks;
};

struct LayoutClasses {
  MakeClass record;
  MakeClass table;
  const TypeHooks* record_hooks;
  const TypeHooks* table_hooks;
};

namespace hooks {

template <class T, class... Base>
PyObject* make_class(nb::handle scope, const char* name, const char* doc) {
  return nb::class_<T, Base...>(scope, name, doc).release().ptr();
}

template <class T>
void construct(void* storage) {
  new (storage) T{};
}
template <class T>
void copy(void* storage, const void* source) {
  new (storage) T(*static_cast<const T*>(source));
}
template <class T>
bool equal(const void* a, const void* b) {
  return *static_cast<const T*>(a) == *static_cast<const T*>(b);
}
template <class T>
void* records(void* table) {
  return T::records_accessor(static_cast<T*>(table));
}
template <class T>
void destroy(void* storage) {
  static_cast<T*>(storage)->~T();
}
template <class T>
void replace(void* target, void* fresh) {
  static_cast<T*>(target)->~T();
  new (target) T(std::move(*static_cast<T*>(fresh)));  // noexcept
}

}  // namespace hooks

template <class T>
inline constexpr TypeHooks supertype_hooks{&hooks::construct<T>, &hooks::copy<T>};
template <class R>
inline constexpr TypeHooks record_hooks{&hooks::construct<R>, &hooks::copy<R>, &hooks::equal<R>};
template <class T>
inline constexpr TypeHooks table_hooks{&hooks::construct<T>, &hooks::copy<T>,    nullptr,   &hooks::records<T>,
                                       &hooks::destroy<T>,   &hooks::replace<T>, sizeof(T), alignof(T)};

// The three passes of one unit over `unit`'s data; `tables` and `layouts`
// line up with the unit's table and layout entries.
void run_shard(const ostrel::db::registration::Unit& unit, std::span<const TableClasses> tables,
               std::span<const LayoutClasses> layouts, nb::module_ tables_module, nb::module_ rowbase_module);

using ShardRegistrar = void (*)(nb::module_ tables, nb::module_ rowbase);
// The 96 unit registrars in unit order (generated).
std::span<const ShardRegistrar> shard_registrars();

}  // namespace ostrel_py::db
