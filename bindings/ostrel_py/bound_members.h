#pragma once
// Every member a chunked entity's chunk table names (and its prelude) is
// reached by exactly one attribute of the entity's class, or by none where
// the class says so, and every attribute reaches a member the chunk table
// names, or one the class says owns no chunk: a row dropped from a binding
// table, or written twice, would otherwise leave the member unseen from
// Python, and a row dropped from a chunk table would leave an attribute that
// no read fills and no write stores, with nothing failing. Checked as the
// module defines each era class, on one default instance, by the address
// each attribute reaches; a mismatch fails the import.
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
using ChunkAt = ostrel::formats::ChunkMemberAt;

using MemberAddress = void* (*)(void* owner);

// The member `M` of a T, for a T's address (a mixin's member included).
template <class T, auto M>
void* member_in(void* instance) {
  return &(static_cast<T*>(instance)->*M);
}

// Throws std::logic_error naming the class and the first member reached by
// other than one attribute (none, where it is `hidden`), or the first
// attribute over a member that `members` does not name and `apart` does not
// list.
void require_reached(nanobind::handle cls, void* instance, ostrel::formats::FourCCEndian endian,
                     std::span<const ChunkAt> members, std::span<const std::span<const quorlin::MemberGroup>> tables,
                     std::span<const MemberAddress> others, std::span<const MemberAddress> hidden,
                     std::span<const void* const> apart);

// `tables`: every row table the class's attributes come from; `others`: the
// members of the attributes defined apart from them; `hidden`: the members
// the class leaves out on purpose; `apart`: the bound members that own no
// chunk. An entity whose one layout serves several eras lists every era's
// rows in `all_members`; the rows of the others' chunks are apart too.
template <ostrel::formats::ChunkedEntity T>
void require_members_bound(nanobind::handle cls, std::initializer_list<std::span<const quorlin::MemberGroup>> tables,
                           std::initializer_list<MemberAddress> others = {},
                           std::initializer_list<MemberAddress> hidden = {},
                           std::initializer_list<MemberAddress> apart = {}) {
  namespace f = ostrel::formats;
  auto instance = std::make_unique<T>();
  std::vector<ChunkAt> members;
  if constexpr (f::detail::has_prelude<T>) members.push_back({0, &(instance.get()->*f::ChunkTraits<T>::prelude)});
  for (const auto& m : f::ChunkTraits<T>::members)
    members.push_back({m.id, m.address ? m.address(*instance) : nullptr});
  std::vector<const void*> owning_none;
  for (auto address : apart) owning_none.push_back(address(instance.get()));
  if constexpr (requires { f::ChunkTraits<T>::all_members; })
    for (const auto& m : f::ChunkTraits<T>::all_members)
      if (m.address) owning_none.push_back(m.address(*instance));
  require_reached(cls, instance.get(), f::ChunkTraits<T>::endian, members, std::span(tables.begin(), tables.size()),
                  std::span(others.begin(), others.size()), std::span(hidden.begin(), hidden.size()),
                  owning_none);
}

// The same for an entity without a journal whose rows list the members they
// read and write (`chunk_members()`): the terrain tile and its chunks.
// `prelude`: the member that leads the payload in no chunk of its own.
template <class T>
void require_listed_members_bound(nanobind::handle cls,
                                  std::initializer_list<std::span<const quorlin::MemberGroup>> tables,
                                  MemberAddress prelude = nullptr, std::initializer_list<MemberAddress> hidden = {},
                                  std::initializer_list<MemberAddress> apart = {}) {
  auto instance = std::make_unique<T>();
  std::vector<ChunkAt> members;
  if (prelude) members.push_back({0, prelude(instance.get())});
  for (const ChunkAt& m : instance->chunk_members()) members.push_back(m);
  std::vector<const void*> owning_none;
  for (auto address : apart) owning_none.push_back(address(instance.get()));
  require_reached(cls, instance.get(), ostrel::formats::FourCCEndian::Reversed, members,
                  std::span(tables.begin(), tables.size()), {}, std::span(hidden.begin(), hidden.size()),
                  owning_none);
}

}  // namespace ostrel_py
