// Validation cost of M2 models. The large Legion body of the image
// benchmark (150 bones with 300 sequences of 30 keys per track, 40,000
// vertices) as a model with two views is validated against a memcpy of its
// body image into warm memory: a validation returns a report, not bytes, so
// its baseline allocates no output either. Alias chains: a body of 50,000
// sequences that form one alias chain against one of 50,000 plain
// sequences, both validated alike; the chain must cost a few times the plain
// walk, not the square of its length. Every report is checked to be the
// expected one, every copy to equal its source.
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

#include "bench_util.h"
#include "formats/m2/model.h"
#include "formats/m2/validation.h"
#include "m2_bodies.h"

using namespace ostrel;
using namespace ostrel::formats;
using namespace ostrel::formats::m2;
namespace v = ostrel::versions;

namespace {

using bench::m2_bodies::vertex_count;
constexpr std::size_t sections = 20;

// Every local vertex a model vertex, one triangle per vertex, sections of
// equal size (past 65535 indices through `level`), one batch per section.
skin::detail::Skin<v::cata> view() {
  skin::detail::Skin<v::cata> s;
  auto& p = s.profile;
  p.vertices.resize(vertex_count);
  p.bones.resize(vertex_count);
  p.indices.resize(3 * vertex_count);
  for (std::size_t i = 0; i < vertex_count; ++i) {
    p.vertices[i] = static_cast<u16>(i);
    for (std::size_t k = 0; k < 3; ++k) p.indices[3 * i + k] = static_cast<u16>((i + k) % vertex_count);
  }
  constexpr std::size_t per = vertex_count / sections;
  for (std::size_t k = 0; k < sections; ++k) {
    auto& section = p.submeshes.emplace_back();
    const std::size_t first = 3 * per * k;
    section.vertex_start = static_cast<u16>(per * k);
    section.vertex_count = static_cast<u16>(per);
    section.level = static_cast<u16>(first >> 16);
    section.index_start = static_cast<u16>(first & 0xFFFF);
    section.index_count = static_cast<u16>(3 * per);
    section.bone_count = 4;
    auto& batch = p.batches.emplace_back();
    batch.skin_section_index = static_cast<u16>(k);
    batch.color_index = 0xFFFF;
    batch.texture_count = 1;
  }
  return s;
}

m2::detail::M2<v::legion> legion_model() {
  m2::detail::M2<v::legion> m;
  m.root = bench::m2_bodies::legion_body();
  m.root.materials.resize(1);
  m.root.texture_lookup_table = {0};
  m.root.textures.resize(1);
  m.root.bone_lookup_table = {0, 1, 2, 3};
  m.skins = {view(), view()};
  return m;
}

void legion_model_walk() {
  const auto model = legion_model();
  AnimBuffers buffers;
  const auto image = bench::must(model.root.write(buffers.sink(model.root.sequences)));
  // The baseline: the image copied into a buffer allocated and written once
  // before any round, memory the process already uses.
  std::vector<std::byte> warm(image.size(), std::byte{1});
  auto copy = [&] {
    std::memcpy(warm.data(), image.data(), image.size());
    return std::span<const std::byte>(warm);
  };
  const auto check = [&](const auto& r) {
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(r)>, ValidationReport>)
      return r.issues.empty() && !r.truncated;
    else
      return r.size() == image.size() && std::memcmp(r.data(), image.data(), image.size()) == 0;
  };
  const auto m = bench::compare(31, [&] { return model.validate(); }, copy, check);
  std::printf("legion model: body image %.1f MB, two views of %zu indices\n", static_cast<double>(image.size()) / 1e6,
              model.skins[0].profile.indices.size());
  bench::report("legion model", image.size(), m, "validate", "memcpy into warm memory");
}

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
  std::printf(
      "alias chains: %zu sequences; one chain %.1f us, plain %.1f us (medians of %d rounds; page faults per round %.0f "
      "and %.0f)\n",
      chain_length, m.measured * 1e6, m.baseline * 1e6, m.rounds, m.measured_faults, m.baseline_faults);
  std::printf("alias chains: alias / plain time %.3f\n", m.measured / m.baseline);
}

}  // namespace

int main() {
  legion_model_walk();
  alias_chains();
  return 0;
}
