#pragma once
// Random entities for the fixed points: every member a table lists gets a
// value (floats are exact small numbers, strings hold no NUL), so that an
// entity of any record type round-trips through write and read.
#include <array>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "formats/m2/m2_image.h"

namespace ostrel::m2_test {

struct Generator {
  std::mt19937 rng;
  std::size_t max_items = 3;
  std::size_t sequences = 3;  // outer size of per-sequence lists (one more now and then)

  explicit Generator(unsigned seed) : rng(seed) {}

  std::size_t below(std::size_t n) { return n ? rng() % n : 0; }

  template <class T>
  void fill(T& v) {
    using namespace formats;
    if constexpr (std::is_same_v<T, bool>) {
      v = below(2) != 0;
    } else if constexpr (std::is_integral_v<T>) {
      v = static_cast<T>(rng());
    } else if constexpr (std::is_floating_point_v<T>) {
      v = static_cast<T>(static_cast<int>(below(4000)) - 2000) / 8;
    } else if constexpr (std::is_same_v<T, std::string>) {
      v.assign(below(9), 'a');
      for (char& c : v) c = static_cast<char>('a' + below(26));
    } else if constexpr (m2::is_list_v<T>) {
      using E = typename m2::list_element<T>::type;
      const std::size_t n = m2::is_list_v<E> ? sequences + below(2) : below(max_items + 1);
      v.resize(n);
      for (auto& e : v) fill(e);
    } else if constexpr (m2::HasMemberTable<T>) {
      m2::for_each_member<T>([&](const auto& m) {
        if (!m.conditional || m.present(v)) fill(v.*m.ptr);
      });
    } else if constexpr (requires { std::tuple_size<T>::value; }) {
      for (auto& e : v) fill(e);
    } else if constexpr (std::is_same_v<T, common::C2Vector>) {
      fill(v.x), fill(v.y);
    } else if constexpr (std::is_same_v<T, common::C3Vector>) {
      fill(v.x), fill(v.y), fill(v.z);
    } else if constexpr (std::is_same_v<T, common::C4Quaternion>) {
      fill(v.x), fill(v.y), fill(v.z), fill(v.w);
    } else if constexpr (std::is_same_v<T, common::CAaBox>) {
      fill(v.min), fill(v.max);
    } else if constexpr (std::is_same_v<T, common::CRange>) {
      fill(v.min), fill(v.max);
    } else if constexpr (std::is_same_v<T, common::CImVector>) {
      fill(v.b), fill(v.g), fill(v.r), fill(v.a);
    } else if constexpr (std::is_same_v<T, common::fixed16>) {
      fill(v.value);
    } else {
      static_assert(std::is_empty_v<T>, "a member type the generator does not know");
    }
  }

  // Sequence flags that exercise both routes (never an alias, whose
  // per-sequence data does not survive), and ids that share keys.
  template <class S>
  void route(std::vector<S>& sequences_) {
    static constexpr u32 flags[] = {0, 0x20, 0x80, 0x100, 0x10, 0x200};
    for (auto& s : sequences_) {
      s.flags = flags[below(std::size(flags))];
      s.id = static_cast<u16>(below(3));
      s.variation_index = static_cast<u16>(below(2));
    }
  }
};

}  // namespace ostrel::m2_test
