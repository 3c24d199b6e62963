#pragma once
// What every vectors_*.cpp registration file needs: the vector binder, the
// shared element types and their container traits, and short names for the
// element types. Bring the names in with `using namespace
// ostrel_py::vector_registration;` inside the registration function.
#include <cstdint>
#include <string>
#include <vector>

#include "bindings/common_layouts.h"
#include "bindings/quorlin/vector.h"
#include "bindings/registrars.h"
#include "core/chunk.h"
#include "core/common_records.h"
#include "core/validation.h"

namespace ostrel_py::vector_registration {

using namespace ostrel::formats::common;
using ostrel::formats::ChunkBlob;
using ostrel::formats::ValidationIssue;
using quorlin::bind_vector_extras;
using std::int16_t, std::int32_t, std::int8_t, std::uint16_t, std::uint32_t, std::uint8_t;
template <class T>
using vec = std::vector<T>;

}  // namespace ostrel_py::vector_registration
