/*
 * Reads a BLP file, writes it again and compares the result directly with the bytes read, without
 * a second parse. The first differing position is reported with the region it falls in, found from
 * the offsets and sizes the parse recorded.
 */
#include "audit/blp.h"

#include "audit/compare.h"
#include "audit/drivers.h"
#include "core/format.h"
#include "formats/blp/blp.h"
#include "fs/file_system.h"

namespace ostrel::audit::detail {

using formats::blp::BLP;

std::string blp_region(u64 p, const std::array<u32, 16>& offsets, const std::array<u32, 16>& sizes) {
  if (p < BLP::header_size) return "header";
  if (p < BLP::header_region_size) return "palette";
  // Ranges are half-open: a mip at offset 2000 with size 64 holds 2000 to 2063. Widening to u64
  // keeps offset plus size from wrapping at 32 bits.
  for (std::size_t i = 0; i < offsets.size(); ++i)
    if (offsets[i] != 0 && sizes[i] != 0 && p >= offsets[i] && p < u64(offsets[i]) + sizes[i])
      return format("mip {}", i);
  return "gap/tail";
}

namespace {

RoundtripReport roundtrip_blp(fs::FileSystem& fs, std::string_view path) {
  RoundtripReport report;
  const auto bytes = fs.read_file(FileKey(path));
  if (auto done = classify_read(report, "read", bytes)) return std::move(*done);
  BLP blp;
  if (auto parsed = blp.read(*bytes); !parsed) return fail_report(report, "parse", parsed.error().message);
  const auto rewrite = blp.write();
  if (!rewrite) return fail_report(report, "write", rewrite.error().message);
  const auto p = first_difference(*bytes, *rewrite);
  if (!p) return report;
  return fail_report(report, "compare",
                     format("first divergence at {:#x} inside {} (sizes {} vs {})", *p,
                            blp_region(*p, blp.recorded_offsets, blp.recorded_sizes), bytes->size(),
                            rewrite->size()));
}

}  // namespace

// Takes no version, so there is no release to match and only the exception capture remains.
RoundtripReport FormatDrivers::blp(fs::FileSystem& fs, const std::string& key) {
  return capture([&] { return roundtrip_blp(fs, key); });
}

}  // namespace ostrel::audit::detail
