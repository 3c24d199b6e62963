// The family steps of the module's exec: for_version, convert, the
// filesystem read and write, the family validate and the Any unions of
// formats.wdt, formats.wdl and formats.adt.
#include <nanobind/nanobind.h>

#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <utility>

#include "bindings/ostrel_py/entity_io.h"
#include "bindings/ostrel_py/family.h"
#include "bindings/ostrel_py/family_ops.h"
#include "bindings/quorlin/intern.h"
#include "bindings/registrars.h"
#include "formats/adt/adt.h"
#include "formats/adt/adt_eras.h"
#include "formats/wdl/wdl.h"
#include "formats/wdl/wdl_eras.h"
#include "formats/wdt/wdt.h"
#include "formats/wdt/wdt_eras.h"
#include "fs/file_system.h"

namespace ostrel_py {
namespace {
// This unit's own names, apart from those of the units compiled with it.
namespace terrain_families {

using ostrel::ClientVersion;
namespace v = ostrel::versions;

// ---- WDL ------------------------------------------------------------------

using ostrel::formats::wdl::detail::WDL;
using WDLEras = EraListOf<WDL, ostrel::formats::wdl::wdl_eras>;
// Both this description and WDLEras come from the same wdl_eras list, so the run-time description
// and the compile-time type list can't disagree about which eras exist. An era added to that list
// reaches both.
constexpr FamilyDescription wdl_family = family_of(ostrel::formats::wdl::wdl_eras);
// The members are filled by position, so the order of the strings matters: two messages with equal
// wording still land in separate members. dispatch_error and validate_error are read by name
// further down.
constexpr FamilyTexts wdl_texts{
    "WDL", "expected a WDL instance", "expected a WDL instance", "convert() expects a WDL instance",
    {"heightmap", "heightmap"}};

// One text serves each era class that register_wdl_extras visits, so the wording has to stay true
// for all eras.
constexpr const char* wdl_read_doc =
    "Load the .wdl from a client filesystem, replacing this entity's\n"
    "contents.\n\n"
    "Args:\n"
    "    source: the filesystem gateway\n"
    "    key: the .wdl identity (path and/or FileDataID)\n\n"
    "Returns:\n"
    "    nothing; raises on a missing file or malformed chunk stream";
constexpr const char* wdl_write_doc =
    "Serialize the .wdl through the filesystem's project overlay.\n\n"
    "Args:\n"
    "    dest: the filesystem gateway\n"
    "    key: the .wdl identity; must resolve to a path\n\n"
    "Returns:\n"
    "    nothing; raises when the key has no path or the file fails to write";

// ---- WDT --------------------------------------------------------------------

namespace wdt = ostrel::formats::wdt;
using WDTEras = EraListOf<wdt::detail::WDT, wdt::wdt_eras>;
using WDTRootEras = EraListOf<wdt::root::detail::WDTRoot, wdt::root_eras>;
using WDTOcclusionEras = EraListOf<wdt::occlusion::detail::WDTOcclusion, wdt::occlusion_eras>;
using WDTLightsEras = EraListOf<wdt::lights::detail::WDTLights, wdt::lights_eras>;
using WDTFogsEras = EraListOf<wdt::fogs::detail::WDTFogs, wdt::fogs_eras>;
using WDTParticulatesEras = EraListOf<wdt::mpv::detail::WDTParticulates, wdt::particulates_eras>;

// Seven descriptions but only six era lists: header_family has no EraListOf alias because it is
// used only for for_version and the Any union, which need the description alone. Steps that work
// on a live instance, such as convert or validate, take the era list as a template argument.
constexpr FamilyDescription wdt_family = family_of(wdt::wdt_eras);
constexpr FamilyDescription root_family = family_of(wdt::root_eras);
constexpr FamilyDescription header_family = family_of(wdt::header_eras);
constexpr FamilyDescription occlusion_family = family_of(wdt::occlusion_eras);
constexpr FamilyDescription lights_family = family_of(wdt::lights_eras);
constexpr FamilyDescription fogs_family = family_of(wdt::fogs_eras);
constexpr FamilyDescription particulates_family = family_of(wdt::particulates_eras);

constexpr FamilyTexts wdt_texts{
    "WDT", "expected a WDT instance", "expected a WDT instance", "convert() expects a WDT instance",
    {"map description", "map"}};

// Expects the WDT class object. The first docstring goes to read and the second to write, so
// swapping them would still compile. Convert is attached here too, whereas for ADT and WDL the
// register function does it.
void def_wdt_file_methods(nb::handle cls) {
  def_family_file_methods<WDTEras>(
      cls, wdt_texts.dispatch_error,
      "Load the map description \u2014 the main file and every satellite present\n"
      "(_occ/_lgt/_fogs/_mpv) \u2014 from a client filesystem, replacing this\n"
      "entity's contents. Satellites are located by path convention pre-8.1\n"
      "and by the MPHD FileDataIDs after.\n\n"
      "Args:\n"
      "    source: the filesystem gateway\n"
      "    key: the main .wdt identity (path and/or FileDataID)\n\n"
      "Returns:\n"
      "    nothing; raises on a missing file or malformed chunk stream",
      "Serialize the main file and every engaged satellite through the\n"
      "filesystem's project overlay; satellite names derive from the key.\n\n"
      "Args:\n"
      "    dest: the filesystem gateway\n"
      "    key: the main .wdt identity; must resolve to a path\n\n"
      "Returns:\n"
      "    nothing; raises when the key has no path or a file fails to write");
  def_convert<WDTEras>(cls, wdt_family, wdt_texts);
}

// "expected a WDTRoot instance": the family validate texts quote the name.
template <class List>
void def_wdt_validate(nb::handle cls, const FamilyDescription& family) {
  // The message is assembled in a temporary std::string that dies at the end of this statement, so
  // it is passed through intern_string instead of as a pointer into the temporary. A family named
  // WDTFogs gives "expected a WDTFogs instance". List and family are separate arguments that
  // nothing here ties together; the caller has to pass a matching pair, or the check and its
  // message would name different classes.
  def_family_validate<List>(cls, quorlin::intern_string("expected a " + std::string(family.name) + " instance"));
}

// ---- ADT --------------------------------------------------------------------

namespace adt = ostrel::formats::adt;
using ADTEras = EraListOf<adt::ADT, adt::adt_eras>;
constexpr FamilyDescription adt_family = family_of(adt::adt_eras);
// Map chunks get a description but no era list, since register_adt_extras gives them for_version
// and an Any union and no method that must resolve an instance.
constexpr FamilyDescription map_chunk_family = family_of(adt::map_chunk_eras);
constexpr FamilyTexts adt_texts{
    "ADT", "expected an ADT instance", "expected a ADT instance", "convert() expects an ADT instance",
    {"tile", "tile", 72}};

// Binds read and write by hand rather than through def_family_file_methods as WDT does, because
// both take an extra alpha argument. They are defined once on the class passed in, and dispatch
// picks the concrete era type from self at call time. alpha is declared without a default, so a
// Python caller must always supply it.
void def_adt_file_methods(nb::handle cls) {
  nb::cpp_function_def(
      [](nb::handle self, ostrel::fs::FileSystem& source, const ostrel::FileKey& key, adt::AlphaFormat alpha) {
        // self arrives as an untyped handle. dispatch tries it against ADTEras and calls the
        // generic lambda with the typed tile, so the body is instantiated for each era in the list
        // and must compile for all of them.
        dispatch<ADTEras>(self, adt_texts.dispatch_error, [&](auto& tile) {
          read_replacing(tile, source, key, alpha);
          return nb::none();
        });
      },
      nb::scope(cls), nb::name("read"), nb::is_method(), nb::arg("source"), nb::arg("key"), nb::arg("alpha"),
      nb::sig("def read(self, source: ostrel.fs.FileSystem, key: ostrel.FileKey, alpha: "
              "ostrel.formats.adt.AlphaFormat) -> None"),
      "Load the tile \u2014 every split file present \u2014 from a client filesystem,\n"
      "replacing this entity's contents. The alpha-map bit depth is supplied by\n"
      "the caller (ostrel does not open the WDT for you).\n\n"
      "Args:\n"
      "    source: the filesystem gateway\n"
      "    key: the tile identity (root .adt path and/or FileDataID)\n"
      "    alpha: the on-disk alpha-map bit depth for this tile's map (from its\n"
      "        WDT MPHD flags)\n\n"
      "Returns:\n"
      "    nothing; raises on a missing tile or malformed chunk stream");
  // The explicit nb::sig replaces the signature nanobind would generate, so it has to be edited by
  // hand whenever the lambda's parameters or the nb::arg names change.
  nb::cpp_function_def(
      [](nb::handle self, ostrel::fs::FileSystem& dest, const ostrel::FileKey& key, adt::AlphaFormat alpha) {
        dispatch<ADTEras>(self, adt_texts.dispatch_error,
                          [&](auto& tile) { return raise_if_error(tile.write(dest, key, alpha)); });
      },
      nb::scope(cls), nb::name("write"), nb::is_method(), nb::arg("dest"), nb::arg("key"), nb::arg("alpha"),
      nb::sig("def write(self, dest: ostrel.fs.FileSystem, key: ostrel.FileKey, alpha: "
              "ostrel.formats.adt.AlphaFormat) -> None"),
      "Serialize the tile (and, Cata+, every split file) through the\n"
      "filesystem's project overlay; the split-file names derive from the key,\n"
      "which must resolve to a path.\n\n"
      "Args:\n"
      "    dest: the filesystem gateway\n"
      "    key: the tile identity; must resolve to a path\n"
      "    alpha: the on-disk alpha-map bit depth to encode\n\n"
      "Returns:\n"
      "    nothing; raises when the key has no path or a file fails to write");
}

}  // namespace terrain_families
}  // namespace

// Adds the family steps to modules and classes that must already exist: the submodules are looked
// up, not created, and the classes are fetched with attr, which raises if the name is absent. It
// therefore has to run after the code that registers the WDT classes.
void register_wdt_extras(nb::module_ top) {
  using namespace terrain_families;
  nb::module_ formats = lookup_module(top, "formats");
  // This local shares its name with the namespace alias wdt. A wdt:: qualifier would still find
  // the namespace, because lookup before :: ignores variables, but a plain wdt below means the
  // Python module.
  nb::module_ wdt = lookup_module(formats, "wdt");
  nb::module_ root = lookup_module(wdt, "root");
  nb::module_ root_chunks = lookup_module(root, "chunks");
  nb::module_ occlusion = lookup_module(wdt, "occlusion");
  nb::module_ lights = lookup_module(wdt, "lights");
  nb::module_ fogs = lookup_module(wdt, "fogs");
  nb::module_ mpv = lookup_module(wdt, "mpv");
  // Pairs each module with the family whose class lives in it. The header family sits in
  // root.chunks, one level below the root family. The pointers refer to namespace-scope constants,
  // so they stay valid; the modules are held as owning references for the length of this function.
  const std::pair<nb::module_, const FamilyDescription*> families[] = {
      {wdt, &wdt_family},         {root, &root_family}, {root_chunks, &header_family}, {occlusion, &occlusion_family},
      {lights, &lights_family},   {fogs, &fogs_family}, {mpv, &particulates_family}};
  // The family name doubles as the Python attribute name, so a class registered under another name
  // would make this lookup raise. The std::string supplies the terminated copy that attr needs and
  // lives until the call has finished.
  for (const auto& [module, family] : families)
    def_family_for_version(module, module.attr(std::string(family->name).c_str()), *family);
  def_wdt_file_methods(wdt.attr("WDT"));
  def_wdt_validate<WDTRootEras>(root.attr("WDTRoot"), root_family);
  def_wdt_validate<WDTOcclusionEras>(occlusion.attr("WDTOcclusion"), occlusion_family);
  def_wdt_validate<WDTLightsEras>(lights.attr("WDTLights"), lights_family);
  def_wdt_validate<WDTFogsEras>(fogs.attr("WDTFogs"), fogs_family);
  def_wdt_validate<WDTParticulatesEras>(mpv.attr("WDTParticulates"), particulates_family);
  // Walks the same table again, so one new row there yields both for_version and the Any union. A
  // validate step for the new family still needs its own line above.
  for (const auto& [module, family] : families) def_any_union(module, *family, family_expansions(family->targets));
}

// Requires the WDL class and its era classes to be registered already, as it only looks them up
// and extends them.
void register_wdl_extras(nb::module_ top) {
  using namespace terrain_families;
  nb::module_ wdl = lookup_module(lookup_module(top, "formats"), "wdl");
  def_family_for_version(wdl, wdl.attr("WDL"), wdl_family);
  def_convert<WDLEras>(wdl.attr("WDL"), wdl_family, wdl_texts);
  // Unlike WDT and ADT, read and write are put on each concrete era class instead of once on the
  // family class. The loop variable is only a tag carrying the type, so E is known at compile time
  // and these two methods need no dispatch on self.
  for_each_era(WDLEras{}, [](auto era) {
    using E = typename decltype(era)::type;
    // nb::type gives a null handle for a type nanobind doesn't know, so each era in WDLEras must
    // have been bound before this loop runs.
    nb::handle cls = nb::type<E>();
    def_fs_read_method<E>(cls, fs_read_signature, wdl_read_doc);
    def_fs_write_method<E>(cls, fs_write_signature, wdl_write_doc);
  });
  def_family_validate<WDLEras>(wdl.attr("WDL"), wdl_texts.validate_error);
  def_any_union(wdl, wdl_family, family_expansions(wdl_family.targets));
}

// Extends two families in the same module. The tile class gets the full set of steps, while
// MapChunk gets only for_version and the Any union, so chunks have no file methods, convert or
// validate from here. Both classes must already be registered.
void register_adt_extras(nb::module_ top) {
  using namespace terrain_families;
  nb::module_ adt = lookup_module(lookup_module(top, "formats"), "adt");
  nb::object tile = adt.attr("ADT");
  def_family_for_version(adt, tile, adt_family);
  def_family_for_version(adt, adt.attr("MapChunk"), map_chunk_family);
  def_adt_file_methods(tile);
  def_convert<ADTEras>(tile, adt_family, adt_texts);
  def_family_validate<ADTEras>(tile, adt_texts.validate_error);
  def_any_union(adt, adt_family, family_expansions(adt_family.targets));
  def_any_union(adt, map_chunk_family, family_expansions(map_chunk_family.targets));
}

}  // namespace ostrel_py
