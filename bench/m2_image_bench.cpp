// Read and write throughput of realistic M2 bodies, as a ratio to a memcpy
// of the same bytes in this run: a 3.3.5 body of about 0.45 MB, a 3.3.5 body
// of about 3 MB (80 bones x 120 sequences) and a 7.3.5 chunked file of about
// 1 MB. The bodies are laid out by hand (m2_body_bytes.h), not by the
// writer. One round reads the bytes into a fresh body, writes it back and
// frees the body; the write returns new bytes, so the baseline copies the
// same bytes into new memory. The two sides alternate round by round; the
// rewritten bytes and the copy must equal the input, checked outside the
// clock, and each is freed before the other side's round.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "formats/m2/m2_chunked_file.h"
#include "formats/m2/m2_image.h"
#include "m2_body_bytes.h"

using namespace ostrel;
using namespace ostrel::formats::m2;
namespace bodies = ostrel::bench::m2_body_bytes;

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "m2_image_bench: %s\n", what);
  std::exit(1);
}

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

double quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}

template <class Root>
ByteBuffer rewrite_body(ByteView bytes) {
  Root r;
  if (auto ok = r.read(bytes); !ok) fail(ok.error().message.c_str());
  auto out = r.write();
  if (!out) fail(out.error().message.c_str());
  return std::move(*out);
}

// A chunked file: its chunks, the body over the MD21 payload (whose copy is
// then dropped, as a model read does), and back.
ByteBuffer rewrite_chunked(ByteView bytes) {
  using Root = root::M2Root<versions::legion>;
  chunked::M2ChunkedFile<versions::legion> file;
  if (auto ok = file.read(bytes); !ok) fail(ok.error().message.c_str());
  Root r;
  if (auto ok = r.read(file.md21_image.bytes); !ok) fail(ok.error().message.c_str());
  ByteBuffer().swap(file.md21_image.bytes);
  auto image = r.write();
  if (!image) fail(image.error().message.c_str());
  file.md21_image.bytes = std::move(*image);
  auto out = file.write();
  if (!out) fail(out.error().message.c_str());
  return std::move(*out);
}

template <class F>
void run(const char* name, const ByteBuffer& input, int rounds, F&& rewrite) {
  if (rewrite(input) != input) fail("the rewrite differs from the input");
  std::vector<double> codec, copy, ratio;
  for (int round = 0; round < rounds; ++round) {
    {
      const auto t0 = Clock::now();
      const ByteBuffer copied(input.begin(), input.end());
      copy.push_back(seconds_since(t0));
      if (copied != input) fail("the copy differs");
    }
    {
      const auto t0 = Clock::now();
      const ByteBuffer out = rewrite(input);
      codec.push_back(seconds_since(t0));
      if (out != input) fail("the rewrite differs from the input");
    }
    ratio.push_back(copy.back() / codec.back());
  }
  const double mb = static_cast<double>(input.size()) / 1e6;
  std::printf("%s: %.2f MB; read+write %.3f ms (p10-p90 %.3f-%.3f), memcpy into new memory %.3f ms (%.3f-%.3f), %d "
              "rounds\n",
              name, mb, quantile(codec, 0.5) * 1e3, quantile(codec, 0.1) * 1e3, quantile(codec, 0.9) * 1e3,
              quantile(copy, 0.5) * 1e3, quantile(copy, 0.1) * 1e3, quantile(copy, 0.9) * 1e3, rounds);
  std::printf("%s: read+write / memcpy = %.3f (per-round ratio p10-p90 %.3f-%.3f)\n", name,
              quantile(copy, 0.5) / quantile(codec, 0.5), quantile(ratio, 0.1), quantile(ratio, 0.9));
  std::fflush(stdout);
}

}  // namespace

int main() {
  using Wotlk = root::M2Root<versions::wotlk>;
  const ByteBuffer small = bodies::body({.bones = 30, .sequences = 50, .vertex_count = 3000});
  const ByteBuffer large = bodies::body({.bones = 80, .sequences = 120, .vertex_count = 20000});
  const ByteBuffer legion =
      bodies::chunked(bodies::body({.bones = 40, .sequences = 80, .vertex_count = 6000, .legion = true}));
  run("3.3.5 body", small, 400, rewrite_body<Wotlk>);
  run("3.3.5 body, 80 bones x 120 sequences", large, 100, rewrite_body<Wotlk>);
  run("7.3.5 chunked body", legion, 200, rewrite_chunked);
  return 0;
}
