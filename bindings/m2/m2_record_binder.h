#pragma once
// The definitions behind m2_binding.h, for the translation units that bind
// a record family. A class's properties come from the member table of its
// core type (formats/m2), in table order: the names, types and offsets are
// the codec's own, so the Python face cannot drift from the file layout.
// What the tables do not say lives beside each family as data: the field
// docstrings (RecordFace<R>), the members kept only in memory and the mixins
// listed first.
//
// A family's unit defines RecordFace<R> for its types, then instantiates the
// creators and fillers with OSTREL_M2_BIND_RECORD / OSTREL_M2_BIND_ENTITY /
// OSTREL_M2_BIND_FAMILY.
#include <nanobind/nanobind.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <tuple>
#include <type_traits>
#include <vector>

#include "bindings/m2/m2_binding.h"
#include "bindings/ostrel_py/entity_io.h"
#include "bindings/quorlin/members.h"
#include "bindings/quorlin/module.h"
#include "formats/m2/chunk_payloads.h"
#include "formats/m2/root.h"
#include "formats/m2/skin.h"

// The family tags of the model, skeleton and chunked-shell families; their
// units include the full headers.
namespace ostrel::formats::m2 {
struct M2Base;
struct SkeletonBase;
namespace chunked {
struct M2ChunkedFileBase;
}
}  // namespace ostrel::formats::m2

namespace ostrel_py::m2 {

using ostrel::ClientVersion;
namespace versions = ostrel::versions;
namespace m2f = ostrel::formats::m2;

struct FieldDoc {
  const char* name;
  const char* doc;
};

// What a class needs beyond its member table.
struct Face {
  std::span<const FieldDoc> docs;
  std::span<const FieldDoc> overrides = {};   // searched before `docs`
  std::span<const char* const> hidden = {};   // members without a property
  void (*methods)(nb::handle cls) = nullptr;  // own methods, after the properties
};

// Specialised beside the registration of each record family:
//   static constexpr Face face{...};
// OSTREL_M2_FACE(Type, docs...) and OSTREL_M2_ERA_FACE(Template, docs...)
// write the usual ones, for one type and for every era of a template.
template <class R>
struct RecordFace;

#define OSTREL_M2_FACE(TYPE, ...)          \
  template <>                               \
  struct RecordFace<TYPE> {                 \
    static constexpr Face face{__VA_ARGS__}; \
  };
#define OSTREL_M2_ERA_FACE(TEMPLATE, ...)  \
  template <ClientVersion E>                \
  struct RecordFace<TEMPLATE<E>> {          \
    static constexpr Face face{__VA_ARGS__}; \
  };

// Members that the record keeps in memory although its file layout lacks
// them; they follow the table's rows.
template <class R>
struct memory_members {
  template <class F>
  static void each(F&&) {}
};

template <ClientVersion E>
  requires(E < versions::wotlk)
struct memory_members<m2f::root::record::detail::M2Ribbon<E>> {
  template <class F>
  static void each(F&& f) {
    using R = m2f::root::record::detail::M2Ribbon<E>;
    f(m2f::field<R>("priority_plane", &R::priority_plane));
    f(m2f::field<R>("ribbon_color_index", &R::ribbon_color_index));
    f(m2f::field<R>("texture_transform_lookup_index", &R::texture_transform_lookup_index));
  }
};

template <ClientVersion E>
  requires(!m2f::skin::detail::M2SkinProfile<E>::stores_shadow_batches)
struct memory_members<m2f::skin::detail::M2SkinProfile<E>> {
  template <class F>
  static void each(F&& f) {
    using R = m2f::skin::detail::M2SkinProfile<E>;
    f(m2f::field<R>("shadow_batches", &R::shadow_batches));
  }
};

// Data-group mixins whose members come first, in this order (the table
// holds them at their file positions).
template <class R>
struct leading_mixins {
  using type = std::tuple<>;
};
template <ClientVersion E>
struct leading_mixins<m2f::root::M2Root<E>> {
  using type = std::tuple<m2f::root::detail::DataPreWotlk<E>, m2f::root::detail::DataTbc>;
};

// The Python base: the class of the core type's family tag type.
template <class T>
struct family_base {
  using type = void;
};
template <class T, class Tag>
concept era_of = std::is_base_of_v<Tag, T> && !std::is_same_v<T, Tag>;
#define OSTREL_M2_FAMILY_TAG(TAG)  \
  template <era_of<TAG> T>         \
  struct family_base<T> {          \
    using type = TAG;              \
  };
OSTREL_M2_FAMILY_TAG(m2f::root::M2RootBase)
OSTREL_M2_FAMILY_TAG(m2f::skin::SkinBase)
OSTREL_M2_FAMILY_TAG(m2f::M2Base)
OSTREL_M2_FAMILY_TAG(m2f::SkeletonBase)
OSTREL_M2_FAMILY_TAG(m2f::chunked::M2ChunkedFileBase)
#undef OSTREL_M2_FAMILY_TAG

// The docstring of a field; a field without one fails the import, so a
// renamed member cannot silently lose its text.
const char* field_doc(const Face& face, const char* name, const char* cls);
bool is_hidden(const Face& face, const char* name);

// Where a leading mixin lies in the record; empty where the record lacks it.
struct MixinSpan {
  std::uint32_t first = 0;
  std::uint32_t size = 0;
};

// A default value of a record, whose members' addresses give their offsets.
class Probe {
 public:
  Probe(std::size_t size, std::size_t align, void (*construct)(void*), void (*destroy)(void*) noexcept);
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;
  ~Probe();
  const void* get() const { return storage_; }

