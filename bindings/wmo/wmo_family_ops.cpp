// The family operations of formats.wmo, added once every WMO class exists:
// for_version on the six families, read/write and convert on WMO, the
// family validate/ensure_valid, and the Any* unions.
#include <nanobind/nanobind.h>

#include <cstddef>
#include <span>
#include <vector>

#include "bindings/ostrel_py/entity_io.h"
#include "bindings/ostrel_py/errors.h"
#include "bindings/ostrel_py/family.h"
#include "bindings/ostrel_py/family_ops.h"
#include "bindings/quorlin/bytes.h"
#include "bindings/registrars.h"
#include "formats/wmo/wmo.h"
#include "formats/wmo/wmo_eras.h"

namespace ostrel_py {
namespace {
// This unit's own names, apart from those of the units compiled with it.
namespace wmo_family_ops {

namespace wmo = ostrel::formats::wmo;
namespace v = ostrel::versions;
using ostrel::ClientVersion;

// These aliases give each detail class the shape of a plain one-parameter template, the form in
// which EraListOf takes it below next to the era table that supplies the versions.
template <ClientVersion V>
using WMO = wmo::detail::WMO<V>;
template <ClientVersion V>
using Root = wmo::root::detail::WMORoot<V>;
template <ClientVersion V>
using Group = wmo::group::detail::WMOGroup<V>;
template <ClientVersion V>
using Body = wmo::group::detail::WMOGroupBody<V>;

// Era types in the order of the format's era tables.
using WMOEras = EraListOf<WMO, wmo::wmo_eras>;
using RootEras = EraListOf<Root, wmo::root_eras>;
using GroupEras = EraListOf<Group, wmo::group_eras>;
using BodyEras = EraListOf<Body, wmo::body_eras>;

// Computed from the format's era tables at compile time, so an era added to a table needs no edit
// here. The header and batch families have a description but no era type list above, because this
// unit registers them and does not dispatch on their instances.
constexpr FamilyDescription wmo_family = family_of(wmo::wmo_eras);
constexpr FamilyDescription root_family = family_of(wmo::root_eras);
constexpr FamilyDescription group_family = family_of(wmo::group_eras);
constexpr FamilyDescription body_family = family_of(wmo::body_eras);
constexpr FamilyDescription header_family = family_of(wmo::header_eras);
constexpr FamilyDescription batch_family = family_of(wmo::batch_eras);

constexpr const char* not_a_wmo = "expected a WMO instance";
// Raised at two points of write(): for a wrong sink count before anything is serialised, and
// inside the loop if the entity has lost groups meanwhile.
constexpr const char* one_output_per_group = "write() needs exactly one output per group file";

constexpr FamilyTexts wmo_texts{
    "WMO", not_a_wmo, not_a_wmo, "convert() expects a WMO instance", {"assembly", "assembly"}};

constexpr const char* read_fs_doc =
    "Load the assembly \u2014 the root file and every numbered group file \u2014 from\n"
    "a client filesystem, replacing this entity's contents.\n\n"
    "Args:\n"
    "    source: the filesystem gateway\n"
    "    key: the root file identity; the \"_000\" \u2026 group keys derive from it\n\n"
    "Returns:\n"
    "    nothing; raises on a missing file or malformed chunk stream";
constexpr const char* read_memory_doc =
    "Parse the assembly from memory: the root image plus one buffer (or\n"
    "binary file-like) per group file, in group order.\n\n"
    "Args:\n"
    "    source (Buffer | BinaryIO): the root file bytes\n"
    "    groups (Sequence[Buffer | BinaryIO]): every group file's bytes, ordered\n\n"
    "Returns:\n"
    "    nothing; raises on a malformed chunk stream";
constexpr const char* write_fs_doc =
    "Serialize the root and every group file through the filesystem's\n"
    "project overlay.\n\n"
    "Args:\n"
    "    dest: the filesystem gateway\n"
    "    key: the root file identity; must resolve to a path, from which the\n"
    "        group file names derive\n\n"
    "Returns:\n"
    "    nothing; raises when the key has no path or a file fails to write";
constexpr const char* write_sinks_doc =
    "Serialize into binary sinks: the root into dest, each group into its\n"
    "own sink \u2014 exactly one per group, in group order.\n\n"
    "Args:\n"
    "    dest (BinaryIO): where the root file bytes are written\n"
    "    groups (Sequence[BinaryIO]): one binary sink per group file, ordered\n\n"
    "Returns:\n"
    "    nothing; raises when the sink count mismatches the group count";

// Hands f the entity behind self as its concrete era type. f is therefore a generic lambda whose
// body has to compile for each type in WMOEras, with a result that converts to nb::object. A self
// that matches no era is reported with not_a_wmo.
template <class F>
nb::object on_wmo(nb::handle self, F&& f) {
  return Family<WMOEras>::dispatch(self, not_a_wmo, std::forward<F>(f));
}

// PyObject_Length signals failure with -1 and a pending Python exception, for example a TypeError
// for an object without __len__. nb::python_error picks that exception up, and the cast is reached
// only with n at zero or above.
std::size_t sequence_length(nb::handle sequence) {
  Py_ssize_t n = PyObject_Length(sequence.ptr());
  if (n < 0) throw nb::python_error();
  return static_cast<std::size_t>(n);
}

// PySequence_GetItem returns a new reference, so steal takes it over without a second increment.
// Null means Python has already set an exception, such as IndexError when a list has shrunk since
// its length was taken.
nb::object item_of(nb::handle sequence, std::size_t i) {
  nb::object item = nb::steal(PySequence_GetItem(sequence.ptr(), static_cast<Py_ssize_t>(i)));
  if (!item.is_valid()) throw nb::python_error();
  return item;
}

void def_read_write(nb::handle cls) {
  def_family_file_methods<WMOEras>(cls, not_a_wmo, read_fs_doc, write_fs_doc);
  nb::cpp_function_def(
      [](nb::handle self, nb::handle source, nb::handle groups) {
        // Every input is taken before self is looked at, so a bad input wins over a bad self.
        HeldBytes root(source.ptr());
        std::size_t n = sequence_length(groups);
        std::vector<HeldBytes> held;
        held.reserve(n);
        // The reference from item_of ends with this statement, so from here on the HeldBytes entry
        // has to keep the item's bytes available. An exception at this point leaves the entity
        // unchanged.
        for (std::size_t i = 0; i < n; ++i) held.emplace_back(item_of(groups, i).ptr());
        // The spans point at bytes that held keeps, so they are taken after the last emplace_back,
        // and held stays as it is until read_replacing has returned. spans[i] belongs to group i.
        std::vector<std::span<const std::byte>> spans;
        spans.reserve(n);
        for (const auto& h : held) spans.push_back(h.bytes());
        return on_wmo(self, [&](auto& entity) {
          read_replacing(entity, root.bytes(), spans);
          return nb::none();
        });
      },
      nb::scope(cls), nb::name("read"), nb::is_method(), nb::arg("source"), nb::arg("groups"),
      nb::sig("def read(self, source: collections.abc.Buffer | typing.BinaryIO, groups: "
              "collections.abc.Sequence[collections.abc.Buffer | typing.BinaryIO]) -> None"),
      read_memory_doc);
  nb::cpp_function_def(
      [](nb::handle self, nb::handle dest, nb::handle groups) {
        return on_wmo(self, [&](auto& entity) {
          std::size_t n = sequence_length(groups);
          // Too many sinks are refused as well as too few: with three groups, two or four sinks
          // raise before a byte goes out.
          if (n != entity.groups.size()) throw nb::value_error(one_output_per_group);
          // Every file is serialised once before the first sink sees a byte,
          // so a group that cannot be written leaves every sink untouched;
          // then each group again as its sink takes it, so that one group's
          // bytes are held at a time rather than every group's.
          nb::bytes root = write_bytes(entity.root);
          for (const auto& group : entity.groups) ensure_writes(group);
          // Output starts here, root first. From this point an exception from a sink goes straight
          // to the caller, and what earlier sinks received stays with them.
          dest.attr("write")(root);
          // Each write can run arbitrary Python code, so the loop indexes and reads the size
          // afresh on each pass instead of holding an iterator that a change to the groups could
          // invalidate.
          for (std::size_t i = 0; i < n; ++i) {
            // A sink's write may have changed the entity's groups.
            if (i >= entity.groups.size()) throw nb::value_error(one_output_per_group);
            nb::bytes file = write_bytes(entity.groups[i]);
            item_of(groups, i).attr("write")(file);
          }
          return nb::none();
        });
      },
      nb::scope(cls), nb::name("write"), nb::is_method(), nb::arg("dest"), nb::arg("groups"),
      nb::sig("def write(self, dest: typing.BinaryIO, groups: collections.abc.Sequence[typing.BinaryIO]) -> None"),
      write_sinks_doc);
}

}  // namespace wmo_family_ops
}  // namespace

// Runs after the modules and classes exist, because they are looked up by name and a class missing
// from its module raises. The class objects are extended in place, so Python sees the new methods
// on the classes it already has.
void register_wmo_extras(nb::module_ top) {
  using namespace wmo_family_ops;
  nb::module_ wmo_module = lookup_module(lookup_module(top, "formats"), "wmo");
  nb::module_ root = lookup_module(wmo_module, "root");
  nb::module_ group = lookup_module(wmo_module, "group");
  nb::module_ chunks = lookup_module(group, "chunks");

  nb::object wmo_cls = wmo_module.attr("WMO");
  nb::object root_cls = root.attr("WMORoot");
  nb::object group_cls = group.attr("WMOGroup");
  nb::object body_cls = group.attr("WMOGroupBody");

  // for_version on each family, with its Any* union beside it.
  register_family(wmo_module, wmo_cls, wmo_family);
  register_family(root, root_cls, root_family);
  register_family(group, group_cls, group_family);
  register_family(group, body_cls, body_family);
  register_family(chunks, chunks.attr("WMOGroupHeader"), header_family);
  register_family(chunks, chunks.attr("WMOBatch"), batch_family);

  def_read_write(wmo_cls);
  def_convert<WMOEras>(wmo_cls, wmo_family, wmo_texts);

  def_family_validate<WMOEras>(wmo_cls, not_a_wmo);
  // Each family is paired with the era list built from its own table. Another family's list would
  // hold none of this class's types, so its instances would not be recognised.
  def_family_validate<RootEras>(root_cls, "expected a WMORoot instance");
  def_family_validate<GroupEras>(group_cls, "expected a WMOGroup instance");
  def_family_validate<BodyEras>(body_cls, "expected a WMOGroupBody instance");
}

}  // namespace ostrel_py
