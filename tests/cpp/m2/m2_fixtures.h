#pragma once
// Small hand-built images of every kind the codec reads: the root of each
// era (with the .anim buffers of its external sequences), both skins, the
// four skeleton parts and the four chunk payloads.
#include <map>

#include "m2_bytes.h"

namespace ostrel::m2_test {

struct Routed {
  Buffer image;
  std::map<formats::m2::SequenceKey, Buffer> buffers;
};

// Sequences of the routed fixtures: 0 keeps its data in the image (0x20),
// 1 in the .anim buffer of key {1, 0}, 2 is an alias with stale slots.
Routed root_fixture(ClientVersion era);
Buffer skin_fixture(ClientVersion era);
Buffer skl1_fixture();
Buffer sks1_fixture();  // the sequences SKB1 and SKA1 route by
Routed skb1_fixture();
Routed ska1_fixture();
Buffer pabc_fixture();
Buffer psbc_fixture();
Buffer pgd1_fixture();
Buffer exp2_fixture();

}  // namespace ostrel::m2_test
