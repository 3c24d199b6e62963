// formats.blp: the texture entity, its pixel value types and the two header
// enumerations.
#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>

#include <optional>

#include "bindings/ostrel_py/entity_io.h"
#include "bindings/ostrel_py/errors.h"
#include "bindings/quorlin/bytes.h"
#include "bindings/quorlin/copy.h"
#include "bindings/quorlin/docstring.h"
#include "bindings/quorlin/documented.h"
#include "bindings/quorlin/instance.h"
#include "bindings/quorlin/module.h"
#include "bindings/quorlin/pins.h"
#include "bindings/quorlin/properties.h"
#include "bindings/registrars.h"
#include "core/validation.h"
#include "formats/blp/blp.h"
#include "fs/file_system.h"

namespace ostrel_py {
namespace {

using namespace ostrel;
using namespace ostrel::formats::blp;

using quorlin::def_documented;

// An __eq__ that answers False for objects of another class.
template <class T, class Class>
void def_equality(Class& cls) {
  // The isinstance test comes first so that checked_cast is reached only with an object that holds
  // a T. A comparison such as image == 3 therefore yields False directly; it neither raises nor
  // hands the question back to Python through NotImplemented.
  cls.def("__eq__", quorlin::on_self([](const T& self, nb::handle other) {
    if (!nb::isinstance<T>(other)) return false;
    // The result is T's own C++ operator==, so which fields count towards equality is decided by
    // the entity type and not by this binding.
    return self == quorlin::checked_cast<T>(other);
  }));
}

// Composes the class docstring from the summary and the entry table, then returns an enum that has
// no members yet, so the caller must chain .value() for each one. The table only documents members
// and never creates them. is_arithmetic lets the Python members take part in integer arithmetic
// and comparisons.
template <class E>
nb::enum_<E> make_enum(nb::handle scope, const char* name, const char* summary, const quorlin::ArgDoc* entries,
                       std::size_t count) {
  // The characters behind doc.c_str() live only until this function returns, so the pointer serves
  // the constructor call and nothing later.
  std::string doc = quorlin::compose_class_docstring({summary, entries, count});
  return nb::enum_<E>(scope, name, nb::is_arithmetic(), doc.c_str());
}

// Runs before the classes get their methods, because EncodeSettings and BLP both take or expose
// these two enum types.
void register_enums(nb::module_& m) {
  // Each name here pairs with a .value() name in the chain that follows. Nothing ties the two
  // lists together at compile time, so a new encoding needs a row here and a call there, spelled
  // alike.
  static const quorlin::ArgDoc encodings[] = {
      {"Jpeg",
       "JPEG-compressed content (Warcraft III heritage; never shipped in WoW clients \u2014 ostrel preserves but "
       "cannot decode it)."},
      {"Palettized",
       "256-color palette indices, one byte per pixel, followed by a separate alpha plane of alpha_depth bits per "
       "pixel."},
      {"Dxt", "DXT/S3TC block compression; the variant (BC1/BC2/BC3/BC5) follows from preferred_format and alpha_depth."},
      {"Bgra", "Raw 32-bit BGRA pixels (Cataclysm+; terrain cube maps)."},
      {"BgraAlt", "Raw 32-bit BGRA under a different client-side PIXEL_FORMAT; identical file content to Bgra."},
  };
  // std::size takes the row count from the array itself, 5 here, so an added row is counted
  // without another edit. The integer behind each Python member comes from the C++ enumerator, so
  // the order of the chain does not affect it.
  make_enum<ColorEncoding>(m, "ColorEncoding",
                           "How a BLP's pixel payload is encoded (the header's colorEncoding byte).", encodings,
                           std::size(encodings))
      .value("Jpeg", ColorEncoding::Jpeg)
      .value("Palettized", ColorEncoding::Palettized)
      .value("Dxt", ColorEncoding::Dxt)
      .value("Bgra", ColorEncoding::Bgra)
      .value("BgraAlt", ColorEncoding::BgraAlt);

  // Same pairing as the encodings table, with 11 rows for 11 .value() calls. By these texts only
  // Dxt1, Dxt3, Dxt5 and Bc5 name a block layout.
  static const quorlin::ArgDoc formats[] = {
      {"Dxt1", "BC1: 8-byte blocks, optional 1-bit punch-through alpha."},
      {"Dxt3", "BC2: 16-byte blocks, explicit 4-bit alpha."},
      {"Argb8888", "Raw 32-bit upload hint (used by Bgra-encoded files)."},
      {"Argb1555", "16-bit 1555 upload hint; never a file content layout."},
      {"Argb4444", "16-bit 4444 upload hint; never a file content layout."},
      {"Rgb565", "16-bit 565 upload hint; never a file content layout."},
      {"A8", "Alpha-only upload hint; never a file content layout."},
      {"Dxt5", "BC3: 16-byte blocks, interpolated 8-bit alpha."},
      {"Unspecified", "No preference recorded (typical for palettized files)."},
      {"Argb2565", "Component-texture upload hint; never a file content layout."},
      {"Bc5", "BC5: two interpolated channels (normal maps, later clients)."},
  };
  // The two enums are independent of each other: this one says which block format applies only
  // once color_encoding is Dxt, so code that reads a payload has to look at ColorEncoding first.
  make_enum<PixelFormat>(m, "PixelFormat",
                         "The client-side pixel format hint (the header's preferredFormat byte). For DXT-encoded "
                         "files it selects the block format: Dxt1 -> BC1, Dxt3 -> BC2, Dxt5 -> BC3, Bc5 -> BC5.",
                         formats, std::size(formats))
      .value("Dxt1", PixelFormat::Dxt1)
      .value("Dxt3", PixelFormat::Dxt3)
      .value("Argb8888", PixelFormat::Argb8888)
      .value("Argb1555", PixelFormat::Argb1555)
      .value("Argb4444", PixelFormat::Argb4444)
      .value("Rgb565", PixelFormat::Rgb565)
      .value("A8", PixelFormat::A8)
      .value("Dxt5", PixelFormat::Dxt5)
      .value("Unspecified", PixelFormat::Unspecified)
      .value("Argb2565", PixelFormat::Argb2565)
      .value("Bc5", PixelFormat::Bc5);
}

// Fills in the Image class that register_blp_module has already declared. A 2 x 3 image goes with
// 2 * 3 * 4 = 24 pixel bytes, and the pixel at column x, row y starts at byte (y * width + x) * 4.
void attach_image(nb::class_<Image>& cls) {
  quorlin::def_copy_protocol<Image>(cls);
  // self arrives as Unbuilt because the C++ Image does not exist yet when __init__ is called;
  // build() constructs it from the arguments, so it has to run before anything may use the object.
  cls.def(
      "__init__",
      [](quorlin::Unbuilt<Image> self, u32 width, u32 height, const std::vector<u8>& pixels) {
        self.build(width, height, pixels);
      },
      nb::arg("width"), nb::arg("height"), nb::arg("pixels"));
  quorlin::def_member_property(cls, "width", &Image::width, "The width in pixels.");
  quorlin::def_member_property(cls, "height", &Image::height, "The height in pixels.");
  // Bound read-only, unlike width and height, so Python code cannot rebind the attribute to
  // another buffer. A surface with a different pixel buffer is made by constructing a new Image.
  quorlin::def_readonly_property(cls, "pixels", &Image::pixels,
                                 "The RGBA8 pixel bytes, width * height * 4, row-major from the top-left.");
  def_equality<Image>(cls);
}

// Gives EncodeSettings its constructor, properties and equality. The settings only carry choices;
// they take effect when passed to BLP.encode.
void attach_encode_settings(nb::class_<EncodeSettings>& cls) {
  quorlin::def_copy_protocol<EncodeSettings>(cls);
  // encoding and format use None to mean "not given", and the lambda swaps in the real default.
  // The sig("...") text is what the Python signature shows in place of that None.
  cls.def(
      "__init__",
      [](quorlin::Unbuilt<EncodeSettings> self, std::optional<ColorEncoding> encoding,
         std::optional<PixelFormat> format, u8 alpha_depth, bool mipmaps) {
        // EncodeSettings() builds Dxt, Unspecified, 8 and true, which by the format rule selects
        // Dxt5 (BC3). EncodeSettings(alpha_depth=1) keeps Unspecified and so selects Dxt1. An
        // explicit format takes precedence over the depth for Dxt.
        self.build(encoding.value_or(ColorEncoding::Dxt), format.value_or(PixelFormat::Unspecified), alpha_depth,
                   mipmaps);
      },
      nb::arg("encoding").none().sig("...") = nb::none(), nb::arg("format").none().sig("...") = nb::none(),
      nb::arg("alpha_depth") = 8, nb::arg("mipmaps") = true);
  quorlin::def_member_property(cls, "encoding", &EncodeSettings::encoding,
                               "The payload encoding to produce (Palettized, Dxt or Bgra; Jpeg is not supported).");
  quorlin::def_member_property(cls, "format", &EncodeSettings::format,
                               "The DXT block format for Dxt encoding (Dxt1, Dxt3, Dxt5 or Bc5). Unspecified picks "
                               "from alpha_depth: 0/1 -> Dxt1, 4 -> Dxt3, 8 -> Dxt5. Ignored for Palettized/Bgra.");
  quorlin::def_member_property(cls, "alpha_depth", &EncodeSettings::alpha_depth,
                               "Alpha bits per pixel: 0, 1, 4 or 8. Selects the alpha plane depth for Palettized "
                               "files and the block format for Dxt when format is Unspecified.");
  // An 8 x 4 image with mipmaps on gives the levels 8x4, 4x2, 2x1 and 1x1, four in all; with
  // mipmaps off it gives just the 8x4 one.
  quorlin::def_member_property(cls, "mipmaps", &EncodeSettings::mipmaps,
                               "Whether to generate the full mip chain down to 1x1 (box-filtered). Off: the file "
                               "holds only level 0.");
  def_equality<EncodeSettings>(cls);
}

// Binds the texture entity. The C++ methods report failure through their return values, and three
// helpers translate that for Python: raise_if_error for calls with no result, value_or_raise for
// decoded images and bytes_or_raise for raw payloads. A new binding for a method that can fail
// needs one of them, or the error would not reach the caller as an exception.
void attach_blp(nb::class_<BLP>& cls) {
  quorlin::def_copy_protocol<BLP>(cls);
  quorlin::def_member_property(cls, "version", &BLP::version, "The header version field; 1 in every shipped file.");
  quorlin::def_member_property(cls, "color_encoding", &BLP::color_encoding, "How the pixel payload is encoded.");
  quorlin::def_member_property(cls, "alpha_depth", &BLP::alpha_depth,
                               "Alpha bits per pixel (0, 1, 4 or 8): the alpha plane depth for Palettized files, and "
                               "a selection hint for DXT.");
  quorlin::def_member_property(cls, "preferred_format", &BLP::preferred_format,
                               "The client-side pixel format hint; selects the DXT block format for Dxt-encoded "
                               "files.");
  quorlin::def_member_property(cls, "mip_flags", &BLP::mip_flags,
                               "The header's mip byte: 0 = level 0 only, 1 = generated mips, 2 = handmade mips (plus "
                               "rare high flag bits, preserved verbatim).");
  quorlin::def_member_property(cls, "width", &BLP::width, "The level-0 width in pixels.");
  quorlin::def_member_property(cls, "height", &BLP::height, "The level-0 height in pixels.");
  quorlin::def_member_property(cls, "palette", &BLP::palette,
                               "The 256-entry color table of Palettized files (b, g, r + a padding byte, preserved "
                               "verbatim). Present but unused for Dxt/Bgra files.");

  // Used by the loading overload of read() only. The storing overload of write() has its own
  // table, because its key must resolve to a path while a FileDataID alone will do here.
  const quorlin::ArgDoc fs_args[] = {{"fs", "the filesystem gateway"},
                                     {"key", "the file identity (path and/or FileDataID)"}};
  {
    // The array ends with this block, so def_documented must be done with the pointer by the time
    // it returns. The block also lets the later overloads reuse the name args. The count that
    // follows args in the doc initializer is written by hand and must match the number of rows.
    const quorlin::ArgDoc args[] = {{"data", "the complete file bytes"}};
    def_documented(
        cls, "read",
        quorlin::on_self([](BLP& self, std::span<const std::byte> data) {
          // Parsing goes into a separate object first. If the bytes are rejected, raise_if_error
          // throws before replace_value is reached and self keeps its earlier contents; reading
          // straight into self could leave it half overwritten.
          BLP fresh;
          raise_if_error(fresh.read(data));
          // The whole entity is replaced, not merged, so header fields, palette and mips from an
          // earlier read do not linger.
          replace_value(self, std::move(fresh));
        }),
        {"Parse a BLP2 file from memory, replacing this entity's contents.", args, 1, nullptr}, nb::arg("data"));
  }
  // Second overload of the same Python name. It takes two arguments where the in-memory form takes
  // one, so the shape of the call picks between them.
  def_documented(
      cls, "read",
      quorlin::on_self([](BLP& self, fs::FileSystem& fs, const FileKey& key) {
        // Same order as in the in-memory overload: a failed load or parse throws while self is
        // still untouched.
        BLP fresh;
        raise_if_error(fresh.read(fs, key));
        replace_value(self, std::move(fresh));
      }),
      {"Load the BLP from a client filesystem, replacing this entity's contents.", fs_args, 2, nullptr},
      nb::arg("fs"), nb::arg("key"));
  // self is const here, so serializing leaves the entity as it was. The nullptr and 0 in the doc
  // initializer say that there are no arguments to document.
  def_documented(
      cls, "write", quorlin::on_self([](const BLP& self) { return bytes_or_raise(self.write()); }),
      {"Serialize this entity. While the mip payloads are unmodified the original file's exact layout is replayed, "
       "so an unmodified read rewrites byte-for-byte.",
       nullptr, 0, "the file bytes"});
  {
    const quorlin::ArgDoc args[] = {{"fs", "the filesystem gateway"},
                                    {"key", "the file identity; must resolve to a path"}};
    // The lambda returns nothing, so Python gets None on success and an exception on failure; the
    // file bytes come only from the overload without arguments.
    def_documented(
        cls, "write",
        quorlin::on_self(
            [](const BLP& self, fs::FileSystem& fs, const FileKey& key) { raise_if_error(self.write(fs, key)); }),
        {"Serialize and store the BLP through the filesystem's project overlay.", args, 2, nullptr}, nb::arg("fs"),
        nb::arg("key"));
  }
  // Bound as an overload of its own instead of a default level, so each form has its own
  // documentation. A failed decode raises, so a returned object is always a complete result from
  // the C++ call.
  def_documented(
      cls, "decode", quorlin::on_self([](const BLP& self) { return value_or_raise(self.decode()); }),
      {"Decode mip level 0 to an RGBA8 Image.", nullptr, 0, "the decoded image"});
  {
    const quorlin::ArgDoc args[] = {{"level", "the mip level to decode"}};
    // level is unsigned, so a negative Python index fails argument conversion before decode runs;
    // -1 does not mean the last level.
    def_documented(
        cls, "decode", quorlin::on_self([](const BLP& self, u32 level) { return value_or_raise(self.decode(level)); }),
        {"Decode one stored mip level to an RGBA8 Image.", args, 1, "the decoded image"}, nb::arg("level"));
  }
  {
    const quorlin::ArgDoc args[] = {{"image", "the level-0 image; width * height * 4 pixel bytes"}};
    // Works on self directly, with no temporary as in read(), so the state after a failed encode
    // is whatever BLP::encode leaves behind.
    def_documented(
        cls, "encode", quorlin::on_self([](BLP& self, const Image& image) { raise_if_error(self.encode(image)); }),
        {"Rebuild the whole texture from an RGBA8 image with the default settings (DXT, alpha depth 8 -> BC3, full "
         "mip chain).",
         args, 1, nullptr},
        nb::arg("image"));
  }
  {
    const quorlin::ArgDoc args[] = {{"image", "the level-0 image; width * height * 4 pixel bytes"},
                                    {"settings", "encoding, block format, alpha depth and mip generation choices"}};
    // The settings are taken by const reference, so one EncodeSettings object can be reused for
    // many textures.
    def_documented(
        cls, "encode",
        quorlin::on_self([](BLP& self, const Image& image, const EncodeSettings& settings) {
          raise_if_error(self.encode(image, settings));
        }),
        {"Rebuild the whole texture from an RGBA8 image: sets the header fields, quantizes/compresses every level "
         "and generates the mip chain per the settings.",
         args, 2, nullptr},
        nb::arg("image"), nb::arg("settings"));
  }
  {
    const quorlin::ArgDoc args[] = {{"level", "the mip level"}};
    // For an 8 x 8 level, Dxt1 has 2 * 2 blocks of 8 bytes, 32 in all; Palettized with alpha_depth
    // 4 has 64 indices plus 64 * 4 / 8 = 32 alpha bytes, 96 in all; Bgra has 256. Since the result
    // is a copy, edits reach the texture only through set_mip().
    def_documented(
        cls, "mip", quorlin::on_self([](const BLP& self, u32 level) { return bytes_or_raise(self.mip(level)); }),
        {"One level's raw payload bytes (palette indices + alpha plane, DXT blocks, or BGRA pixels, per "
         "color_encoding).",
         args, 1, "a copy of the payload bytes"},
        nb::arg("level"));
  }
  {
    const quorlin::ArgDoc args[] = {{"level", "the mip level"}, {"data", "the payload bytes"}};
    // The counterpart of mip(). The bytes must already be in the form that color_encoding,
    // preferred_format and alpha_depth describe, because this call does not convert them; encode()
    // is the route for RGBA8 input.
    def_documented(
        cls, "set_mip",
        quorlin::on_self(
            [](BLP& self, u32 level, std::span<const std::byte> data) { raise_if_error(self.set_mip(level, data)); }),
        {"Replace one level's raw payload bytes verbatim. The caller owns their consistency with the header fields; "
         "changing a payload's size switches write() to the canonical contiguous layout.",
         args, 2, nullptr},
        nb::arg("level"), nb::arg("data"));
  }
  {
    // One table serves both size queries, which is why they share a block.
    const quorlin::ArgDoc args[] = {{"level", "the mip level"}};
    // With a level-0 width of 16, levels 0 to 4 give 16, 8, 4, 2 and 1. The number is returned as
    // it is, with no error helper in between.
    def_documented(
        cls, "mip_width", quorlin::on_self([](const BLP& self, u32 level) { return self.mip_width(level); }),
        {"The pixel width of a mip level (level 0 halves per step, floored at 1).", args, 1, nullptr},
        nb::arg("level"));
    // With a level-0 height of 4 in that same 16-wide texture, levels 0 to 4 give 4, 2, 1, 1 and
    // 1: the shorter side stays at 1 while the longer one keeps halving.
    def_documented(
        cls, "mip_height", quorlin::on_self([](const BLP& self, u32 level) { return self.mip_height(level); }),
        {"The pixel height of a mip level (level 0 halves per step, floored at 1).", args, 1, nullptr},
        nb::arg("level"));
  }
  // Hands the report back as a value and does not raise for the problems it lists, so a caller has
  // to look at the result; ensure_valid() is the form that throws.
  def_documented(
      cls, "validate", quorlin::on_self([](const BLP& self) { return self.validate(); }),
      {"Check the logical integrity contracts this texture must satisfy for the\n"
       "client to decode it \u2014 the base level's presence, the dimensions, and\n"
       "every stored level covering the pixels its size implies. write() never\n"
       "runs this; call it before writing when you want to know the result will\n"
       "load.",
       nullptr, 0, "every violated contract, in level order"});
  def_documented(
      cls, "ensure_valid", quorlin::on_self([](const BLP& self) { raise_if_error(self.ensure_valid()); }),
      {"Validate and raise on the first error instead of returning a report \u2014 the assert-style face of "
       "validate().",
       nullptr, 0, "nothing; raises when validate() finds any error"});
  // Read-only, as the count follows from the stored levels. An 8 x 4 texture with a full chain
  // reports 4, so range(blp.mip_count) visits levels 0 to 3.
  cls.def_prop_ro(
      "mip_count", quorlin::on_self([](const BLP& self) { return self.mip_count(); }),
      nb::name("mip_count"),
      "The number of stored mip levels (level indices 0 .. count - 1).");
  def_equality<BLP>(cls);
}

}  // namespace

// The steps run in a fixed order: enums, then all three class declarations, then their methods,
// then finalization. Declaring every class up front means that a method naming another type, as
// BLP.encode names Image and EncodeSettings, finds it registered.
void register_blp_module(nb::module_ blp) {
  quorlin::set_doc(blp,
                   "The BLP texture format: the version-stable BLP2 entity with byte-perfect\n"
                   "round-trips, RGBA8 decode of every shipped encoding (palettized,\n"
                   "DXT1/3/5, BC5, raw BGRA) and full re-encoding (palette quantization, DXT\n"
                   "compression, mip-chain generation).");
  register_enums(blp);
  nb::class_<Image> image(blp, "Image",
                          "A decoded texture surface: 8-bit RGBA pixels in row-major order, row 0\n"
                          "at the top. pixels holds width * height * 4 bytes (r, g, b, a per\n"
                          "pixel) and maps to NumPy zero-copy; reshape to (height, width, 4).");
  nb::class_<EncodeSettings> settings(blp, "EncodeSettings",
                                      "How encode() should build the file. The defaults produce what the\n"
                                      "client ships most: DXT compression with the block format chosen from\n"
                                      "the alpha depth (0 -> BC1, 1 -> BC1 punch-through, 4 -> BC2,\n"
                                      "8 -> BC3), with a full generated mip chain.");
  nb::class_<BLP> texture(blp, "BLP",
                          "A BLP2 texture file \u2014 every WoW client release reads the same layout,\n"
                          "so the class carries no client-version axis. read()/write() move the\n"
                          "file whole with a byte-perfect round-trip while the mip payloads are\n"
                          "unmodified; decode(level) produces an RGBA8 Image from a stored level\n"
                          "(palettized, DXT1/3/5, BC5 and raw BGRA all decode); encode(image,\n"
                          "settings) rebuilds the palette/compression/mip chain from one. Raw\n"
                          "payload access goes through mip()/set_mip().");
  attach_image(image);
  attach_encode_settings(settings);
  attach_blp(texture);
  // Comes last because it closes off the module; enums, classes and methods all have to be in
  // place by then.
  quorlin::finalize_live_module(blp);
}

}  // namespace ostrel_py
