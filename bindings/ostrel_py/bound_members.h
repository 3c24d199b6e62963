#pragma once
// Every member a chunked entity's chunk table names (and its prelude) is
// reached by exactly one attribute of the entity's class, or by none where
// the class says so: a row dropped from a binding table, or written twice,
// would otherwise leave the member unseen from Python with nothing failing.
// Checked as the module defines each era class, on one default instance, by
// the address each attribute reaches; a mismatch fails the import.
#include <nanobind/nanobind.h>

#include <initializer_list>
#include <memory>
#include <span>
#include <vector>

#include "bindings/quorlin/members.h"
#include "core/chunked_file.h"

namespace ostrel_py {

// A member of the chunk table where a default instance holds it; id 0 is
// the prelude, a null address a row that names no member.
struct ChunkAt {
  ostrel::u32 id = 0;
  const void* address = nullptr;
};

using MemberAddress = void* (*)(void* owner);

// Throws std::logic_error naming the class and the first member reached by
// other than one attribute (none, where it is `hidden`).
void require_reached(nanobind::handle cls, void* instance, ostrel::formats::FourCCEndian endian,
                     std::span<const ChunkAt> members, std::span<const std::span<const quorlin::MemberGroup>> tables,
                     std::span<const MemberAddress> others, std::span<const MemberAddress> hidden);

// `tables`: every row table the class's attributes come from; `others`: the
// members of the attributes defined apart from them; `hidden`: the members
// the class leaves out on purpose.
template <ostrel::formats::ChunkedEntity T>
void require_members_bound(nanobind::handle cls, std::initializer_list<std::span<const quorlin::MemberGroup>> tables,
                           std::initializer_list<MemberAddress> others = {},
                           std::initializer_list<MemberAddress> hidden = {}) {
  namespace f = ostrel::formats;
  auto instance = std::make_unique<T>();
  std::vector<ChunkAt> members;
  if constexpr (f::detail::has_prelude<T>) members.push_back({0, &(instance.get()->*f::ChunkTraits<T>::prelude)});
  for (const auto& m : f::ChunkTraits<T>::members)
    members.push_back({m.id, m.address ? m.address(*instance) : nullptr});
  require_reached(cls, instance.get(), f::ChunkTraits<T>::endian, members, std::span(tables.begin(), tables.size()),
                  std::span(others.begin(), others.size()), std::span(hidden.begin(), hidden.size()));
}

}  // namespace ostrel_py
