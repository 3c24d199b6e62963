/*
 * Turns BLP2 texture files into editable levels and back, and converts those levels to and from
 * RGBA images through the DXT, palette and raw codecs. Reading and encoding both build a separate
 * texture and move it over the current one as their last step, so a failure leaves the object as
 * it was. Reading also records where each level lay and which bytes nothing claimed. Writing first
 * tries to replay that record and otherwise packs the levels one after another behind the header.
 * An empty entry in the level list stands for a level that is not stored, and all the methods here
 * rely on that.
 */
#include "formats/blp/blp.h"

#include <algorithm>
#include <cstring>

#include "core/format.h"
#include "formats/blp/dxt_codec.h"
#include "formats/blp/palette_codec.h"
#include "formats/blp/raw_codec.h"

namespace ostrel::formats::blp {

namespace {

using u128 = unsigned __int128;

// Copies through memcpy because `at` need not be aligned for a u32. The bounds are not checked
// here, so the caller must have made sure that four bytes follow `at`.
u32 load_u32(std::span<const std::byte> d, std::size_t at) {
  u32 v;
  std::memcpy(&v, d.data() + at, 4);
  return v;
}
void store_u32(std::span<std::byte> d, std::size_t at, u32 v) { std::memcpy(d.data() + at, &v, 4); }

// Tested on the raw byte before it is cast to the enum: 0 to 9 and 11 pass, while 10 and anything
// from 12 up are refused.
bool known_pixel_format(u8 v) { return v <= 11 && v != 10; }

// Both ranges are half-open, so neighbours that merely touch do not overlap: for [0, 4) and [4, 8)
// the second test, 4 < 4, is false.
bool ranges_overlap(u64 a0, u64 a1, u64 b0, u64 b1) { return a0 < b1 && b0 < a1; }

// The size check, the pixel estimate and the decoder all pick their block format here, so they
// agree on the block size. The alpha depth decides when the header's preferred format is not a
// block format.
PixelFormat dxt_block_format(const BLP& b) {
  return is_block_format(b.preferred_format) ? b.preferred_format : block_format_for_alpha(b.alpha_depth);
}

// Bytes a w x h level needs under the texture's encoding; false when the
// encoding has no fixed size.
bool level_bytes_needed(const BLP& b, u32 w, u32 h, u128& needed) {
  // Two u32 dimensions multiply to nearly 2^64, so scaling that by the bytes per pixel or the
  // alpha depth would overflow a u64.
  const u128 n = u128(w) * h;
  switch (b.color_encoding) {
    case ColorEncoding::Dxt: {
      // Partial blocks count as whole ones: a 5x3 level takes 2 x 1 blocks. Widening to u64 before
      // adding 3 keeps dimensions close to the u32 limit from wrapping to zero.
      const u128 blocks = u128((u64(w) + 3) / 4) * ((u64(h) + 3) / 4);
      needed = blocks * detail::DxtCodec::block_size(dxt_block_format(b));
      return true;
    }
    // One index byte per pixel, followed by alpha bits packed into whole bytes. A 3x3 level at
    // depth 1 needs 9 + (9 + 7) / 8 = 11 bytes.
    case ColorEncoding::Palettized:
      // The same rounding as the codec's alpha plane.
      needed = n + (n * b.alpha_depth + 7) / 8;
      return true;
    case ColorEncoding::Bgra:
    case ColorEncoding::BgraAlt:
      needed = n * 4;
      return true;
    default:
      return false;
  }
}

// How many of a level's pixels its payload can describe at all.
u64 described_pixels(const BLP& b, std::size_t payload, u64 pixels) {
  // The result is an upper bound and never exceeds `pixels`, so callers can subtract it from the
  // pixel count without underflow. DXT counts whole blocks of 16 pixels, and the palettized case
  // counts index bytes without asking for the alpha plane.
  switch (b.color_encoding) {
    case ColorEncoding::Dxt:
      return std::min<u64>(pixels, u64(payload / detail::DxtCodec::block_size(dxt_block_format(b))) * 16);
    case ColorEncoding::Palettized:
      return std::min<u64>(pixels, payload);
    default:
      return std::min<u64>(pixels, payload / 4);
  }
}

bool valid_alpha_depth(u8 d) { return d == 0 || d == 1 || d == 4 || d == 8; }

}  // namespace

Expected<> BLP::read(std::span<const std::byte> data) {
  // This has to come first: the loads at fixed offsets and the palette copy below do no bounds
  // checks of their own.
  if (data.size() < header_region_size)
    return fail(ErrorCode::ChunkTruncated,
                fmt::format("BLP file is {} bytes; the header region is {}", data.size(), header_region_size));
  const u32 file_magic = load_u32(data, 0);
  if (file_magic != magic)
    return fail(ErrorCode::FormatVersionMismatch, fmt::format("not a BLP2 file (magic {:#010x})", file_magic));
  const u8 encoding = static_cast<u8>(data[8]);
  // JPEG passes here even though it cannot be decoded, so such a texture can still be read, kept
  // and written.
  if (encoding > 4) return fail(ErrorCode::NotSupported, fmt::format("BLP colorEncoding {} is unknown", encoding));
  const u8 format = static_cast<u8>(data[10]);
  if (!known_pixel_format(format))
    return fail(ErrorCode::NotSupported, fmt::format("BLP preferredFormat {} is unknown", format));
  // The recorded layout is 32-bit; it must never hold cut values.
  if (data.size() > detail::max_buffer_bytes)
    return fail(ErrorCode::NotSupported,
                fmt::format("BLP file is {} bytes; files of 4 GiB or more are not supported", data.size()));

  std::array<u32, 16> offsets{}, sizes{};
  for (u32 i = 0; i < max_levels; ++i) {
    // The two tables sit back to back: sixteen offsets fill bytes 20 to 83 and sixteen sizes fill
    // bytes 84 to 147, which ends the 148-byte header.
    offsets[i] = load_u32(data, 20 + 4 * i);
    sizes[i] = load_u32(data, 84 + 4 * i);
  }
  // Every level is checked before any is copied.
  for (u32 i = 0; i < max_levels; ++i) {
    // A zero in either table means the level is not stored. The other value may still be non-zero;
    // it is kept in the recorded tables, so a replay writes it back.
    if (offsets[i] == 0 || sizes[i] == 0) continue;
    // The sum is taken in 64 bits because a u32 would wrap: 0xFFFFFFF0 + 0x20 would become 0x10
    // and pass the bounds check.
    const u64 end = u64(offsets[i]) + sizes[i];
    if (end > data.size())
      return fail(ErrorCode::OffsetOutOfBounds, fmt::format("BLP mip {} spans [{}, {}) beyond the {}-byte file", i,
                                                            offsets[i], end, data.size()));
  }

  BLP next;
  next.version = load_u32(data, 4);
  next.color_encoding = static_cast<ColorEncoding>(encoding);
  next.alpha_depth = static_cast<u8>(data[9]);
  next.preferred_format = static_cast<PixelFormat>(format);
  next.mip_flags = static_cast<u8>(data[11]);
  next.width = load_u32(data, 12);
  next.height = load_u32(data, 16);
  std::memcpy(next.palette.data(), data.data() + header_size, sizeof(next.palette));

  struct Range {
    u64 begin, end;
  };
  // The header region counts as covered from the start, so it never turns up as a gap. Levels may
  // overlap it or each other; that is not an error on read.
  std::vector<Range> covered{{0, header_region_size}};
  for (u32 i = 0; i < max_levels; ++i) {
    if (offsets[i] == 0 || sizes[i] == 0) continue;
    const u64 begin = offsets[i], end = begin + sizes[i];
    // Levels skipped on the way become empty entries: a file with levels 0 and 2 gives three
    // entries, the middle one empty. Absent levels after the last stored one add nothing.
    if (next.mips.size() < i + 1) next.mips.resize(i + 1);
    next.mips[i].assign(data.begin() + std::ptrdiff_t(begin), data.begin() + std::ptrdiff_t(end));
    covered.push_back({begin, end});
  }
  next.recorded_offsets = offsets;
  next.recorded_sizes = sizes;
  next.recorded_file_size = static_cast<u32>(data.size());

  // The sweep below finds gaps in one pass only if the ranges come in order of their start.
  std::sort(covered.begin(), covered.end(),
            [](const Range& a, const Range& b) { return a.begin != b.begin ? a.begin < b.begin : a.end < b.end; });
  // `cursor` is the end of everything covered so far. With the header up to 1172, levels at [1200,
  // 1300) and [1250, 1280) and a 1400-byte file, the gaps are [1172, 1200) and [1300, 1400).
  // Taking the maximum keeps the nested level from pulling the cursor back to 1280.
  u64 cursor = 0;
  auto add_gap = [&](u64 begin, u64 end) {
    next.recorded_gaps.push_back(LayoutGap{
        static_cast<u32>(begin),
        std::vector<std::byte>(data.begin() + std::ptrdiff_t(begin), data.begin() + std::ptrdiff_t(end))});
  };
  for (const Range& r : covered) {
    if (r.begin > cursor) add_gap(cursor, r.begin);
    cursor = std::max(cursor, r.end);
  }
  if (cursor < data.size()) add_gap(cursor, data.size());
  next.has_recorded_layout = true;

  *this = std::move(next);
  return {};
}

// Hands out a copy, so changing the result does not touch the texture; edits go through set_mip or
// the public `mips`.
Expected<std::vector<std::byte>> BLP::mip(u32 level) const {
  if (level >= mips.size() || mips[level].empty())
    return fail(ErrorCode::InvalidEntityState,
                fmt::format("BLP mip level {} is not stored ({} levels present)", level, mips.size()));
  return mips[level];
}

// The payload is not compared with the texture's dimensions here; validate does that. The recorded
// layout stays in place, so a replacement of the same size can still be replayed, while a new
// level or another size makes write pack the file afresh.
Expected<> BLP::set_mip(u32 level, std::span<const std::byte> bytes) {
  if (level >= max_levels)
    return fail(ErrorCode::InvalidEntityState, fmt::format("a BLP addresses at most {} mip levels", max_levels));
  if (bytes.empty())
    return fail(ErrorCode::InvalidEntityState,
                "an empty payload cannot be stored (drop trailing levels by resizing instead)");
  if (mips.size() < level + 1) mips.resize(level + 1);
  mips[level].assign(bytes.begin(), bytes.end());
  return {};
}

// `out` must span at least the header region. The tables are parameters because a replay passes
// the recorded ones and a packed write passes newly computed ones, while the other fields come
// from the texture's current state.
void BLP::write_header(std::span<std::byte> out, const std::array<u32, 16>& offsets,
                       const std::array<u32, 16>& sizes) const {
  store_u32(out, 0, magic);
  store_u32(out, 4, version);
  out[8] = std::byte(static_cast<u8>(color_encoding));
  out[9] = std::byte(alpha_depth);
  out[10] = std::byte(static_cast<u8>(preferred_format));
  out[11] = std::byte(mip_flags);
  store_u32(out, 12, width);
  store_u32(out, 16, height);
  for (u32 i = 0; i < max_levels; ++i) {
    store_u32(out, 20 + 4 * i, offsets[i]);
    store_u32(out, 84 + 4 * i, sizes[i]);
  }
  std::memcpy(out.data() + header_size, palette.data(), sizeof(palette));
}

// The recorded layout is replayed only when every level keeps its recorded
// size and no replayed byte would overwrite another one that differs: a level
// overlapping the header or another level must agree with it where they meet,
// or an edit would be lost.
bool BLP::can_replay(std::span<const std::byte> header_region) const {
  // A recorded size below the header region would make the replay copy the header past the end of
  // its buffer.
  if (!has_recorded_layout || recorded_file_size < header_region_size) return false;
  const std::size_t n = mips.size();
  for (u32 i = 0; i < max_levels; ++i) {
    // A level that was added or emptied since the read no longer fits the recorded tables, which
    // would then announce the wrong set of levels.
    const bool recorded = recorded_offsets[i] != 0 && recorded_sizes[i] != 0;
    const bool present = i < n && !mips[i].empty();
    if (recorded != present) return false;
    if (!present) continue;
    if (mips[i].size() != recorded_sizes[i]) return false;
    // The recorded fields are public and may have changed since the read, so the bounds are tested
    // again before write copies into a buffer of exactly `recorded_file_size` bytes.
    if (u64(recorded_offsets[i]) + recorded_sizes[i] > recorded_file_size) return false;
  }
  for (const LayoutGap& g : recorded_gaps)
    if (g.bytes.empty() || u64(g.offset) + g.bytes.size() > recorded_file_size) return false;

  for (u32 i = 0; i < max_levels && i < n; ++i) {
    if (mips[i].empty()) continue;
    const u64 a0 = recorded_offsets[i], a1 = a0 + recorded_sizes[i];
    // Takes the part of the level that lies inside the header region. A level at 1000 with 300
    // bytes is compared over [1000, 1172), its first 172 bytes, against the header as it would be
    // written now, so a changed field or palette entry there prevents the replay.
    if (a0 < header_region_size) {
      const u64 end = std::min<u64>(a1, header_region_size);
      if (std::memcmp(mips[i].data(), header_region.data() + a0, end - a0) != 0) return false;
    }
    // Starting at i + 1 visits each pair once. For levels at [2000, 2100) and [2050, 2200) the
    // shared part is [2050, 2100): 50 bytes, from offset 50 in the first and offset 0 in the
    // second.
    for (u32 j = i + 1; j < max_levels && j < n; ++j) {
      if (mips[j].empty()) continue;
      const u64 b0 = recorded_offsets[j], b1 = b0 + recorded_sizes[j];
      if (!ranges_overlap(a0, a1, b0, b1)) continue;
      const u64 lo = std::max(a0, b0), hi = std::min(a1, b1);
      if (std::memcmp(mips[i].data() + (lo - a0), mips[j].data() + (lo - b0), hi - lo) != 0) return false;
    }
  }
  return true;
}

Expected<std::vector<std::byte>> BLP::write() const {
  const std::size_t n = mips.size();
  // The level list is public and can grow past what set_mip allows; more than 16 entries would
  // index beyond the offset and size tables.
  if (n > max_levels)
    return fail(ErrorCode::InvalidEntityState,
                fmt::format("a BLP addresses at most {} mip levels, {} stored", max_levels, n));

  std::array<std::byte, header_region_size> replay_header{};
  // Current field values are combined with the recorded tables, so an edit to the palette or the
  // flags does not by itself rule out a replay. Without a record the buffer stays zeroed and
  // can_replay refuses at its first test.
  if (has_recorded_layout) write_header(replay_header, recorded_offsets, recorded_sizes);
  if (can_replay(replay_header)) {
    std::vector<std::byte> out(recorded_file_size);
    std::memcpy(out.data(), replay_header.data(), header_region_size);
    // Where levels overlap, the copy order does not matter, because can_replay has found their
    // shared bytes equal.
    for (u32 i = 0; i < n; ++i)
      if (!mips[i].empty()) std::memcpy(out.data() + recorded_offsets[i], mips[i].data(), mips[i].size());
    for (const LayoutGap& g : recorded_gaps) std::memcpy(out.data() + g.offset, g.bytes.data(), g.bytes.size());
    return out;
  }

  std::array<u32, 16> offsets{}, sizes{};
  // Levels are packed in index order with no padding, and the recorded gaps are dropped. Payloads
  // of 64, 0 and 16 bytes get offsets 1172, 0 and 1236; the empty level keeps zero in both tables,
  // which read takes as not stored.
  u64 running = header_region_size;
  for (u32 i = 0; i < n; ++i) {
    if (mips[i].empty()) continue;
    // Checked before the narrowing casts below, so neither the offset nor the size can be cut.
    if (running + mips[i].size() > detail::max_buffer_bytes)
      return fail(ErrorCode::InvalidEntityState, "BLP mip payloads exceed the u32 offset space");
    offsets[i] = static_cast<u32>(running);
    sizes[i] = static_cast<u32>(mips[i].size());
    running += mips[i].size();
  }
  std::vector<std::byte> out(running);
  write_header(out, offsets, sizes);
  for (u32 i = 0; i < n; ++i)
    if (!mips[i].empty()) std::memcpy(out.data() + offsets[i], mips[i].data(), mips[i].size());
  return out;
}

// Collects problems instead of stopping at the first one. Errors and warnings are told apart by
// whether the client can cope with the value.
ValidationReport BLP::validate() const {
  ValidationReport report;
  if (width == 0 || height == 0)
    report.add_error("width", fmt::format("zero dimension ({}x{}): the client cannot size the texture", width, height));
  if (!valid_alpha_depth(alpha_depth)) {
    if (color_encoding == ColorEncoding::Palettized)
      report.add_error("alpha_depth", fmt::format("{} is not one of the 0/1/4/8 depths the client reads and sizes "
                                                  "this file's alpha plane",
                                                  alpha_depth));
    else
      report.add_warning("alpha_depth",
                         fmt::format("{} is not one of the 0/1/4/8 depths the client reads; ignored for this encoding",
                                     alpha_depth));
  }
  if (mips.size() > max_levels)
    report.add_error("mips", fmt::format("{} levels exceed the {} the header can address", mips.size(), max_levels));
  if (mips.empty() || mips[0].empty())
    report.add_error("mips[0]", "level 0 carries no payload; every texture needs its base level");
  // Returns before the size checks, since this encoding has no fixed number of bytes per level to
  // compare with.
  if (color_encoding == ColorEncoding::Jpeg) {
    report.add_warning("color_encoding",
                       "JPEG-encoded BLPs never shipped in WoW clients; the payload round-trips verbatim but cannot be "
                       "decoded");
    return report;
  }
  for (std::size_t i = 0; i < mips.size(); ++i) {
    // `mips` may hold any number of entries, so the loop ends once the report is full.
    if (report.issues.size() >= ValidationReport::max_issues) break;
    if (mips[i].empty()) continue;
    // Capping the index at 32 before the cast keeps a huge one from wrapping to a small level;
    // from 32 on a dimension is 1 anyway.
    const u32 w = level_dimension(width, static_cast<u32>(std::min<std::size_t>(i, 32)));
    const u32 h = level_dimension(height, static_cast<u32>(std::min<std::size_t>(i, 32)));
    u128 needed = 0;
    // Surplus bytes are accepted; a level is reported only when it falls short.
    if (!level_bytes_needed(*this, w, h, needed) || mips[i].size() >= needed) continue;
    std::string msg = fmt::format("{} bytes for a {}x{} level, {} needed", mips[i].size(), w, h, needed);
    if (color_encoding == ColorEncoding::Palettized)
      report.add_error(fmt::format("mips[{}]", i), msg + " \u2014 the client would read past the payload");
    else
      report.add_warning(fmt::format("mips[{}]", i),
                         msg + " \u2014 short levels decode as transparent black (a known client quirk)");
  }
  return report;
}

Expected<> BLP::ensure_valid() const { return validate().to_result(); }

Expected<Image> BLP::decode(u32 level) const {
  if (level >= mips.size() || mips[level].empty())
    return fail(ErrorCode::InvalidEntityState,
                fmt::format("BLP mip level {} is not stored ({} levels present)", level, mips.size()));
  // Has to test the base size, because level_dimension turns a zero into 1 and would hide it.
  if (width == 0 || height == 0) return fail(ErrorCode::InvalidEntityState, "BLP has zero width or height");
  const u32 w = mip_width(level), h = mip_height(level);
  const std::vector<std::byte>& payload = mips[level];

  // Unsupported encodings must leave here: both switches further down treat whatever is not DXT or
  // palettized as raw four-byte pixels.
  switch (color_encoding) {
    case ColorEncoding::Dxt:
    case ColorEncoding::Palettized:
    case ColorEncoding::Bgra:
    case ColorEncoding::BgraAlt:
      break;
    case ColorEncoding::Jpeg:
      return fail(ErrorCode::NotSupported,
                  "JPEG-encoded BLPs never shipped in WoW clients and are not decodable (the payload round-trips "
                  "verbatim)");
    default:
      return fail(ErrorCode::NotSupported, "unreachable: validated on read");
  }

  // The header alone must not size the allocation: the payload has to
  // describe most of the level (short levels of up to 2^20 missing pixels
  // still decode, their tail transparent black).
  u64 bytes = 0;
  if (!detail::rgba_bytes(w, h, bytes))
    return fail(ErrorCode::InvalidEntityState,
                fmt::format("BLP mip {} is {}x{}; its RGBA pixels would pass the 4 GiB limit", level, w, h));
  const u64 pixels = bytes / 4;
  const u64 described = described_pixels(*this, payload.size(), pixels);
  const u64 missing = pixels - described;
  // Both conditions must hold for a refusal. A 2048x2048 level has 4194304 pixels: with 1500000
  // described, 2694304 are missing and it fails; with 2200000 described, 1994304 are missing,
  // fewer than described, and it decodes. A 1024x1024 level never fails here, as it cannot miss
  // more than 2^20.
  if (missing > described && missing > (u64(1) << 20))
    return fail(ErrorCode::InvalidEntityState,
                fmt::format("BLP mip {} is {}x{} but its {}-byte payload describes only {} of its {} pixels", level,
                            w, h, payload.size(), described, pixels));

  Expected<std::vector<u8>> out;
  switch (color_encoding) {
    case ColorEncoding::Dxt:
      out = detail::DxtCodec{dxt_block_format(*this)}.decode(payload, w, h);
      break;
    case ColorEncoding::Palettized:
      out = detail::PaletteCodec{alpha_depth}.decode(payload, palette, w, h);
      break;
    default:
      out = detail::RawCodec{}.decode(payload, w, h);
      break;
  }
  if (!out) return std::unexpected(std::move(out.error()));
  return Image{w, h, std::move(*out)};
}

Expected<> BLP::encode(const Image& image, const EncodeSettings& settings) {
  if (image.width == 0 || image.height == 0)
    return fail(ErrorCode::InvalidEntityState, "encoding needs a non-empty image");
  u64 needed = 0;
  if (!detail::rgba_bytes(image.width, image.height, needed))
    return fail(ErrorCode::InvalidEntityState,
                fmt::format("a {}x{} RGBA image would pass the 4 GiB limit", image.width, image.height));
  if (image.pixels.size() != needed)
    return fail(ErrorCode::InvalidEntityState, fmt::format("image holds {} pixel bytes; {}x{} RGBA needs {}",
                                                           image.pixels.size(), image.width, image.height, needed));
  if (settings.encoding == ColorEncoding::Jpeg)
    return fail(ErrorCode::NotSupported, "ostrel does not produce JPEG-encoded BLPs");
  if (!valid_alpha_depth(settings.alpha_depth))
    return fail(ErrorCode::InvalidEntityState,
                fmt::format("alpha_depth must be 0, 1, 4 or 8, not {}", settings.alpha_depth));

  // A fresh texture carries no recorded layout, so the next write packs the new levels rather than
  // trying the old file's offsets.
  BLP next;
  next.version = 1;
  next.width = image.width;
  next.height = image.height;
  next.mip_flags = settings.mipmaps ? 1 : 0;

  enum class Codec { Palette, Dxt, Raw } codec = Codec::Dxt;
  PixelFormat block = PixelFormat::Dxt1;
  switch (settings.encoding) {
    case ColorEncoding::Palettized:
      next.color_encoding = ColorEncoding::Palettized;
      next.alpha_depth = settings.alpha_depth;
      next.preferred_format = PixelFormat::Unspecified;
      codec = Codec::Palette;
      break;
    case ColorEncoding::Bgra:
    case ColorEncoding::BgraAlt:
      // Both BGRA variants are stored as plain Bgra with depth 8, whatever alpha depth the
      // settings ask for.
      next.color_encoding = ColorEncoding::Bgra;
      next.alpha_depth = 8;
      next.preferred_format = PixelFormat::Argb8888;
      codec = Codec::Raw;
      break;
    default:
      next.color_encoding = ColorEncoding::Dxt;
      if (settings.format == PixelFormat::Dxt1) {
        block = PixelFormat::Dxt1;
        // Any non-zero depth becomes 1 for an explicit DXT1 request, so a setting of 8 is stored
        // as 1.
        next.alpha_depth = settings.alpha_depth == 0 ? 0 : 1;
      } else if (is_block_format(settings.format)) {
        block = settings.format;
        next.alpha_depth = settings.alpha_depth;
      } else {
        block = block_format_for_alpha(settings.alpha_depth);
        next.alpha_depth = settings.alpha_depth;
      }
      // Storing the chosen block format lets dxt_block_format find the same one again on decode.
      next.preferred_format = block;
      break;
  }

  const detail::PaletteCodec palette_codec{next.alpha_depth};
  // The file has one palette for all levels, so it is built once, from the full-size image, before
  // any level is encoded.
  if (codec == Codec::Palette) next.palette = palette_codec.build_palette(image.pixels);
  // A texture that declares no alpha must not carry punch-through texels.
  const detail::DxtCodec dxt{block, next.alpha_depth == 0};

  // `current` owns the scaled pixels while `pixels` only views them, starting with the caller's
  // image.
  std::vector<u8> current;
  std::span<const u8> pixels = image.pixels;
  u32 w = image.width, h = image.height;
  while (true) {
    Expected<std::vector<std::byte>> payload;
    switch (codec) {
      case Codec::Palette:
        payload = palette_codec.encode(pixels, next.palette, w, h);
        break;
      case Codec::Dxt:
        payload = dxt.encode(pixels, w, h);
        break;
      case Codec::Raw:
        payload = detail::RawCodec{}.encode(pixels, w, h);
        break;
    }
    if (!payload) return std::unexpected(std::move(payload.error()));
    next.mips.push_back(std::move(*payload));
    // The base level is always stored. With mipmaps, an 8x2 image gives 8x2, 4x1, 2x1 and 1x1,
    // each side stopping at 1 on its own.
    if (!settings.mipmaps || (w == 1 && h == 1)) break;
    // The scaler finishes reading the old view before the assignment replaces the buffer behind
    // it; `pixels` must then be pointed at the new buffer before its next use.
    current = detail::MipmapScaler{}.downscale(pixels, w, h);
    pixels = current;
    w = std::max<u32>(1, w >> 1);
    h = std::max<u32>(1, h >> 1);
    // A side of 65536 would need 17 levels to reach 1, so the chain ends at the sixteenth, where
    // that side is 2.
    if (next.mips.size() == max_levels) break;
  }
  *this = std::move(next);
  return {};
}

}  // namespace ostrel::formats::blp
