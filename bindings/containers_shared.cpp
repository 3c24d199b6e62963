// Container classes of numbers, strings, the core and formats.common types
// and the WMO records (see container_tables.h).
#include "bindings/common_layouts.h"
#include "bindings/container_tables.h"
#include "bindings/wmo/wmo_layouts.h"
#include "core/chunk.h"
#include "core/common_records.h"
#include "core/validation.h"
#include "formats/wmo/wmo_group.h"

namespace ostrel_py {

// Supplies the records for element types that are not tied to M2 or terrain data, together with
// those of the WMO root and group chunks. It is the first table that classes_by_name reads, and it
// holds all but one of the fixed-array classes. Types from the common namespace are written
// unqualified, while chunk types carry wmo_root or wmo_group to show which set they come from.
// That keeps close names apart: SMDoodadDef and wmo_root::SMODoodadDef are different types with
// different container classes.
std::span<const ContainerClass> shared_container_classes() {
  using namespace container_elements;
  using namespace ostrel::formats::common;
  using ostrel::formats::ChunkBlob;
  using ostrel::formats::ValidationIssue;
  using ostrel::formats::wmo::group::detail::WMOGroup;
  namespace v = ostrel::versions;
  namespace wmo_group = ostrel::formats::wmo::group::chunks;
  namespace wmo_root = ostrel::formats::wmo::root::chunks;

  // Class names spell out the C++ type and not its alias: uint16_t becomes ShortUnsignedInt,
  // int8_t becomes SignedChar and uint8_t becomes UnsignedChar. The number after the x repeats the
  // template argument, so array_class<int16_t, 289> is ArrayShortIntx289; nothing compares the
  // two, and a change to one must be made to the other by hand. Capitals count as well: the vector
  // of fixed16 is Vectorfixed16, but the vector of those vectors ends in Fixed16. Every vector of
  // vectors here has its inner vector in this same table. The table is static because callers keep
  // pointers into it.
  static constexpr ContainerClass classes[] = {
      array_class<C2Vector, 2>("ArrayC2Vectorx2"),
      array_class<C3Vector, 3>("ArrayC3Vectorx3"),
      array_class<C3Vector, 4>("ArrayC3Vectorx4"),
      array_class<C4Plane, 6>("ArrayC4Planex6"),
      array_class<C4Vector, 4>("ArrayC4Vectorx4"),
      array_class<CImVector, 256>("ArrayCImVectorx256"),
      array_class<CImVector, 3>("ArrayCImVectorx3"),
      array_class<float, 16>("ArrayFloatx16"),
      array_class<float, 3>("ArrayFloatx3"),
      array_class<int32_t, 4>("ArrayIntx4"),
      array_class<int16_t, 2>("ArrayShortIntx2"),
      array_class<int16_t, 256>("ArrayShortIntx256"),
      array_class<int16_t, 289>("ArrayShortIntx289"),
      array_class<int16_t, 3>("ArrayShortIntx3"),
      array_class<int16_t, 9>("ArrayShortIntx9"),
      array_class<uint16_t, 16>("ArrayShortUnsignedIntx16"),
      array_class<uint16_t, 3>("ArrayShortUnsignedIntx3"),
      array_class<int8_t, 2>("ArraySignedCharx2"),
      array_class<int8_t, 3>("ArraySignedCharx3"),
      array_class<uint8_t, 16>("ArrayUnsignedCharx16"),
      array_class<uint8_t, 2>("ArrayUnsignedCharx2"),
      array_class<uint8_t, 32>("ArrayUnsignedCharx32"),
      array_class<uint8_t, 4>("ArrayUnsignedCharx4"),
      array_class<uint8_t, 8>("ArrayUnsignedCharx8"),
      array_class<uint32_t, 4>("ArrayUnsignedIntx4"),
      array_class<uint32_t, 6>("ArrayUnsignedIntx6"),
      array_class<uint32_t, 8>("ArrayUnsignedIntx8"),
      vector_class<wmo_root::AmbientBoxVolume>("VectorAmbientBoxVolume"),
      vector_class<wmo_root::AmbientVolume>("VectorAmbientVolume"),
      vector_class<C2Vector>("VectorC2Vector"),
      vector_class<C3Vector>("VectorC3Vector"),
      vector_class<C44Matrix>("VectorC44Matrix"),
      vector_class<C4Plane>("VectorC4Plane"),
      vector_class<C4Quaternion>("VectorC4Quaternion"),
      vector_class<wmo_group::CAaBspNode>("VectorCAaBspNode"),
      vector_class<CArgb>("VectorCArgb"),
      vector_class<CImVector>("VectorCImVector"),
      vector_class<ChunkBlob>("VectorChunkBlob"),
      vector_class<float>("VectorFloat"),
      vector_class<wmo_root::FogExtra>("VectorFogExtra"),
      vector_class<wmo_root::GroupInfo2>("VectorGroupInfo2"),
      vector_class<int32_t>("VectorInt"),
      vector_class<wmo_root::LightExtension>("VectorLightExtension"),
      vector_class<wmo_group::LightSet>("VectorLightSet"),
      vector_class<wmo_root::NewLight>("VectorNewLight"),
      vector_class<wmo_group::PointLight>("VectorPointLight"),
      vector_class<wmo_group::PointLightAnim>("VectorPointLightAnim"),
      vector_class<wmo_group::Poly2>("VectorPoly2"),
      vector_class<wmo_root::PortalExtra>("VectorPortalExtra"),
      vector_class<wmo_group::RenderBatchOverride>("VectorRenderBatchOverride"),
      vector_class<SMDoodadDef>("VectorSMDoodadDef"),
      vector_class<SMMapObjDef>("VectorSMMapObjDef"),
      vector_class<wmo_group::detail::SMOBatch<v::legion>>("VectorSMOBatchLegion"),
      vector_class<wmo_group::detail::SMOBatch<v::vanilla>>("VectorSMOBatchVanilla"),
      vector_class<wmo_root::SMODoodadDef>("VectorSMODoodadDef"),
      vector_class<wmo_root::SMODoodadSet>("VectorSMODoodadSet"),
      vector_class<wmo_root::SMOFog>("VectorSMOFog"),
      vector_class<wmo_root::SMOGroupInfo>("VectorSMOGroupInfo"),
      vector_class<wmo_group::SMOLTile>("VectorSMOLTile"),
      vector_class<wmo_group::SMOLVert>("VectorSMOLVert"),
      vector_class<wmo_root::SMOLight>("VectorSMOLight"),
      vector_class<wmo_root::SMOMaterial>("VectorSMOMaterial"),
      vector_class<wmo_group::SMOPoly>("VectorSMOPoly"),
      vector_class<wmo_root::SMOPortal>("VectorSMOPortal"),
      vector_class<wmo_root::SMOPortalRef>("VectorSMOPortalRef"),
      vector_class<wmo_root::SMOVisibleBlock>("VectorSMOVisibleBlock"),
      vector_class<wmo_group::ShadowBatch>("VectorShadowBatch"),
      vector_class<int16_t>("VectorShortInt"),
      vector_class<uint16_t>("VectorShortUnsignedInt"),
      vector_class<std::string>("VectorString"),
      vector_class<wmo_root::UVAnimation>("VectorUVAnimation"),
      vector_class<uint8_t>("VectorUnsignedChar"),
      vector_class<uint32_t>("VectorUnsignedInt"),
      vector_class<WMOGroup<v::bfa>>("VectorWMOGroupBfa"),
      vector_class<WMOGroup<v::cata>>("VectorWMOGroupCata"),
      vector_class<WMOGroup<v::dragonflight>>("VectorWMOGroupDragonflight"),
      vector_class<WMOGroup<v::legion>>("VectorWMOGroupLegion"),
      vector_class<WMOGroup<v::mop>>("VectorWMOGroupMop"),
      vector_class<WMOGroup<v::shadowlands>>("VectorWMOGroupShadowlands"),
      vector_class<WMOGroup<v::vanilla>>("VectorWMOGroupVanilla"),
      vector_class<WMOGroup<v::wod>>("VectorWMOGroupWod"),
      vector_class<ValidationIssue>("VectorOstrelFormatsValidationIssue"),
      vector_class<fixed16>("Vectorfixed16"),
      vector_class<std::array<uint8_t, 2>>("VectorArrayUnsignedCharx2"),
      vector_class<std::array<uint8_t, 4>>("VectorArrayUnsignedCharx4"),
      vector_class<vec<float>>("VectorVectorFloat"),
      vector_class<vec<uint16_t>>("VectorVectorShortUnsignedInt"),
      vector_class<vec<uint8_t>>("VectorVectorUnsignedChar"),
      vector_class<vec<uint32_t>>("VectorVectorUnsignedInt"),
      vector_class<vec<C3Vector>>("VectorVectorOstrelFormatsCommonC3Vector"),
      vector_class<vec<C4Quaternion>>("VectorVectorOstrelFormatsCommonC4Quaternion"),
      vector_class<vec<fixed16>>("VectorVectorOstrelFormatsCommonFixed16"),
  };
  // The span covers 92 records, 27 for arrays and 65 for vectors, and owns none of them. Each name
  // has to be unique across all three family tables, not just in this one, since they are merged
  // into a single index: a second VectorFloat in another family would be dropped there and leave
  // the count one short of the order lists. To remove a class, take out both its line here and its
  // name in containers.cpp; removing only one of them makes registration throw.
  return classes;
}

}  // namespace ostrel_py
