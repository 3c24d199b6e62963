// formats.common: the shared math and placement records and their flag enums.
#include <nanobind/nanobind.h>

#include "bindings/quorlin/copy.h"
#include "bindings/quorlin/enums.h"
#include "bindings/quorlin/instance.h"
#include "bindings/quorlin/members.h"
#include "bindings/quorlin/module.h"
#include "bindings/quorlin/properties.h"
#include "bindings/registrars.h"
#include "core/common_records.h"

namespace ostrel_py {
namespace {

using namespace ostrel::formats::common;
using ostrel::f32, ostrel::i16, ostrel::i32, ostrel::u8, ostrel::u16, ostrel::u32;

using quorlin::record_arg;

// Turns an optional record argument into a value. A null pointer stands for an argument that was
// not given and yields a value-initialized R; otherwise the record is copied, so the new object
// keeps no link to the one passed in.
template <class R>
R value_or_default(const R* p) {
  return p ? *p : R{};
}

// Adds copying and equality, which every record class in this module gets before its constructor
// and fields. T has to be spelled out at the call, since only Class can be deduced from the
// argument.
template <class T, class Class>
void def_value_basics(Class& cls) {
  quorlin::def_copy_protocol<T>(cls);
  quorlin::def_equality<T>(cls);
}

}  // namespace

// Works in two passes: first every class and flag enum is declared, then constructors and
// properties are attached. The records nest, for example SMMapObjDef holds C3Vector and CAaBox, so
// the second pass can refer to any type without regard to order.
void register_common_module(nb::module_ m) {
  nb::class_<C2Vector> c2(m, "C2Vector", "A 2D float vector: texture coordinates, UV animation speeds.");
  nb::class_<C2iVector> c2i(m, "C2iVector", "A 2D integer vector.");
  nb::class_<C3Vector> c3(
      m, "C3Vector",
      "A 3D float vector \u2014 the workhorse: positions, normals, rotations-as-Euler-degrees in placements.");
  nb::class_<C3iVector> c3i(m, "C3iVector", "A 3D integer vector.");
  nb::class_<C4Vector> c4(m, "C4Vector", "A 4D float vector.");
  nb::class_<C4Quaternion> quat(m, "C4Quaternion",
                                "A quaternion with the scalar part LAST on disk (x, y, z, w) \u2014 note the\n"
                                "difference from math libraries that lead with w.");
  // In all three matrix classes the first index selects a column: the element at row 0, column 2
  // is columns[2].x, not columns[0].z.
  nb::class_<C33Matrix> m33(m, "C33Matrix", "A 3x3 matrix as three column C3Vectors.");
  nb::class_<C34Matrix> m34(m, "C34Matrix", "A 3x4 matrix as four column C3Vectors.");
  nb::class_<C44Matrix> m44(m, "C44Matrix", "A 4x4 matrix as four column C4Vectors.");
  nb::class_<C4Plane> plane(m, "C4Plane", "A plane as a normal and its signed distance from the origin.");
  nb::class_<CAaBox> box(m, "CAaBox", "An axis-aligned bounding box: minimum and maximum corners.");
  nb::class_<CAaSphere> sphere(m, "CAaSphere", "An axis-aligned sphere: position and radius.");
  nb::class_<CRange> range(m, "CRange", "A float range: minimum and maximum.");
  nb::class_<CArgb> argb(m, "CArgb", "A color stored as r, g, b, a bytes.");
  nb::class_<CImVector> imv(m, "CImVector",
                            "A color stored as b, g, r, a bytes \u2014 the client's immediate-mode vertex color "
                            "layout (WMO MOCV, doodad colors).");
  nb::class_<fixed16> fx(m, "fixed16", "A signed 16-bit fixed-point value with an implicit 0x7FFF scale.");

  // Each row carries name, value and text together, so a flag is added in one place. The bits
  // qualify other fields of the record: has_scale governs scale, entry_is_fdid governs name_id and
  // use_sets_from_mwds governs doodad_set.
  quorlin::make_enum<MapObjDefFlags>(
      m, "MapObjDefFlags", "WMO placement flag bits (SMMapObjDef.flags).",
      {{"destroyable", MapObjDefFlags::destroyable,
        "A destroyable, server-controllable building (e.g. the DeathknightStart tower)."},
       {"use_lod", MapObjDefFlags::use_lod, "Also load the _LOD1 WMO, selected by distance (WoD+)."},
       {"has_scale", MapObjDefFlags::has_scale,
        "The scale field is engaged: scale / 1024 applies (Legion+; otherwise 1.0)."},
       {"entry_is_fdid", MapObjDefFlags::entry_is_fdid,
        "name_id is a FileDataID to load directly, not a name-table index (Legion+)."},
       {"use_sets_from_mwds", MapObjDefFlags::use_sets_from_mwds,
        "Doodad set indices come from the ADT MWDS chunk (Shadowlands+)."}});
  // entry_is_fdid appears in both enums, but each takes its value from its own C++ enumeration.
  // Test a record's flags with the enum that belongs to that record.
  quorlin::make_enum<DoodadDefFlags>(
      m, "DoodadDefFlags", "M2 placement flag bits (SMDoodadDef.flags).",
      {{"biodome", DoodadDefFlags::biodome, "Sets the internal WDOODADDEF 0x800 flag; meaning unknown (biodome)."},
       {"shrubbery", DoodadDefFlags::shrubbery, "Shrubbery; not checked by 6.0.1+ clients."},
       {"unk_4", DoodadDefFlags::unk_4, "Unknown (Legion+)."},
       {"unk_8", DoodadDefFlags::unk_8, "Unknown (Legion+)."},
       {"unk_10", DoodadDefFlags::unk_10, "Unknown (Shadowlands+); sets flag 0x4 on the PVS doodad."},
       {"liquid_known", DoodadDefFlags::liquid_known, "SMDoodadDef::Flag_liquidKnown (Legion+)."},
       {"entry_is_fdid", DoodadDefFlags::entry_is_fdid,
        "name_id is a FileDataID to load directly, not an MMID index (Legion+)."},
       {"unk_100", DoodadDefFlags::unk_100, "Unknown (Legion+)."},
       {"accept_proj_textures", DoodadDefFlags::accept_proj_textures, "Accepts projected textures (Legion+)."}});

  // Declared after the geometry classes, which its position, rotation and extents fields use.
  nb::class_<SMMapObjDef> mapobj(m, "SMMapObjDef",
                                 "A WMO placement (the 64-byte MODF record of WDT, WDL and ADT): which\n"
                                 "object, where, and how it is instanced.");
  nb::class_<SMDoodadDef> doodad(m, "SMDoodadDef",
                                 "An M2 (doodad) placement (the 36-byte MDDF record of ADT, reused by the\n"
                                 "WDL MLDD low-resolution set): which model, where, and at what scale.");

  using quorlin::def_member_property;
  // These texts are shared by the vector and quaternion classes. They point to string literals,
  // which last for the whole program, so the pointers stay valid after this function returns.
  constexpr const char* dx = "The x component.";
  constexpr const char* dy = "The y component.";
  constexpr const char* dz = "The z component.";
  constexpr const char* dw = "The w component.";

  def_value_basics<C2Vector>(c2);
  // Names and defaults are matched to the init types by position, so the nb::arg order must follow
  // the x, y order of the C++ record. C2Vector() gives (0, 0) and C2Vector(y=2) gives (0, 2).
  c2.def(quorlin::init<f32, f32>(), nb::arg("x") = 0.0f, nb::arg("y") = 0.0f);
  def_member_property(c2, "x", &C2Vector::x, dx);
  def_member_property(c2, "y", &C2Vector::y, dy);

  def_value_basics<C2iVector>(c2i);
  // The integer vectors take i32, so a value outside the signed 32-bit range fails argument
  // conversion.
  c2i.def(quorlin::init<i32, i32>(), nb::arg("x") = 0, nb::arg("y") = 0);
  def_member_property(c2i, "x", &C2iVector::x, dx);
  def_member_property(c2i, "y", &C2iVector::y, dy);

  def_value_basics<C3Vector>(c3);
  c3.def(quorlin::init<f32, f32, f32>(), nb::arg("x") = 0.0f, nb::arg("y") = 0.0f, nb::arg("z") = 0.0f);
  def_member_property(c3, "x", &C3Vector::x, dx);
  def_member_property(c3, "y", &C3Vector::y, dy);
  def_member_property(c3, "z", &C3Vector::z, dz);

  def_value_basics<C3iVector>(c3i);
  c3i.def(quorlin::init<i32, i32, i32>(), nb::arg("x") = 0, nb::arg("y") = 0, nb::arg("z") = 0);
  def_member_property(c3i, "x", &C3iVector::x, dx);
  def_member_property(c3i, "y", &C3iVector::y, dy);
  def_member_property(c3i, "z", &C3iVector::z, dz);

  def_value_basics<C4Vector>(c4);
  // w defaults to 0 here, as for the other components; the quaternion class has the same four
  // fields but a different default.
  c4.def(quorlin::init<f32, f32, f32, f32>(), nb::arg("x") = 0.0f, nb::arg("y") = 0.0f, nb::arg("z") = 0.0f,
         nb::arg("w") = 0.0f);
  def_member_property(c4, "x", &C4Vector::x, dx);
  def_member_property(c4, "y", &C4Vector::y, dy);
  def_member_property(c4, "z", &C4Vector::z, dz);
  def_member_property(c4, "w", &C4Vector::w, dw);

  def_value_basics<C4Quaternion>(quat);
  // w defaults to 1, so C4Quaternion() is the identity rotation (0, 0, 0, 1); with all four at 0
  // it would not describe a rotation. Positional callers must pass the scalar last.
  quat.def(quorlin::init<f32, f32, f32, f32>(), nb::arg("x") = 0.0f, nb::arg("y") = 0.0f, nb::arg("z") = 0.0f,
           nb::arg("w") = 1.0f);
  def_member_property(quat, "x", &C4Quaternion::x, dx);
  def_member_property(quat, "y", &C4Quaternion::y, dy);
  def_member_property(quat, "z", &C4Quaternion::z, dz);
  def_member_property(quat, "w", &C4Quaternion::w, "The w (scalar) component.");

  def_value_basics<C33Matrix>(m33);
  // columns is a pointer so that a missing argument can arrive as null. The default then has three
  // equal columns, so C33Matrix() is not an identity matrix, and a caller who needs one must pass
  // its columns.
  m33.def(
      "__init__",
      [](quorlin::Unbuilt<C33Matrix> self, const std::array<C3Vector, 3>* columns) {
        self.build(value_or_default(columns));
      },
      record_arg("columns"));
  def_member_property(m33, "columns", &C33Matrix::columns, "The three columns.");

  def_value_basics<C34Matrix>(m34);
  // Takes the same path as C33Matrix, with four columns of three floats, 12 values in all.
  m34.def(
      "__init__",
      [](quorlin::Unbuilt<C34Matrix> self, const std::array<C3Vector, 4>* columns) {
        self.build(value_or_default(columns));
      },
      record_arg("columns"));
  def_member_property(m34, "columns", &C34Matrix::columns, "The four columns.");

  def_value_basics<C44Matrix>(m44);
  // The columns here are C4Vector, so 4 * 4 = 16 values; the array type in the pointer is what
  // fixes both the column type and the count.
  m44.def(
      "__init__",
      [](quorlin::Unbuilt<C44Matrix> self, const std::array<C4Vector, 4>* columns) {
        self.build(value_or_default(columns));
      },
      record_arg("columns"));
  def_member_property(m44, "columns", &C44Matrix::columns, "The four columns.");

  def_value_basics<C4Plane>(plane);
  // Shows the split used in the constructors that follow: a nested record goes through record_arg,
  // a pointer and value_or_default, while a plain number carries its default in nb::arg.
  plane.def(
      "__init__",
      [](quorlin::Unbuilt<C4Plane> self, const C3Vector* normal, f32 distance) {
        self.build(value_or_default(normal), distance);
      },
      record_arg("normal"), nb::arg("distance") = 0.0f);
  def_member_property(plane, "normal", &C4Plane::normal, "The plane normal.");
  def_member_property(plane, "distance", &C4Plane::distance, "The signed distance from the origin.");

  def_value_basics<CAaBox>(box);
  // Python sees the keywords min and max; mn and mx are just the C++ parameter names. The corners
  // are passed on as given, without sorting their components.
  box.def(
      "__init__",
      [](quorlin::Unbuilt<CAaBox> self, const C3Vector* mn, const C3Vector* mx) {
        self.build(value_or_default(mn), value_or_default(mx));
      },
      record_arg("min"), record_arg("max"));
  def_member_property(box, "min", &CAaBox::min, "The minimum corner.");
  def_member_property(box, "max", &CAaBox::max, "The maximum corner.");

  def_value_basics<CAaSphere>(sphere);
  // position names the center, so the sphere reaches from position - radius to position + radius
  // along each axis.
  sphere.def(
      "__init__",
      [](quorlin::Unbuilt<CAaSphere> self, const C3Vector* position, f32 radius) {
        self.build(value_or_default(position), radius);
      },
      record_arg("position"), nb::arg("radius") = 0.0f);
  def_member_property(sphere, "position", &CAaSphere::position, "The center position.");
  def_member_property(sphere, "radius", &CAaSphere::radius, "The radius.");

  def_value_basics<CRange>(range);
  // Both ends default to 0, which makes CRange() an empty-width range at zero.
  range.def(quorlin::init<f32, f32>(), nb::arg("min") = 0.0f, nb::arg("max") = 0.0f);
  def_member_property(range, "min", &CRange::min, "The minimum.");
  def_member_property(range, "max", &CRange::max, "The maximum.");

  // Shared by the two color classes, whose channels have the same meaning but a different order.
  constexpr const char* dr = "The red component.";
  constexpr const char* dg = "The green component.";
  constexpr const char* db = "The blue component.";
  constexpr const char* da = "The alpha component.";
  def_value_basics<CArgb>(argb);
  // Positional order is r, g, b, a, so CArgb(255, 0, 0, 0) has full red. Alpha defaults to 0 like
  // the other channels and has to be given for an opaque color.
  argb.def(quorlin::init<u8, u8, u8, u8>(), nb::arg("r") = 0, nb::arg("g") = 0, nb::arg("b") = 0, nb::arg("a") = 0);
  def_member_property(argb, "r", &CArgb::r, dr);
  def_member_property(argb, "g", &CArgb::g, dg);
  def_member_property(argb, "b", &CArgb::b, db);
  def_member_property(argb, "a", &CArgb::a, da);

  def_value_basics<CImVector>(imv);
  // Positional order follows the stored bytes b, g, r, a, so CImVector(255, 0, 0, 0) has full blue
  // where CArgb with the same arguments has full red. Keyword arguments avoid mixing up the two.
  imv.def(quorlin::init<u8, u8, u8, u8>(), nb::arg("b") = 0, nb::arg("g") = 0, nb::arg("r") = 0, nb::arg("a") = 0);
  def_member_property(imv, "b", &CImVector::b, db);
  def_member_property(imv, "g", &CImVector::g, dg);
  def_member_property(imv, "r", &CImVector::r, dr);
  def_member_property(imv, "a", &CImVector::a, da);

  def_value_basics<fixed16>(fx);
  // The constructor takes the raw integer, not the float: fixed16(16384) stands for 16384 / 32767,
  // about 0.50002, and fixed16(32767) for 1.0.
  fx.def(quorlin::init<i16>(), nb::arg("value") = 0);
  def_member_property(fx, "value", &fixed16::value, "The raw fixed-point integer; value / 0x7FFF is the float.");
  // Derived from value on each access and without a setter; to change the number, assign a new raw
  // integer to value.
  fx.def_prop_ro("as_float", quorlin::on_self([](const fixed16& f) { return f.as_float(); }), nb::name("as_float"),
                  "The value as a float in [-1, 1].");

  def_value_basics<SMMapObjDef>(mapobj);
  // The last four parameters are all u16, so swapping two of them in the lambda or in build()
  // would still compile and silently store wrong data. Here flags comes before scale, while
  // SMDoodadDef takes scale before flags. The default scale of 0 goes with flags 0: without
  // has_scale the client uses 1.0, so a caller who sets has_scale must also pass a scale.
  mapobj.def(
      "__init__",
      [](quorlin::Unbuilt<SMMapObjDef> self, u32 name_id, u32 unique_id, const C3Vector* position,
         const C3Vector* rotation, const CAaBox* extents, u16 flags, u16 doodad_set, u16 name_set, u16 scale) {
        self.build(name_id, unique_id, value_or_default(position), value_or_default(rotation),
                   value_or_default(extents), flags, doodad_set, name_set, scale);
      },
      nb::arg("name_id") = 0, nb::arg("unique_id") = 0, record_arg("position"), record_arg("rotation"),
      record_arg("extents"), nb::arg("flags") = 0, nb::arg("doodad_set") = 0, nb::arg("name_set") = 0,
      nb::arg("scale") = 0);
  // The same integer has two readings, so flags must be checked before it is looked up anywhere.
  def_member_property(mapobj, "name_id", &SMMapObjDef::name_id,
                      "The object: an MWID/MWMO name-table reference, or a FileDataID\n"
                      "when flags has entry_is_fdid (Legion+). The WDT global-WMO\n"
                      "record ignores it and uses the MWMO content.");
  def_member_property(mapobj, "unique_id", &SMMapObjDef::unique_id,
                      "Unique instance id across the whole map (WDT global-WMO records leave it unused).");
  def_member_property(mapobj, "position", &SMMapObjDef::position,
                      "Position, in the map's placement coordinate system.");
  def_member_property(mapobj, "rotation", &SMMapObjDef::rotation, "Rotation as Euler angles, degrees.");
  // A stored field of its own: assigning position, rotation or scale does not recompute it, so
  // code that moves an object has to update the box too.
  def_member_property(
      mapobj, "extents", &SMMapObjDef::extents,
      "The transformed object's bounding box (position plus the rotated extents); culling and collision use it.");
  def_member_property(mapobj, "flags", &SMMapObjDef::flags, "Flags; MapObjDefFlags bits.");
  def_member_property(
      mapobj, "doodad_set", &SMMapObjDef::doodad_set,
      "The WMO doodad set shown by this instance (MODS index, or MWDR when use_sets_from_mwds is set).");
  def_member_property(mapobj, "name_set", &SMMapObjDef::name_set,
                      "The WMO name set (renames the same model per instance).");
  // With has_scale set, 512 gives 512 / 1024 = 0.5 and 2048 gives 2.0.
  def_member_property(mapobj, "scale", &SMMapObjDef::scale,
                      "Scale, 1024 = 1.0, engaged by the has_scale flag (Legion+); padding in older clients.");

  def_value_basics<SMDoodadDef>(doodad);
  // scale defaults to 1024, a factor of 1.0, and not to 0 as in SMMapObjDef, because
  // DoodadDefFlags has no bit that switches the scale on or off; a 0 here would mean a factor of
  // zero.
  doodad.def(
      "__init__",
      [](quorlin::Unbuilt<SMDoodadDef> self, u32 name_id, u32 unique_id, const C3Vector* position,
         const C3Vector* rotation, u16 scale, u16 flags) {
        self.build(name_id, unique_id, value_or_default(position), value_or_default(rotation), scale, flags);
      },
      nb::arg("name_id") = 0, nb::arg("unique_id") = 0, record_arg("position"), record_arg("rotation"),
      nb::arg("scale") = 1024, nb::arg("flags") = 0);
  def_member_property(doodad, "name_id", &SMDoodadDef::name_id,
                      "The model: an MMID name-table reference, or a FileDataID when flags has entry_is_fdid "
                      "(Legion+; WDL MLDD entries are always FileDataIDs).");
  def_member_property(doodad, "unique_id", &SMDoodadDef::unique_id, "Unique instance id across the whole map.");
  def_member_property(doodad, "position", &SMDoodadDef::position,
                      "Position, in the map's placement coordinate system.");
  def_member_property(doodad, "rotation", &SMDoodadDef::rotation, "Rotation as Euler angles, degrees.");
  // Applies regardless of flags: 1536 gives 1536 / 1024 = 1.5.
  def_member_property(doodad, "scale", &SMDoodadDef::scale, "Scale, 1024 = 1.0.");
  def_member_property(doodad, "flags", &SMDoodadDef::flags, "Flags; DoodadDefFlags bits.");

  // Runs after the last property is attached, since it finishes a module whose classes and enums
  // must already be complete.
  quorlin::finalize_live_module(m);
}

}  // namespace ostrel_py
