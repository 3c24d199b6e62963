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

template <class R>
Expected<> read_record(R& rec, ByteView block, std::size_t& cursor, ByteView image, ReadState& st) {
  Expected<> r;
  MemberTable<R>::members.apply(
      [&](const auto&... m) { (void)((r = read_member(rec, m, block, cursor, image, st)) && ...); });
  return r;
}

template <class R>
Expected<> write_member(const R&, NoRow, ByteBuffer&, std::size_t, std::size_t&, ByteBuffer&, const OffsetWriteContext&) {
  return {};
}

template <class R, class M>
Expected<> write_member(const R& rec, const Member<R, M>& m, ByteBuffer& header, std::size_t base, std::size_t& cursor,
                        ByteBuffer& payload, const OffsetWriteContext& ctx) {
  if (m.conditional && !m.present(rec)) return {};
  const M& value = rec.*m.ptr;
  constexpr MemberKind kind = Member<R, M>::kind;
  if constexpr (kind == MemberKind::scalar) {
    store_bytes(header, base + cursor, &value, sizeof(M));
    cursor += sizeof(M);
    return {};
  } else if constexpr (kind == MemberKind::string) {
    return write_string(value, header, base, cursor, payload, m.name);
  } else if constexpr (kind == MemberKind::nested) {
    return write_record(value, header, base, cursor, payload, ctx);
  } else if constexpr (kind == MemberKind::flat_list) {
    using E = typename list_element<M>::type;
    return write_flat_bytes(value.data(), value.size(), sizeof(E), header, base, cursor, payload, m.name);
  } else if constexpr (kind == MemberKind::record_list) {
    return write_records(value, header, base, cursor, payload, ctx, m.name);
  } else {
    return write_sequence_tables(value, header, base, cursor, payload, ctx,
                                 m.follows_sequences && m.follows_sequences(rec), m.name);
  }
}

template <class R>
Expected<> write_record(const R& rec, ByteBuffer& header, std::size_t base, std::size_t& cursor, ByteBuffer& payload,
                        const OffsetWriteContext& ctx) {
  Expected<> r;
  MemberTable<R>::members.apply(
      [&](const auto&... m) { (void)((r = write_member(rec, m, header, base, cursor, payload, ctx)) && ...); });
  return r;
}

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
Expected<ByteBuffer> write_image(const T& block, const OffsetWriteContext& ctx) {
  ByteBuffer image(header_size(block));
  std::size_t cursor = 0;
  if (auto r = write_record(block, image, 0, cursor, image, ctx); !r) return std::unexpected(std::move(r.error()));
  return image;
}

}  // namespace ostrel::formats::m2::detail
