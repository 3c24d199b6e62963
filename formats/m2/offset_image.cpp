/*
 * Holds the non-template half of the offset image codec: building errors, budgeting what a read
 * may allocate, and moving single values, strings and flat lists between slots and payloads. On
 * reading, a slot is taken at the cursor, its range is tested against the image, its decoded size
 * is charged to the shared ReadState, and then the bytes are copied. On writing, the payload is
 * appended first and the slot is filled in afterwards. Failed reads report OffsetOutOfBounds,
 * while values too large for a slot report InvalidEntityState.
 */
#include "formats/m2/offset_image.h"

namespace ostrel::formats::m2::detail {

Error offset_error(ErrorCode code, std::string_view member, std::string_view detail) {
  return make_error(code, format("offset member '{}': {}", member, detail));
}

Error slot_overrun(std::string_view name) {
  return offset_error(ErrorCode::OffsetOutOfBounds, name, "M2Array slot overruns the image");
}

Error array_overrun(std::string_view name, u64 count, u64 width, u64 offset, u64 buffer_size) {
  return offset_error(ErrorCode::OffsetOutOfBounds, name,
                      format("array [{} x {} at {:#x}] overruns the {}-byte buffer", count, width, offset, buffer_size));
}

Error string_overrun(std::string_view name, u64 count, u64 offset, u64 buffer_size) {
  return offset_error(ErrorCode::OffsetOutOfBounds, name,
                      format("string [{} at {:#x}] overruns the {}-byte buffer", count, offset, buffer_size));
}

// Keeps a pointer to the context, which must therefore outlive this state. A 1000-byte image gives
// a budget of 16777216 + 16 * 1000 = 16793216 bytes.
ReadState::ReadState(const OffsetReadContext& ctx, ByteView image)
    : ctx_(&ctx), budget_(fixed_allowance) {
  count_view(image);
}

void ReadState::count_view(ByteView v) {
  if (v.empty()) return;
  // Keyed by address and length, so a file view shared by many sequences raises the budget once,
  // however often it is handed out.
  if (seen_.insert({v.data(), v.size()}).second) budget_ += bytes_per_input_byte * v.size();
}

ByteView ReadState::sequence_view(std::size_t i) {
  // Calls the context's function directly, so callers test routes() first: an empty std::function
  // would throw here.
  const ByteView v = ctx_->sequence_data(i);
  // Tables ask for the same index again and again; only a new view is looked up.
  if (i < last_view_.size() && last_view_[i].data() == v.data() && last_view_[i].size() == v.size()) return v;
  count_view(v);
  // i is below the count of a table that fit the image, so this stays small.
  if (i >= last_view_.size()) last_view_.resize(i + 1);
  last_view_[i] = v;
  return v;
}

Error ReadState::over_budget(std::string_view name, u64 total) const {
  return offset_error(ErrorCode::OffsetOutOfBounds, name,
                      format("decoded size {} exceeds the read budget of {} bytes", total, budget_));
}

Expected<> read_bytes(void* out, std::size_t width, ByteView block, std::size_t& cursor, std::string_view name) {
  // The test precedes both the copy and the cursor step, so a failure leaves the cursor at the
  // value that did not fit.
  if (!fits(cursor, width, block.size()))
    return std::unexpected(offset_error(ErrorCode::OffsetOutOfBounds, name,
                                        format("{}-byte value at image offset {:#x} overruns the image", width, cursor)));
  std::memcpy(out, block.data() + cursor, width);
  cursor += width;
  return {};
}

Expected<> read_slot(M2ArrayRef& slot, ByteView block, std::size_t& cursor, std::string_view name) {
  if (!fits(cursor, 8, block.size())) return std::unexpected(slot_overrun(name));
  slot = load_slot(block, cursor);
  cursor += 8;
  return {};
}

Expected<> read_string(std::string& out, ByteView block, std::size_t& cursor, ByteView image, ReadState& st,
                       std::string_view name) {
  M2ArrayRef slot;
  if (auto r = read_slot(slot, block, cursor, name); !r) return r;
  out.clear();
  // With a count of 0 the offset is never looked at, so any value there is accepted.
  if (slot.count == 0) return {};
  if (!fits(slot.offset, slot.count, image.size()))
    return std::unexpected(string_overrun(name, slot.count, slot.offset, image.size()));
  const char* text = reinterpret_cast<const char*>(image.data() + slot.offset);
  const void* nul = std::memchr(text, 0, slot.count);
  // A count of 5 over the bytes 'a' 'b' 'c' NUL 'x' gives n = 3; with no NUL in range all 5 bytes
  // are kept.
  const std::size_t n = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - text) : slot.count;
  if (auto c = st.charge(name, n); !c) return c;
  out.assign(text, n);
  return {};
}

