/*
 * Compares addresses inside one instance in two passes. The first counts, for each chunk member,
 * the attributes that land on it; the second looks up the address behind each attribute among the
 * chunk members and those listed in `apart`. The first mismatch in either pass throws a logic
 * error that names the class.
 */
#include "bindings/ostrel_py/bound_members.h"

#include <stdexcept>
#include <string>

namespace ostrel_py {

namespace nb = nanobind;

namespace {

bool names_member(std::span<const ChunkAt> members, const void* address) {
  for (const ChunkAt& m : members)
    if (m.address == address) return true;
  return false;
}

bool listed(std::span<const void* const> list, const void* address) {
  for (const void* a : list)
    if (a == address) return true;
  return false;
}

[[noreturn]] void fail(nb::handle cls, const std::string& what) {
  throw std::logic_error(std::string(nb::type_name(cls).c_str()) + ": " + what);
}

}  // namespace

void require_reached(nb::handle cls, void* instance, ostrel::formats::FourCCEndian endian,
                     std::span<const ChunkAt> members, std::span<const std::span<const quorlin::MemberGroup>> tables,
                     std::span<const MemberAddress> others, std::span<const MemberAddress> hidden,
                     std::span<const void* const> apart) {
  for (const ChunkAt& m : members) {
    // Each `hidden` entry at this address lowers the expected count, so a hidden member listed
    // once must be reached by 0 attributes. Bound once, it gives 1 against 0 and fails; a visible
    // member bound by two rows gives 2 against 1 and fails too.
    int wanted = 1;
    for (auto address : hidden) wanted -= address(instance) == m.address;
    int reached = 0;
    if (m.address) {
      for (auto groups : tables)
        for (const quorlin::MemberGroup& g : groups)
          for (const quorlin::Member& row : g.rows) {
            // Computed rows are left out of both passes: they neither account for a chunk member
            // nor need one.
            if (row.access == quorlin::Access::computed) continue;
            void* owner = g.upcast(instance);
            // Without an address function, a row is located by its byte offset from the owner that
            // `upcast` returned, since a base or mixin may start elsewhere than the instance.
            reached += (row.address ? row.address(owner) : static_cast<char*>(owner) + row.offset) == m.address;
          }
      for (auto address : others) reached += address(instance) == m.address;
    }
    if (reached == wanted && wanted >= 0) continue;
    const std::string what =
        m.id ? "chunk " + ostrel::formats::detail::fourcc_letters(m.id, endian) : std::string("the prelude");
    fail(cls, what + " is reached by " + std::to_string(reached) + " attributes, not " +
                  (wanted == 1 ? "one" : "none"));
  }
  // The other way: an attribute over a member that no chunk row reads or
  // writes would show data that a read never fills and a write drops.
  for (auto groups : tables)
    for (const quorlin::MemberGroup& g : groups)
      for (const quorlin::Member& row : g.rows) {
        if (row.access == quorlin::Access::computed) continue;
        void* owner = g.upcast(instance);
        const void* address = row.address ? row.address(owner) : static_cast<char*>(owner) + row.offset;
        if (names_member(members, address) || listed(apart, address)) continue;
        fail(cls, std::string("attribute ") + row.name + " reaches a member that no chunk row reads or writes");
      }
  for (auto address : others)
    if (!names_member(members, address(instance)) && !listed(apart, address(instance)))
      fail(cls, "an attribute defined apart from the row tables reaches a member that no chunk row reads or writes");
}

}  // namespace ostrel_py
