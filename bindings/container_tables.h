#pragma once
// The records from which the Array* and Vector* classes of the top-level
// module are registered, gathered by the headers their element types need:
// each containers_<family>.cpp lists the classes of its elements, and
// containers.cpp registers them all in the module's order. Lines are
// `vector_class<Element>("VectorName")` and `array_class<Element, N>(...)`;
// a flat record's flat_record_layout and an element's
// vector_without_equality must be visible in the file that lists it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "bindings/quorlin/array.h"
#include "bindings/quorlin/vector.h"

namespace ostrel_py {

struct ContainerClass {
  const char* name;
  const quorlin::VectorOps* vector;  // one of the two is set
  const quorlin::ArrayOps* array;
};

template <class T>
constexpr ContainerClass vector_class(const char* name) {
  return {name, &quorlin::vector_ops_of<T>::ops, nullptr};
}

template <class T, std::size_t N>
constexpr ContainerClass array_class(const char* name) {
  return {name, nullptr, &quorlin::array_ops_of<T, N>::ops};
}

// Numbers, strings, the core and formats.common types, WMO records.
std::span<const ContainerClass> shared_container_classes();
// M2 records, skins, skeleton and bone files.
std::span<const ContainerClass> m2_container_classes();
// ADT, WDT and WDL records.
std::span<const ContainerClass> terrain_container_classes();

namespace container_elements {
using std::int16_t, std::int32_t, std::int8_t, std::uint16_t, std::uint32_t, std::uint8_t;
template <class T>
using vec = std::vector<T>;
}  // namespace container_elements

}  // namespace ostrel_py
