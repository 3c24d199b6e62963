/*
 * Reads, writes and measures records by folding over their member tables, so one table fixes the
 * order and size of a record's fields for all three. To read or write, an entry point starts a
 * cursor at zero and calls the record walk; nested records and record lists lead back into that
 * walk. The cursor moves through the fixed-size part, while strings and lists keep their payload
 * elsewhere in the image. Measuring must add up the payload that writing lays down, so a change to
 * one belongs in the other too.
 */
#pragma once
// The member walks of the offset image: one read and one write per record
// type, driven by its member table. Included only by the formats/m2 sources
// that instantiate them; everyone else sees the extern declarations beside
// the record types.
#include "formats/m2/offset_image.h"

namespace ostrel::formats::m2::detail {

template <class R>
Expected<> read_member(R&, NoRow, ByteView, std::size_t&, ByteView, ReadState&) {
  return {};
}

template <class R, class M>
Expected<> read_member(R& rec, const Member<R, M>& m, ByteView block, std::size_t& cursor, ByteView image,
                       ReadState& st) {
  // An absent member returns before the cursor moves. The test sees a half-filled record, so
  // whatever it looks at must stand earlier in the table.
  if (m.conditional && !m.present(rec)) return {};
  M& value = rec.*m.ptr;
  constexpr MemberKind kind = Member<R, M>::kind;
  if constexpr (kind == MemberKind::scalar) {
    return read_bytes(&value, sizeof(M), block, cursor, m.name);
  } else if constexpr (kind == MemberKind::string) {
    return read_string(value, block, cursor, image, st, m.name);
  } else if constexpr (kind == MemberKind::nested) {
    return read_record(value, block, cursor, image, st);
  } else {
    M2ArrayRef slot;
    if (auto r = read_slot(slot, block, cursor, m.name); !r) return r;
    if constexpr (kind == MemberKind::flat_list)
      return read_flat_payload(value, slot, image, st, m.name);
    else if constexpr (kind == MemberKind::record_list)
      return read_records(value, slot, image, st, false, m.name);
    else
      return read_sequence_tables(value, slot, image, st, m.follows_sequences && m.follows_sequences(rec), m.name);
  }
}

// Assigns each row's result to r and stops at the first failure, so r ends as that error, or as
// success when the rows run out. Row order is therefore file order.
template <class R>
Expected<> read_record(R& rec, ByteView block, std::size_t& cursor, ByteView image, ReadState& st) {
  Expected<> r;
  MemberTable<R>::members.apply(
      [&](const auto&... m) { (void)((r = read_member(rec, m, block, cursor, image, st)) && ...); });
  return r;
}

template <class R>
Expected<> write_member(const R&, NoRow, ByteBuffer&, std::size_t, std::size_t&, ByteBuffer&, std::size_t,
                        const OffsetWriteContext&) {
  return {};
}

// base plus cursor is an index into header, not a pointer, because header and payload may be one
// buffer that moves when payload is appended.
template <class R, class M>
Expected<> write_member(const R& rec, const Member<R, M>& m, ByteBuffer& header, std::size_t base, std::size_t& cursor,
                        ByteBuffer& payload, std::size_t origin, const OffsetWriteContext& ctx) {
  if (m.conditional && !m.present(rec)) return {};
  const M& value = rec.*m.ptr;
  constexpr MemberKind kind = Member<R, M>::kind;
  if constexpr (kind == MemberKind::scalar) {
    store_bytes(header, base + cursor, &value, sizeof(M));
    cursor += sizeof(M);
    return {};
  } else if constexpr (kind == MemberKind::string) {
    return write_string(value, header, base, cursor, payload, origin, m.name);
  } else if constexpr (kind == MemberKind::nested) {
    return write_record(value, header, base, cursor, payload, origin, ctx);
  } else if constexpr (kind == MemberKind::flat_list) {
    using E = typename list_element<M>::type;
    return write_flat_bytes(value.data(), value.size(), sizeof(E), header, base, cursor, payload, origin, m.name);
  } else if constexpr (kind == MemberKind::record_list) {
    return write_records(value, header, base, cursor, payload, origin, ctx, m.name);
  } else {
    return write_sequence_tables(value, header, base, cursor, payload, origin, ctx,
                                 m.follows_sequences && m.follows_sequences(rec), m.name);
  }
}

template <class R>
Expected<> write_record(const R& rec, ByteBuffer& header, std::size_t base, std::size_t& cursor, ByteBuffer& payload,
                        std::size_t origin, const OffsetWriteContext& ctx) {
  Expected<> r;
  MemberTable<R>::members.apply([&](const auto&... m) {
    (void)((r = write_member(rec, m, header, base, cursor, payload, origin, ctx)) && ...);
  });
  return r;
}

// The payload bytes each member adds, as write_member lays them out.
template <class R>
void measure_member(const R&, NoRow, WriteLayout&) {}

// A scalar matches no branch: its bytes are in the fixed part, which the header or list size
// already counts.
template <class R, class M>
void measure_member(const R& rec, const Member<R, M>& m, WriteLayout& layout) {
  if (m.conditional && !m.present(rec)) return;
  const M& value = rec.*m.ptr;
  constexpr MemberKind kind = Member<R, M>::kind;
  if constexpr (kind == MemberKind::string) {
    // One byte more than the text: a name of 4 characters adds 5, an empty one still adds 1.
    layout.add(value.size() + 1);
  } else if constexpr (kind == MemberKind::nested) {
    measure_record(value, layout);
  } else if constexpr (kind == MemberKind::flat_list) {
    if (!value.empty()) layout.add(value.size() * sizeof(typename list_element<M>::type));
  } else if constexpr (kind == MemberKind::record_list) {
    if (value.empty()) return;
    // The fixed parts of the elements are counted as one run, then what each element points to:
    // two 40-byte records add 80 before their own payload.
    layout.add(value.size() * std::size_t(record_size<typename list_element<M>::type>()));
    for (const auto& e : value) measure_record(e, layout);
  } else if constexpr (kind == MemberKind::per_sequence) {
    measure_sequence_tables(value, m.follows_sequences && m.follows_sequences(rec), layout);
  }
}

template <class R>
void measure_record(const R& rec, WriteLayout& layout) {
  MemberTable<R>::members.apply([&](const auto&... m) { (measure_member(rec, m, layout), ...); });
}

// Reads into a fresh object and moves it to out at the end, so a failed read leaves out as it was.
// The image serves as its own first block, with the header at byte 0.
template <class T>
Expected<> read_image(T& out, ByteView image) {
  T fresh;
  const OffsetReadContext none;
  ReadState st(none, image);
  std::size_t cursor = 0;
  if (auto r = read_record(fresh, image, cursor, image, st); !r) return r;
  out = std::move(fresh);
  return {};
}

template <class T>
WriteLayout measure_image(const T& block, std::span<const u8> routed) {
  WriteLayout layout;
  layout.routed = routed;
  layout.sent.assign(routed.size(), 0);
  layout.image = header_size(block);
  measure_record(block, layout);
  return layout;
}

template <class T>
Expected<> write_image_into(const T& block, const OffsetWriteContext& ctx, ByteBuffer& out) {
  // Taken before the resize: with 100 bytes already in out and a 304-byte header, origin is 100,
  // the header fills 100 to 403 and payload starts from 404. The whole header must exist first,
  // since payload is appended behind it.
  const std::size_t origin = out.size();
  out.resize(origin + header_size(block));
  std::size_t cursor = 0;
  return write_record(block, out, origin, cursor, out, origin, ctx);
}

template <class T>
Expected<ByteBuffer> write_image(const T& block, const OffsetWriteContext& ctx) {
  ByteBuffer image;
  // Without a sink the image holds every payload: its size is known first.
  if (!ctx.sequence_sink) image.reserve(measure_image(block, {}).image);
  if (auto r = write_image_into(block, ctx, image); !r) return std::unexpected(std::move(r.error()));
  return image;
}

}  // namespace ostrel::formats::m2::detail
