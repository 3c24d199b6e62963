// Opens a synthetic CASC storage with a million root entries and reads a
// large file from it, against a plain read of the same bytes from a file into
// new memory (a read returns new bytes), measured in this run (medians);
// every read is checked against the file's bytes. The read's ratio is the
// last line of its case.
// Usage: casc_bench [root entries] [large file MiB]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <span>
#include <vector>

#include "casc/storage_builder.h"
#include "fs/casc/crypto.h"
#include "fs/casc_storage.h"

#include "bench_util.h"

namespace fx = casc_fixture;
using clock_type = std::chrono::steady_clock;
using ostrel::bench::compare;
using ostrel::bench::median_seconds;

namespace {

double seconds_since(clock_type::time_point t) {
  return std::chrono::duration<double>(clock_type::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t entries = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000000;
  const std::size_t big_mib = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 64;
  const std::size_t stored = 20000;  // the rest is known to the root only

  auto dir = fx::scratch_dir("bench");
  std::printf("building a storage with %zu root entries (%zu stored) and a %zu MiB file...\n", entries, stored,
              big_mib);
  fx::StorageSpec spec;
  spec.root_form = fx::RootForm::HeaderV1;
  spec.files.reserve(entries + 1);
  for (std::size_t i = 0; i < entries; ++i) {
    fx::FileSpec f;
    f.fdid = static_cast<std::uint32_t>(i + 1);
    f.name = "bench/file" + std::to_string(i) + ".bin";
    f.chunks = {fx::raw(fx::bytes_of("content " + std::to_string(i)))};
    f.local = i < stored;
    spec.files.push_back(std::move(f));
  }
  fx::Bytes big(big_mib << 20);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
  fx::FileSpec large;
  large.fdid = 0x7FFFFFFF;
  for (std::size_t at = 0; at < big.size(); at += 1 << 20)
    large.chunks.push_back(fx::raw(fx::Bytes(big.begin() + at, big.begin() + std::min(big.size(), at + (1 << 20)))));
  spec.files.push_back(std::move(large));
  auto t_build = clock_type::now();
  auto built = fx::build_storage(dir / "client", spec);
  spec.files.clear();
  std::printf("built in %.2f s\n", seconds_since(t_build));

  auto plain_path = dir / "plain.bin";
  std::ofstream(plain_path, std::ios::binary).write(reinterpret_cast<const char*>(big.data()),
                                                    static_cast<std::streamsize>(big.size()));

  ostrel::fs::CascStorage::Options options{built.root, "wow", ostrel::Locale::enUS, 45745};
  auto opened = [](const auto& s) {
    if (!s) std::abort();
  };
  const double open_s = median_seconds(5, [&] { return ostrel::fs::CascStorage::open(options); }, opened);
  auto storage = ostrel::fs::CascStorage::open(options);
  if (!storage) {
    std::fprintf(stderr, "open failed: %s\n", storage.error().message.c_str());
    return 1;
  }

  auto same_as_big = [&](const std::vector<std::byte>& r) {
    return r.size() == big.size() && std::memcmp(r.data(), big.data(), big.size()) == 0;
  };
  const auto read = compare(
      10,
      [&] {
        auto r = storage->read_file(ostrel::FileDataID(0x7FFFFFFF));
        return r ? std::move(*r) : std::vector<std::byte>{};
      },
      [&] {
        std::ifstream in(plain_path, std::ios::binary);
        std::vector<std::byte> buf(big.size());
        in.read(reinterpret_cast<char*>(buf.data()), static_cast<std::streamsize>(buf.size()));
        return buf;
      },
      same_as_big);
  // The share of a read that its block checksums take: MD5 of the same bytes
  // in the same 1 MiB blocks, on their own.
  std::size_t checksum = 0;
  const double md5_s = median_seconds(
      5,
      [&] {
        for (std::size_t at = 0; at < big.size(); at += 1 << 20) {
          auto sum = ostrel::fs::casc::md5(std::span(big).subspan(at, std::min<std::size_t>(1 << 20, big.size() - at)));
          if (!sum) std::abort();
          checksum += (*sum)[0];
        }
        return checksum;
      },
      [](std::size_t) {});
  const double small_s = median_seconds(
      5,
      [&] {
        std::size_t n = 0;
        for (std::uint32_t id = 1; id <= 1000; ++id) n += storage->read_file(ostrel::FileDataID(id)).has_value();
        return n;
      },
      [](std::size_t n) {
        if (n != 1000) std::abort();
      });

  std::size_t listed = 0;
  const double enumerate_s = median_seconds(
      5, [&] { return storage->enumerate_fdids(); },
      [&](const auto& ids) {
        if (!ids) std::abort();
        listed = ids->size();
      });

  const double mib = static_cast<double>(big.size()) / (1 << 20);
  std::printf("open: %.3f s\n", open_s);
  std::printf("small reads: %.1f us per file\n", small_s / 1000 * 1e6);
  std::printf("enumerate: %.3f s for %zu root entries (%zu held locally)\n", enumerate_s, entries + 1, listed);
  std::printf("block checksums: MD5 %.1f MiB/s, %.0f%% of the casc read time (checksum %zu)\n", mib / md5_s,
              100 * md5_s / read.measured, checksum % 10);
  std::printf("read %zu MiB: casc %.1f MiB/s, plain file into new memory %.1f MiB/s (medians of %d rounds)\n",
              big_mib, mib / read.measured, mib / read.baseline, read.rounds);
  std::printf("read %zu MiB: ratio %.3f\n", big_mib, read.ratio());
  return 0;
}
