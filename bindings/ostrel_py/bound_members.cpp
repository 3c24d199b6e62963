#include "bindings/ostrel_py/bound_members.h"

#include <stdexcept>
#include <string>

namespace ostrel_py {

namespace nb = nanobind;

void require_reached(nb::handle cls, void* instance, ostrel::formats::FourCCEndian endian,
                     std::span<const ChunkAt> members, std::span<const std::span<const quorlin::MemberGroup>> tables,
                     std::span<const MemberAddress> others, std::span<const MemberAddress> hidden) {
  for (const ChunkAt& m : members) {
    int wanted = 1;
    for (auto address : hidden) wanted -= address(instance) == m.address;
    int reached = 0;
    if (m.address) {
      for (auto groups : tables)
        for (const quorlin::MemberGroup& g : groups)
          for (const quorlin::Member& row : g.rows) {
            if (row.access == quorlin::Access::computed) continue;
            void* owner = g.upcast(instance);
            reached += (row.address ? row.address(owner) : static_cast<char*>(owner) + row.offset) == m.address;
          }
      for (auto address : others) reached += address(instance) == m.address;
    }
    if (reached == wanted && wanted >= 0) continue;
    const std::string what =
        m.id ? "chunk " + ostrel::formats::detail::fourcc_letters(m.id, endian) : std::string("the prelude");
    throw std::logic_error(std::string(nb::type_name(cls).c_str()) + ": " + what + " is reached by " +
                           std::to_string(reached) + " attributes, not " + (wanted == 1 ? "one" : "none"));
  }
}

}  // namespace ostrel_py
