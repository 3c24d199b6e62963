// A TACT key list, imported into a key store that already holds a key. A
// list that is refused registers nothing; one that is accepted removes
// nothing.
#include <string_view>

#include "casc_key.h"
#include "fs/casc/crypto.h"
#include "harness.h"

using namespace ostrel;

OSTREL_FUZZ_HARNESS(casc_key_list) {
  const std::string_view list(reinterpret_cast<const char*>(data.data()), data.size());
  fs::casc::KeyStore keys;
  keys.add(fuzz::casc_key_name, fuzz::casc_key);
  if (auto r = keys.import(list); !r) {
    const auto* kept = keys.find(fuzz::casc_key_name);
    if (keys.size() != 1 || !kept || *kept != fuzz::casc_key)
      fuzz::finding("TACT key list", "a refused list changed the key store");
    return;
  }
  // Lines only add or replace keys.
  if (!keys.find(fuzz::casc_key_name)) fuzz::finding("TACT key list", "an accepted list dropped a key");
}
