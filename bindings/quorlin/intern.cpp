#include "bindings/quorlin/intern.h"

#include <deque>

namespace quorlin {

const char* intern_string(std::string&& text) {
  // A deque never moves its elements, so earlier pointers stay valid.
  static std::deque<std::string> store;
  return store.emplace_back(std::move(text)).c_str();
}

}  // namespace quorlin
