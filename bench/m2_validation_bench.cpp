// Validation cost of M2 bodies. Alias chains: a body of 50,000 sequences
// that form one alias chain against one of 50,000 plain sequences; the chain
// must cost at most a few times the plain walk, not the square of its
// length. Every report is checked to be the expected one.
#include <cstdio>

#include "bench_util.h"
#include "formats/m2/validation.h"

using namespace ostrel;
using namespace ostrel::formats;
using namespace ostrel::formats::m2;
namespace v = ostrel::versions;

namespace {

constexpr std::size_t chain_length = 50000;

using Root = root::M2Root<v::legion>;

Root sequence_body(bool aliases) {
  Root r;
  r.sequences.resize(chain_length);
  for (std::size_t i = 0; i < chain_length; ++i) {
    auto& s = r.sequences[i];
    s.id = static_cast<u16>(i % 1000);
    s.flags = 0x20;
    // Each alias names the next sequence; the last one owns the data.
    if (aliases && i + 1 < chain_length) {
      s.flags |= 0x40;
      s.alias_next = static_cast<u16>(i + 1);
    }
  }
  return r;
}

void alias_chains() {
  const Root chain = sequence_body(true), plain = sequence_body(false);
  const auto check = [](const ValidationReport& r) { return r.issues.empty() && !r.truncated; };
  const auto m = bench::compare(
      101, [&] { return chain.validate(); }, [&] { return plain.validate(); }, check);
  std::printf("alias chains: %zu sequences; one chain %.1f us, plain %.1f us (medians of %d rounds)\n", chain_length,
              m.measured * 1e6, m.baseline * 1e6, m.rounds);
  std::printf("alias chains: alias / plain time %.3f\n", m.measured / m.baseline);
}

}  // namespace

int main() {
  alias_chains();
  return 0;
}
