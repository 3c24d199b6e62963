// The M2 flag enums: integer enumerations that name the bits of the flag
// fields (which stay plain integers).
#include "bindings/m2/m2_binding.h"
#include "bindings/quorlin/enums.h"
#include "formats/m2/root.h"

namespace ostrel_py {
namespace m2 {
namespace {

using ostrel::formats::m2::root::GlobalFlags;
using ostrel::formats::m2::root::record::BoneFlags;
using ostrel::formats::m2::root::record::MaterialFlags;
using ostrel::formats::m2::root::record::SequenceFlags;

}  // namespace

// Has the signature of a ClassEntry creator, so that enumeration() can put it in a creation table.
// The third parameter, the docstring, is left unnamed because enumeration() passes null for it and
// the text is held here instead. The enum is complete after this one call and has no fill step.
void create_global_flags(nb::handle module, const char* name, const char*) {
  using G = GlobalFlags;
  // Each row gives the Python name, the C++ enumerator and the docstring. The bit values come from
  // the enumerators, so a changed bit needs no edit here, but the Python name is a separate string
  // that has to be kept in step by hand.
  quorlin::make_enum<G>(
      module, name,
      "M2 global flags: tilt behavior, the texture-combiner-combo gate, physics participation and exporter-era "
      "markers.",
      {{"TiltX", G::TiltX, "Tilt the model over X (flying mounts)."},
       {"TiltY", G::TiltY, "Tilt the model over Y."},
       {"UseTextureCombinerCombos", G::UseTextureCombinerCombos,
        "The texture_combiner_combos block trails the header (TBC+)."},
       {"LoadPhysData", G::LoadPhysData, "Request the .phys file (MoP+)."},
       {"Unk0x80", G::Unk0x80, "Unset stops demon-hunter tattoos glowing (WoD+)."},
       {"CameraRelated", G::CameraRelated, "Camera related (WoD+)."},
       {"NewParticleRecord", G::NewParticleRecord, "Cata: particle records are the 492-byte layout even below v272."},
       {"TextureTransformsUseBoneSequences", G::TextureTransformsUseBoneSequences,
        "Texture transforms animate on the bone's sequence (Legion+)."},
       {"ChunkedAnimFiles", G::ChunkedAnimFiles, "The .anim files are chunked (Legion+)."}});
}

// These are independent bits, so one bone can carry several of them, for example IgnoreParentScale
// together with a billboard bit. Test them with a bitwise and, not by comparing the whole field
// with one value.
void create_bone_flags(nb::handle module, const char* name, const char*) {
  using B = BoneFlags;
  // SequenceId differs from its neighbours in that it changes how other fields of the bone are
  // read: when it is set, parent_bone and submesh_id together form a sequence id and must not be
  // taken as a parent link and a submesh.
  quorlin::make_enum<B>(
      module, name, "M2CompBone flags: parent-transform exemptions, billboarding and physics participation.",
      {{"IgnoreParentTranslate", B::IgnoreParentTranslate, "Do not inherit parent translation."},
       {"IgnoreParentScale", B::IgnoreParentScale, "Do not inherit parent scale."},
       {"IgnoreParentRotation", B::IgnoreParentRotation, "Do not inherit parent rotation."},
       {"SphericalBillboard", B::SphericalBillboard, "Always face the viewer."},
       {"CylindricalBillboardLockX", B::CylindricalBillboardLockX, "Billboard around the X axis."},
       {"CylindricalBillboardLockY", B::CylindricalBillboardLockY, "Billboard around the Y axis."},
       {"CylindricalBillboardLockZ", B::CylindricalBillboardLockZ, "Billboard around the Z axis."},
       {"Transformed", B::Transformed, "Has an animated transform."},
       {"KinematicBone", B::KinematicBone, "MoP+: physics may drive this bone."},
       {"HelmetAnimScaled", B::HelmetAnimScaled, "Scale by the helmet-anim-scaling record."},
       {"SequenceId", B::SequenceId, "BfA+: parent_bone/submesh_id form a sequence id."}});
}

// Adapts register_material_flags to the creator signature of the creation tables. It drops the
// name it is given and passes null, so the enum takes the default name. That default and the name
// in the record_classes entry are two separate strings that must stay equal: renaming the table
// entry alone wouldn't rename the enum.
void create_material_flags(nb::handle module, const char*, const char*) {
  register_material_flags(module, nullptr);
}

void create_sequence_flags(nb::handle module, const char* name, const char*) {
  using S = SequenceFlags;
  // Several rows depend on each other. For Alias, a sequence that has the bit and alias_next 2
  // uses the data of entry 2 if that entry lacks the bit, and otherwise the search goes on from
  // there. The mask 0x130 in the text is made of the bits 0x100, 0x20 and 0x10, and StoredInModel
  // is the 0x100 one.
  quorlin::make_enum<S>(
      module, name,
      "M2Sequence flags \u2014 the 0x20/0x40/0x130 combination decides where the sequence's track data lives (.m2 "
      "vs .anim file).",
      {{"SetsRuntimeBlend", S::SetsRuntimeBlend, "Sets 0x80 when loaded (M2Init)."},
       {"TiltIn", S::TiltIn, "Model tilts over X/Y by the end of the animation."},
       {"TiltOut", S::TiltOut, "Model starts tilted and returns upright."},
       {"TiltFixed", S::TiltFixed, "Model stays tilted for the whole animation."},
       {"LoadedLowPriority", S::LoadedLowPriority, "Set at runtime for loaded low-priority sequences."},
       {"DataInM2", S::DataInM2, "Primary bone sequence: track data is in the .m2 itself, not an .anim file."},
       {"Alias", S::Alias,
        "The sequence is an alias: follow alias_next until an entry without this flag owns the data."},
       {"Blended", S::Blended, "Blend (lerp) into/out of this sequence."},
       {"StoredInModel", S::StoredInModel, "Sequence stored in the model (0x100)."},
       {"SplitBlendTimes", S::SplitBlendTimes, "blend_time is the in/out pair, not one u32."},
       {"Legion0x800", S::Legion0x800, "Seen in Legion 24500 models."}});
}

}  // namespace m2

// Unlike the creators above, it lives in ostrel_py itself, takes an optional name and returns the
// enum object, so a caller can choose the module and name and keep the result.
nanobind::object register_material_flags(nanobind::handle module, const char* name) {
  using M = ostrel::formats::m2::root::record::MaterialFlags;
  // Only a null name selects the default; an empty string would be passed on unchanged.
  return quorlin::make_enum<M>(module, name ? name : "MaterialFlags", "M2Material render flags.",
                               {{"Unlit", M::Unlit, "No lighting."},
                                {"Unfogged", M::Unfogged, "No fog."},
                                {"TwoSided", M::TwoSided, "No backface culling."},
                                {"DepthTest", M::DepthTest, "Depth test enabled."},
                                {"DepthWrite", M::DepthWrite, "Depth write enabled."},
                                {"NoCustomAlpha", M::NoCustomAlpha,
                                 "MoP+: force fully opaque/transparent for custom elements."}});
}

}  // namespace ostrel_py
