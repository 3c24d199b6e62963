// The family operations of formats.m2, added once every M2 class exists:
// for_version on the five families, read/write and convert of models, the
// filesystem read/write of skeletons, the family validate/ensure_valid and
// the Any* unions.
#include <nanobind/nanobind.h>

#include "bindings/ostrel_py/entity_io.h"
#include "bindings/ostrel_py/family.h"
#include "bindings/ostrel_py/family_ops.h"
#include "bindings/registrars.h"
#include "formats/m2/m2_eras.h"
#include "formats/m2/model.h"

namespace ostrel_py {
namespace {

namespace m2f = ostrel::formats::m2;
namespace v = ostrel::versions;
using ostrel::ClientVersion;

// These aliases give the format's types one shape, a template over a single ClientVersion, which
// is what EraListOf takes as its first argument. Skeleton is the exception: in this file that name
// is already the concrete Legion type, so its era list passes m2f::detail::Skeleton directly.
template <ClientVersion V>
using M2 = m2f::detail::M2<V>;
template <ClientVersion V>
using Root = m2f::root::M2Root<V>;
template <ClientVersion V>
using Skin = m2f::skin::detail::Skin<V>;
template <ClientVersion V>
using Shell = m2f::chunked::M2ChunkedFile<V>;
using Skeleton = m2f::detail::Skeleton<v::legion>;

// Era types in the order of the format's era tables.
using M2Eras = EraListOf<M2, m2f::m2_eras>;
using RootEras = EraListOf<Root, m2f::root_eras>;
using SkinEras = EraListOf<Skin, m2f::skin_eras>;
using ShellEras = EraListOf<Shell, m2f::chunked_eras>;
using SkeletonEras = EraListOf<m2f::detail::Skeleton, m2f::skeleton_eras>;

// Each description is built from the same era table as the matching era list above, so for_version
// and the typed dispatch can't disagree about which versions a family has. A new era belongs in
// the table, not here.
constexpr FamilyDescription m2_family = family_of(m2f::m2_eras);
constexpr FamilyDescription root_family = family_of(m2f::root_eras);
constexpr FamilyDescription skin_family = family_of(m2f::skin_eras);
constexpr FamilyDescription shell_family = family_of(m2f::chunked_eras);
constexpr FamilyDescription skeleton_family = family_of(m2f::skeleton_eras);

// The messages are separate fields because different operations use them: dispatch_error goes to
// the file methods and validate_error to the family validate, while convert takes the whole
// struct. Editing one wording leaves the others as they are.
constexpr FamilyTexts m2_family_texts{
    "M2", "expected an M2 instance", "expected a M2 instance", "convert() expects an M2 instance", {"model", "model"}};

constexpr const char* model_read_doc =
    "Load the model and every satellite file it references (.skin/.anim/\n"
    ".skel/.bone/.phys) from a client filesystem, replacing this entity's\n"
    "contents.\n\n"
    "Args:\n"
    "    source: the filesystem gateway\n"
    "    key: the .m2 identity (path and/or FileDataID)\n\n"
    "Returns:\n"
    "    nothing; raises on a missing file or malformed model";
// Reading accepts a bare FileDataID, but writing needs a key that resolves to a path, since the
// names of the satellite files are built from it. The skeleton pair below follows the same rule.
constexpr const char* model_write_doc =
    "Serialize the model, re-splitting and writing its satellite files,\n"
    "through the filesystem's project overlay; satellite names derive from\n"
    "the key.\n\n"
    "Args:\n"
    "    dest: the filesystem gateway\n"
    "    key: the .m2 identity; must resolve to a path\n\n"
    "Returns:\n"
    "    nothing; raises when the key has no path or a file fails to write";
constexpr const char* skeleton_read_doc =
    "Load the .skel (and its .bone files) from a client filesystem,\n"
    "replacing this entity's contents.\n\n"
    "Args:\n"
    "    source: the filesystem gateway\n"
    "    key: the .skel identity (path and/or FileDataID)\n\n"
    "Returns:\n"
    "    nothing; raises on a missing file or malformed chunk stream";
constexpr const char* skeleton_write_doc =
    "Serialize the .skel (and its .bone files) through the filesystem's\n"
    "project overlay; file names derive from the key.\n\n"
    "Args:\n"
    "    dest: the filesystem gateway\n"
    "    key: the .skel identity; must resolve to a path\n\n"
    "Returns:\n"
    "    nothing; raises when the key has no path or a file fails to write";

}  // namespace

// Runs after register_m2_module, because it starts from modules and classes that must already
// exist and adds operations to them.
void register_m2_extras(nb::module_ top) {
  nb::module_ m2 = lookup_module(lookup_module(top, "formats"), "m2");
  nb::module_ root = lookup_module(m2, "root");
  nb::module_ chunked = lookup_module(m2, "chunked");
  nb::module_ skin = lookup_module(m2, "skin");

  // The classes are fetched by their Python names, which must match the names in the module unit's
  // creation tables. A missing attribute raises here and stops the import rather than leaving a
  // family without its operations.
  nb::object m2_cls = m2.attr("M2");
  nb::object root_cls = root.attr("M2Root");
  nb::object skin_cls = skin.attr("Skin");
  nb::object shell_cls = chunked.attr("M2ChunkedFile");
  nb::object skeleton_cls = m2.attr("Skeleton");

  // for_version on each family, with its Any* union beside it.
  register_family(m2, m2_cls, m2_family);
  register_family(root, root_cls, root_family);
  register_family(skin, skin_cls, skin_family);
  register_family(chunked, shell_cls, shell_family);
  // The module argument is the one that holds the family class, so the skeleton union lands in
  // formats.m2 itself and not in a submodule.
  register_family(m2, skeleton_cls, skeleton_family);

  // The methods go on the family class and choose the concrete version from M2Eras, with
  // dispatch_error as the message for an object of another type.
  def_family_file_methods<M2Eras>(m2_cls, m2_family_texts.dispatch_error, model_read_doc, model_write_doc);
  // Of the five families, M2 alone gets convert here.
  def_convert<M2Eras>(m2_cls, m2_family, m2_family_texts);

  // The skeleton's filesystem methods are put on the Legion era class and not on the family. Its
  // name comes from the same expression that named the class when it was created, so the lookup
  // follows a renamed era.
  nb::object skeleton_era = m2.attr(static_era_class_name<m2f::skeleton_eras, v::legion>);
  def_fs_read_method<Skeleton>(skeleton_era, fs_read_signature, skeleton_read_doc);
  def_fs_write_method<Skeleton>(skeleton_era, fs_write_signature, skeleton_write_doc);

  // This adds the family-level validation, dispatched over each era list. The model era classes
  // also receive validate methods of their own in fill_model.
  def_family_validate<M2Eras>(m2_cls, m2_family_texts.validate_error);
  def_family_validate<RootEras>(root_cls, "expected a M2Root instance");
  def_family_validate<SkinEras>(skin_cls, "expected a Skin instance");
  def_family_validate<ShellEras>(shell_cls, "expected a M2ChunkedFile instance");
  def_family_validate<SkeletonEras>(skeleton_cls, "expected a Skeleton instance");
}

}  // namespace ostrel_py
