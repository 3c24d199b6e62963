// The family steps of the module's exec: for_version, convert, the
// filesystem read and write, the family validate and the Any unions of
// formats.wdt, formats.wdl and formats.adt.
#include <nanobind/nanobind.h>

#include "bindings/ostrel_py/entity_io.h"
#include "bindings/ostrel_py/family.h"
#include "bindings/ostrel_py/family_ops.h"
#include "bindings/registrars.h"
#include "formats/wdl/wdl.h"

namespace ostrel_py {
namespace {

using ostrel::ClientVersion;
namespace v = ostrel::versions;

// ---- WDL ------------------------------------------------------------------

using ostrel::formats::wdl::detail::WDL;
using WDLEras = EraList<WDL<v::vanilla>, WDL<v::tbc>, WDL<v::legion>, WDL<v::bfa>, WDL<v::shadowlands>,
                        WDL<v::the_war_within>>;

constexpr ClientVersion wdl_change_points[] = {{2, 0, 0, 0}, {7, 0, 0, 0}, {8, 0, 1, 0}, {9, 0, 0, 0}, {11, 0, 0, 0}};
constexpr FamilyDescription wdl_family{"WDL", wdl_change_points};
constexpr FamilyTexts wdl_texts{
    "WDL", "expected a WDL instance", "expected a WDL instance", "convert() expects a WDL instance",
    "Rebuild this heightmap as the target expansion's concrete class,\n"
    "stepping the version ladder one adjacent release at a time (this\n"
    "instance is left unchanged). The return type narrows when the target\n"
    "is a literal.\n\n"
    "Args:\n"
    "    target: the expansion to convert to\n\n"
    "Returns:\n"
    "    the converted heightmap; raises when a ladder step is not implemented"};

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

}  // namespace

void register_wdt_extras(nb::module_ top) { lookup_module(lookup_module(top, "formats"), "wdt"); }

void register_wdl_extras(nb::module_ top) {
  nb::module_ wdl = lookup_module(lookup_module(top, "formats"), "wdl");
  def_family_for_version(wdl, wdl.attr("WDL"), wdl_family);
  def_convert<WDLEras>(wdl.attr("WDL"), wdl_family, wdl_texts);
  for_each_era(WDLEras{}, [](auto era) {
    using E = typename decltype(era)::type;
    nb::handle cls = nb::type<E>();
    def_fs_read_method<E>(cls, "def read(self, source: ostrel.fs.FileSystem, key: ostrel.FileKey) -> None",
                          wdl_read_doc);
    def_fs_write_method<E>(cls, "def write(self, dest: ostrel.fs.FileSystem, key: ostrel.FileKey) -> None",
                           wdl_write_doc);
  });
  def_family_validate<WDLEras>(wdl.attr("WDL"), wdl_texts.validate_error);
  def_any_union(wdl, wdl_family, family_expansions(wdl_family.targets));
}

void register_adt_extras(nb::module_ top) { lookup_module(lookup_module(top, "formats"), "adt"); }

}  // namespace ostrel_py