Expected<const std::byte*> flat_payload(M2ArrayRef slot, std::size_t width, std::size_t memory_width,
                                        ByteView image, ReadState& st, std::string_view name) {
  if (slot.count == 0 || image.empty()) return nullptr;
  // The product is taken in 64 bits: 0x40000000 elements of 4 bytes would wrap to 0 in 32 bits and
  // pass the test.
  if (!fits(slot.offset, u64(slot.count) * width, image.size()))
    return std::unexpected(array_overrun(name, slot.count, width, slot.offset, image.size()));
  // Charges the size in memory, which may differ from the width in the file that the bounds test
  // uses.
  if (auto c = st.charge(name, u64(slot.count) * memory_width); !c) return std::unexpected(std::move(c.error()));
  return image.data() + slot.offset;
}

Expected<const std::byte*> entry_overrun(M2ArrayRef entry, std::size_t width, ByteView data, bool routed,
                                         std::size_t i, ReadState& st, std::string_view name) {
  const std::string file = routed ? st.sequence_file(i) : std::string();
  // Null tells the caller to leave this entry empty rather than fail the table.
  if (data.empty() && file.empty()) return nullptr;
  Error e = array_overrun(name, entry.count, width, entry.offset, data.size());
  return std::unexpected(file.empty() ? std::move(e) : wrap_error(file, e));
}

std::size_t alloc_block(ByteBuffer& buf, std::size_t n, std::size_t origin) {
  // With origin 100 and a buffer of 121 bytes, the 21 bytes used round up to 32 and the block
  // starts at 132. The resize may move the buffer, so callers hold positions, not pointers.
  const std::size_t at = origin + align16(buf.size() - origin);
  buf.resize(at + n);
  return at;
}

void store_bytes(ByteBuffer& buf, std::size_t at, const void* data, std::size_t n) {
  // Overwrites bytes that already exist; the buffer is not grown, so at + n must lie within it.
  std::memcpy(buf.data() + at, data, n);
}

Error count_error(std::size_t count, std::string_view name) {
  return offset_error(ErrorCode::InvalidEntityState, name,
                      format("count {} does not fit a 32-bit M2Array slot", count));
}

Error slot_offset_error(std::size_t offset, std::string_view name) {
  return offset_error(ErrorCode::InvalidEntityState, name,
                      format("offset {:#x} does not fit a 32-bit M2Array slot", offset));
}

Expected<> write_string(const std::string& s, ByteBuffer& header, std::size_t base, std::size_t& cursor,
                        ByteBuffer& payload, std::size_t origin, std::string_view name) {
  if (auto r = check_count(s.size() + 1, name); !r) return r;
  // The extra byte comes zeroed from the allocation and serves as the terminator. An empty string
  // thus still takes one payload byte and a slot count of 1.
  const std::size_t at = alloc_block(payload, s.size() + 1, origin);
  if (!s.empty()) std::memcpy(payload.data() + at, s.data(), s.size());
  // Header and payload may be the same buffer, as for records inside a list, so the slot is
  // addressed by index after the payload has grown.
  if (auto r = store_slot(header, base + cursor, s.size() + 1, at - origin, name); !r) return r;
  cursor += 8;
  return {};
}

Expected<> write_flat_bytes(const void* data, std::size_t count, std::size_t width, ByteBuffer& header,
                            std::size_t base, std::size_t& cursor, ByteBuffer& payload, std::size_t origin,
                            std::string_view name) {
  // Stays 0 for an empty list, which is stored as the slot {0, 0} and adds no payload.
  std::size_t at = 0;
  if (count != 0) {
    // Tested before appending, so a count that cannot be stored does not grow the payload.
    if (auto r = check_count(count, name); !r) return r;
    at = append_aligned(payload, data, count * width, origin) - origin;
  }
  if (auto r = store_slot(header, base + cursor, count, at, name); !r) return r;
  cursor += 8;
  return {};
}

}  // namespace ostrel::formats::m2::detail