 private:
  void* storage_;
  std::size_t align_;
  void (*destroy_)(void*) noexcept;
};

// The property rows of one class: added in table order, handed out with the
// hidden ones dropped and the members of leading mixins moved first.
class FieldRows {
 public:
  FieldRows(const Face& face, const char* cls, const void* probe, std::span<const MixinSpan> mixins)
      : face_(face), cls_(cls), probe_(static_cast<const char*>(probe)), mixins_(mixins) {}
  void add(const char* name, const void* member, const quorlin::RowType& type);
  std::span<const quorlin::Member> finish();

 private:
  const Face& face_;
  const char* cls_;
  const char* probe_;
  std::span<const MixinSpan> mixins_;
  std::vector<quorlin::Member> rows_;
  std::vector<int> ranks_;
};

template <class R, class Tuple, std::size_t... I>
std::array<MixinSpan, sizeof...(I)> mixin_spans(const R& probe, std::index_sequence<I...>) {
  [[maybe_unused]] auto span_of = [&]<class Mixin>() {
    if constexpr (std::is_base_of_v<Mixin, R>)
      return MixinSpan{static_cast<std::uint32_t>(reinterpret_cast<const char*>(static_cast<const Mixin*>(&probe)) -
                                                  reinterpret_cast<const char*>(&probe)),
                       static_cast<std::uint32_t>(sizeof(Mixin))};
    else
      return MixinSpan{};
  };
  return {span_of.template operator()<std::tuple_element_t<I, Tuple>>()...};
}

// The property rows of R: its member table's rows in order, then the
// memory-only members; hidden ones dropped, leading mixins moved first.
// `Entity`: vector members are read-only views.
template <class R, bool Entity>
std::span<const quorlin::Member> field_rows(const Face& face, const char* cls) {
  const Probe storage(sizeof(R), alignof(R), &quorlin::detail::construct<R>, &quorlin::detail::destroy<R>);
  const R* probe = static_cast<const R*>(storage.get());
  using Mixins = typename leading_mixins<R>::type;
  const auto mixins = mixin_spans<R, Mixins>(*probe, std::make_index_sequence<std::tuple_size_v<Mixins>>{});
  FieldRows rows(face, cls, probe, mixins);
  auto add = [&](const auto& m) {
    using M = typename std::remove_cvref_t<decltype(m)>::value_type;
    // The tables name members with literals.
    rows.add(m.name.data(), &(probe->*m.ptr), quorlin::row_type<M, Entity && quorlin::is_std_vector<M>>);
  };
  m2f::for_each_member<R>(add);
  memory_members<R>::each(add);
  return rows.finish();
}

template <class T>
void create_class(nb::handle module, const char* name, const char* doc) {
  using Base = typename family_base<T>::type;
  if constexpr (std::is_void_v<Base>)
    nb::class_<T>(module, quorlin::require_name(name), doc);
  else
    nb::class_<T, Base>(module, quorlin::require_name(name), doc);
}

template <class T>
nb::class_<T> class_in(nb::module_ module, const char* name) {
  return nb::borrow<nb::class_<T>>(module.attr(quorlin::require_name(name)));
}

template <class R>
void fill_record(nb::module_ module, const char* name) {
  const Face& face = RecordFace<R>::face;
  const quorlin::MemberGroup groups[] = {quorlin::group<R>(field_rows<R, false>(face, name))};
  quorlin::register_record_members<R>(module, name, groups, face.methods);
}

template <class T>
void fill_entity(nb::module_ module, const char* name) {
  nb::class_<T> cls = class_in<T>(module, name);
  quorlin::def_copy_protocol<T>(cls);
  def_read_method<T>("read", cls, offset_read_summary, offset_read_arg);
  def_write_method<T>(cls, offset_write_summary);
  def_validate_methods<T>(cls, offset_validate_summary, file_validate_returns);
  const quorlin::MemberGroup groups[] = {quorlin::group<T>(field_rows<T, true>(RecordFace<T>::face, name))};
  quorlin::def_members(cls, groups);
  quorlin::def_equality<T>(cls);
}

template <class T>
void fill_family(nb::module_ module, const char* name) {
  nb::class_<T> cls = class_in<T>(module, name);
  quorlin::def_copy_protocol<T>(cls);
  quorlin::def_equality<T>(cls);
}

}  // namespace ostrel_py::m2

#define OSTREL_M2_BIND_RECORD(...)                                                               \
  template void ostrel_py::m2::create_class<__VA_ARGS__>(nanobind::handle, const char*, const char*); \
  template void ostrel_py::m2::fill_record<__VA_ARGS__>(nanobind::module_, const char*);
#define OSTREL_M2_BIND_ENTITY(...)                                                               \
  template void ostrel_py::m2::create_class<__VA_ARGS__>(nanobind::handle, const char*, const char*); \
  template void ostrel_py::m2::fill_entity<__VA_ARGS__>(nanobind::module_, const char*);
#define OSTREL_M2_BIND_FAMILY(...)                                                               \
  template void ostrel_py::m2::create_class<__VA_ARGS__>(nanobind::handle, const char*, const char*); \
  template void ostrel_py::m2::fill_family<__VA_ARGS__>(nanobind::module_, const char*);
