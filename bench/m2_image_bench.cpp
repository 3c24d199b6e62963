// Write and read throughput of a large M2 body, as a ratio to a memcpy of the
// same bytes in this run: a Legion-layout body whose per-sequence arrays go
// to .anim buffers for 200 of its 300 sequences, and a Vanilla body of the
// same shape (one flat timeline per track). Each round writes the body,
// reads it back (through a context over the buffers the write filled) and
// writes that again; the bytes must match the first write.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "formats/m2/m2_image.h"
#include "m2_bodies.h"

using namespace ostrel;
using namespace ostrel::formats::m2;
using namespace ostrel::bench::m2_bodies;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The routing of a model read over the buffers a write filled.
template <class Root>
OffsetReadContext read_context(const Root& r, ByteView image, const AnimBuffers& a) {
  return {[&r, image, &a](std::size_t i) -> ByteView {
    if (i >= r.sequences.size()) return image;
    const auto& s = r.sequences[i];
    if (s.flags & 0x40) return {};
    if ((s.flags & 0x130) != 0) return image;
    auto it = a.buffers.find({s.id, s.variation_index});
    return it == a.buffers.end() ? ByteView{} : ByteView(it->second);
  }};
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "m2_image_bench: %s\n", what);
  std::exit(1);
}

// Bodies of 3.3.5 and later route the per-sequence arrays of their external sequences.
template <class Root>
Expected<ByteBuffer> write_body(const Root& body, AnimBuffers& buffers) {
  if constexpr (versions::wotlk <= Root::era_version)
    return body.write(buffers.sink(body.sequences));
  else
    return body.write();
}

template <class Root>
void run(const char* name, const Root& body, int rounds) {
  constexpr bool routes = versions::wotlk <= Root::era_version;
  // The reference bytes every round must reproduce.
  AnimBuffers reference;
  auto first = write_body(body, reference);
  if (!first) fail("write failed");
  std::size_t total = first->size();
  for (const auto& [key, bytes] : reference.buffers) total += bytes.size();

  std::vector<double> codec, copy;
  std::size_t sink = 0;
  for (int round = 0; round < rounds; ++round) {
    const auto t0 = Clock::now();
    AnimBuffers buffers;
    auto image = write_body(body, buffers);
    if (!image) fail("write failed");
    Root back;
    std::size_t cursor = 0;
    auto r = Root::_read_members(back, *image, cursor, *image, routes ? read_context(back, *image, buffers)
                                                                      : OffsetReadContext{});
    if (!r) fail(r.error().message.c_str());
    codec.push_back(seconds_since(t0));
    // Check outside the timing: the body read back writes the same bytes.
    AnimBuffers again;
    auto second = write_body(back, again);
    if (!second || *second != *first || again.buffers != reference.buffers) fail("the rewrite differs");
    sink += back.bones.size();

    // The baseline copies the same bytes into fresh buffers of the same shapes.
    const auto t1 = Clock::now();
    std::vector<std::byte> image_copy(first->size());
    std::memcpy(image_copy.data(), first->data(), first->size());
    std::vector<std::vector<std::byte>> buffer_copies;
    buffer_copies.reserve(reference.buffers.size());
    for (const auto& [key, bytes] : reference.buffers) {
      buffer_copies.emplace_back(bytes.size());
      std::memcpy(buffer_copies.back().data(), bytes.data(), bytes.size());
    }
    copy.push_back(seconds_since(t1));
    sink += static_cast<std::size_t>(image_copy[image_copy.size() / 2]) + buffer_copies.size();
  }
  const double mb = static_cast<double>(total) / 1e6;
  const double codec_s = median(codec), copy_s = median(copy);
  std::printf("%s: %.1f MB (image %.1f MB, %zu .anim buffers); write+read %.1f MB/s, memcpy %.1f MB/s%s\n", name, mb,
              static_cast<double>(first->size()) / 1e6, reference.buffers.size(), mb / codec_s, mb / copy_s,
              sink == 0 ? " " : "");
  std::printf("%s: write+read / memcpy = %.3f\n", name, copy_s / codec_s);
}

}  // namespace

int main() {
  run("vanilla", vanilla_body(), 15);
  run("legion", legion_body(), 15);
  return 0;
}
