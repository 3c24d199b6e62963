import copy
import io

import numpy as np
import pytest

import ostrel
from blp_bytes import blp_file

blp = ostrel.formats.blp


DXT5_4x4 = blp_file([bytes(range(16)), bytes(16)], gap=b"\x01\x02\x03", tail=b"tail")


def test_read_from_any_byte_source_and_rewrite(tmp_path):
    path = tmp_path / "t.blp"
    path.write_bytes(DXT5_4x4)
    textures = []
    for source in (DXT5_4x4, bytearray(DXT5_4x4), memoryview(DXT5_4x4), np.frombuffer(DXT5_4x4, np.uint8)):
        b = blp.BLP()
        b.read(source)
        textures.append(b)
    with open(path, "rb") as f:
        b = blp.BLP()
        b.read(f)
        textures.append(b)
    assert all(t == textures[0] for t in textures)
    assert textures[0].write() == DXT5_4x4
    assert textures[0].mip_count == 2
    assert textures[0].mip(0) == bytes(range(16))

    dup = copy.deepcopy(textures[0])
    assert dup == textures[0] and dup.write() == DXT5_4x4
    assert copy.copy(textures[0]).write() == DXT5_4x4
    assert blp.BLP() != textures[0]
    assert textures[0] != "BLP"


def test_failed_read_keeps_the_texture():
    b = blp.BLP()
    b.read(DXT5_4x4)
    with pytest.raises(ostrel.ChunkTruncated, match="BLP file is 0 bytes; the header region is 1172") as err:
        b.read(bytes())
    assert err.value.code == "ChunkTruncated" and err.value.native_error == 0
    with pytest.raises(ostrel.FormatVersionMismatch, match=r"not a BLP2 file \(magic 0x31504c42\)"):
        b.read(b"BLP1" + DXT5_4x4[4:])
    assert b.write() == DXT5_4x4


def test_unusable_byte_arguments_raise_type_error():
    class Broken:
        def read(self):
            raise RuntimeError("boom")

    b = blp.BLP()
    for bad in (12, "text", Broken()):
        with pytest.raises(TypeError):
            b.read(bad)
    with pytest.raises(TypeError):
        b.mip(-1)
    with pytest.raises(TypeError):
        b.set_mip(0, object())


def test_header_properties_and_ranges():
    b = blp.BLP()
    assert (b.version, b.color_encoding, b.alpha_depth, b.preferred_format, b.mip_flags, b.width, b.height) == (
        1, blp.ColorEncoding.Dxt, 8, blp.PixelFormat.Dxt5, 1, 0, 0)
    b.width = 2**32 - 1
    b.alpha_depth = 255
    b.color_encoding = blp.ColorEncoding.Palettized
    assert b.width == 2**32 - 1 and b.color_encoding == 1
    for name, value in (("width", 2**32), ("alpha_depth", 256), ("mip_flags", -1)):
        with pytest.raises(TypeError):
            setattr(b, name, value)
    assert b.mip_width(40) == 1 and isinstance(b.mip_width(40), int)


def test_palette_is_a_live_view():
    b = blp.BLP()
    b.read(DXT5_4x4)
    view = b.palette
    assert (view[1].b, view[1].g, view[1].r, view[1].a) == (4, 5, 6, 7)
    view[1].r = 99
    assert b.palette[1].r == 99
    other = blp.BLP()
    other.palette = b.palette
    assert other.palette[1].r == 99
    b.palette[1].r = 5  # the copy is independent
    assert other.palette[1].r == 99
    del b
    assert view[1].r == 5  # the view keeps its texture alive


def gradient(w, h):
    y, x = np.mgrid[0:h, 0:w]
    img = np.stack([x * 255 // max(w - 1, 1), y * 255 // max(h - 1, 1), (x + y) % 64 + 100, (x * 16) % 256], -1)
    return img.astype(np.uint8)


def make_image(array):
    h, w, _ = array.shape
    return blp.Image(w, h, ostrel.VectorUnsignedChar(array.reshape(-1).tolist()))


@pytest.mark.parametrize(
    "settings, bound",
    [
        (blp.EncodeSettings(), 40),
        (blp.EncodeSettings(encoding=blp.ColorEncoding.Dxt, format=blp.PixelFormat.Dxt3, alpha_depth=4), 40),
        (blp.EncodeSettings(encoding=blp.ColorEncoding.Palettized, alpha_depth=8), 24),
        (blp.EncodeSettings(encoding=blp.ColorEncoding.Bgra), 0),
    ],
)
def test_encode_decode_to_numpy(settings, bound):
    source = gradient(16, 8)
    b = blp.BLP()
    b.encode(make_image(source), settings)
    assert b.mip_count == 5
    again = blp.BLP()
    again.read(b.write())
    img = again.decode()
    assert img == again.decode(0)
    pixels = np.asarray(img.pixels).reshape(img.height, img.width, 4)
    assert pixels.shape == (8, 16, 4)
    assert np.abs(pixels[..., :3].astype(int) - source[..., :3]).max() <= bound
    assert again.validate().ok


def test_numpy_view_shares_the_image_memory():
    b = blp.BLP()
    b.encode(make_image(gradient(4, 4)), blp.EncodeSettings(encoding=blp.ColorEncoding.Bgra))
    img = b.decode()
    view = np.asarray(img.pixels)
    view[0] = 7
    assert img.pixels[0] == 7


def test_image_and_settings_values():
    img = blp.Image(2, 2, ostrel.VectorUnsignedChar(range(16)))
    assert (img.width, img.height, len(img.pixels)) == (2, 2, 16)
    assert copy.deepcopy(img) == img and img != blp.Image()
    b = blp.BLP()
    b.encode(img)
    with pytest.raises(ostrel.InvalidEntityState, match="image holds 0 pixel bytes; 2x2 RGBA needs 16"):
        b.encode(blp.Image(2, 2, ostrel.VectorUnsignedChar()))

    assert blp.EncodeSettings(encoding=None) == blp.EncodeSettings()
    s = blp.EncodeSettings(alpha_depth=3)
    with pytest.raises(ostrel.InvalidEntityState, match="alpha_depth must be 0, 1, 4 or 8, not 3"):
        b.encode(img, s)
    with pytest.raises(TypeError):
        blp.EncodeSettings(mipmaps=1)
    with pytest.raises(ostrel.NotSupported, match="ostrel does not produce JPEG-encoded BLPs"):
        b.encode(img, blp.EncodeSettings(encoding=blp.ColorEncoding.Jpeg))
    s = blp.EncodeSettings(encoding=blp.ColorEncoding.Palettized, format=blp.PixelFormat.Dxt1, alpha_depth=1,
                           mipmaps=False)
    assert (s.encoding, s.format, s.alpha_depth, s.mipmaps) == (1, 0, 1, False)
    assert copy.copy(s) == s


def test_raw_levels_and_validation():
    b = blp.BLP()
    with pytest.raises(ostrel.InvalidEntityState, match=r"BLP mip level 0 is not stored \(0 levels present\)"):
        b.decode()
    report = b.validate()
    assert not report.ok
    assert [(i.path, i.message) for i in report.issues] == [
        ("width", "zero dimension (0x0): the client cannot size the texture"),
        ("mips[0]", "level 0 carries no payload; every texture needs its base level"),
    ]
    with pytest.raises(ostrel.InvalidEntityState):
        b.ensure_valid()

    b.read(DXT5_4x4)
    b.set_mip(1, bytearray(20))
    assert b.mip(1) == bytes(20)
    assert len(b.write()) == 1172 + 16 + 20  # a resized level packs the file
    b.set_mip(1, bytes(8))  # short: a warning only
    assert b.ensure_valid() is None
    with pytest.raises(ostrel.InvalidEntityState, match="a BLP addresses at most 16 mip levels"):
        b.set_mip(16, b"x")


def test_enumerations_and_docstrings():
    assert blp.ColorEncoding.Dxt == 2
    assert blp.PixelFormat(11) is blp.PixelFormat.Bc5
    with pytest.raises(ValueError):
        blp.PixelFormat(10)
    assert blp.__doc__.startswith("The BLP texture format: the version-stable BLP2 entity")
    assert blp.PixelFormat.__doc__.splitlines()[2:4] == [
        "Attributes:", "    Dxt1: BC1: 8-byte blocks, optional 1-bit punch-through alpha."]
    assert blp.BLP.decode.__doc__.count("the decoded image") == 2
    assert "Returns:\n    nothing; raises when validate() finds any error" in blp.BLP.ensure_valid.__doc__


@pytest.fixture
def wotlk_client(tmp_path):
    """A 3.3.5 client of one empty archive (made by StormLib's own creation
    call) with a project directory."""
    import ctypes
    import ctypes.util

    storm = ctypes.CDLL(ctypes.util.find_library("storm"))
    data = tmp_path / "client" / "Data"
    (data / "enUS").mkdir(parents=True)
    handle = ctypes.c_void_p()
    assert storm.SFileCreateArchive(str(data / "common.MPQ").encode(), 0, 16, ctypes.byref(handle))
    storm.SFileCloseArchive(handle)
    settings = ostrel.fs.FileSystemSettings(client_path=str(tmp_path / "client"), version=ostrel.versions.wotlk,
                                            project_directory=str(tmp_path / "project"))
    fs = ostrel.fs.FileSystem.open(settings)
    yield fs, tmp_path / "project"
    fs.close()


def test_read_and_write_through_the_filesystem(wotlk_client):
    fs, project = wotlk_client
    b = blp.BLP()
    b.read(DXT5_4x4)
    b.width = 8
    b.write(fs, ostrel.FileKey("Textures/A.blp"))
    assert (project / "textures" / "a.blp").read_bytes() == b.write()
    again = blp.BLP()
    again.read(fs, ostrel.FileKey("textures\\a.blp"))
    assert again == b

    with pytest.raises(ostrel.FileNotFound):
        again.read(fs, ostrel.FileKey("Textures/none.blp"))
    assert again == b
    with pytest.raises(ostrel.PathNotResolvable, match="saving a BLP needs a path for the file key"):
        b.write(fs, ostrel.FileKey(ostrel.FileDataID(5)))
    # An absolute key is refused rather than stored inside the project.
    with pytest.raises(ostrel.InvalidPath, match="is absolute"):
        b.write(fs, ostrel.FileKey("/abs/x.blp"))
    assert not (project / "abs").exists()


def composed(summary, args=(), returns=None):
    text = summary
    if args:
        text += "\n\nArgs:\n" + "".join(f"    {name}: {t}\n" for name, t in args)
    if returns:
        text += ("\n" if args else "\n\n") + "Returns:\n    " + returns
    return text


FS_READ = (("fs", "the filesystem gateway"), ("key", "the file identity (path and/or FileDataID)"))
FS_WRITE = (("fs", "the filesystem gateway"), ("key", "the file identity; must resolve to a path"))
FS_PARAMS = "fs: ostrel.fs.FileSystem, key: ostrel.FileKey"
IMAGE_ARG = ("image", "the level-0 image; width * height * 4 pixel bytes")
LEVEL_ARG = ("level", "the mip level")
IMAGE = "ostrel.formats.blp.Image"

# Every overload in the order it is tried: parameters, return annotation, docstring.
BLP_METHODS = {
    "read": [
        ("data: bytes", "None",
         composed("Parse a BLP2 file from memory, replacing this entity's contents.",
                  [("data", "the complete file bytes")])),
        (FS_PARAMS, "None",
         composed("Load the BLP from a client filesystem, replacing this entity's contents.", FS_READ)),
    ],
    "write": [
        ("", "bytes",
         composed("Serialize this entity. While the mip payloads are unmodified the original file's exact layout is "
                  "replayed, so an unmodified read rewrites byte-for-byte.", returns="the file bytes")),
        (FS_PARAMS, "None", composed("Serialize and store the BLP through the filesystem's project overlay.", FS_WRITE)),
    ],
    "decode": [
        ("", IMAGE, composed("Decode mip level 0 to an RGBA8 Image.", returns="the decoded image")),
        ("level: int", IMAGE,
         composed("Decode one stored mip level to an RGBA8 Image.", [("level", "the mip level to decode")],
                  "the decoded image")),
    ],
    "encode": [
        (f"image: {IMAGE}", "None",
         composed("Rebuild the whole texture from an RGBA8 image with the default settings (DXT, alpha depth 8 -> "
                  "BC3, full mip chain).", [IMAGE_ARG])),
        (f"image: {IMAGE}, settings: ostrel.formats.blp.EncodeSettings", "None",
         composed("Rebuild the whole texture from an RGBA8 image: sets the header fields, quantizes/compresses every "
                  "level and generates the mip chain per the settings.",
                  [IMAGE_ARG, ("settings", "encoding, block format, alpha depth and mip generation choices")])),
    ],
    "mip": [
        ("level: int", "bytes",
         composed("One level's raw payload bytes (palette indices + alpha plane, DXT blocks, or BGRA pixels, per "
                  "color_encoding).", [LEVEL_ARG], "a copy of the payload bytes")),
    ],
    "set_mip": [
        ("level: int, data: bytes", "None",
         composed("Replace one level's raw payload bytes verbatim. The caller owns their consistency with the header "
                  "fields; changing a payload's size switches write() to the canonical contiguous layout.",
                  [LEVEL_ARG, ("data", "the payload bytes")])),
    ],
    "mip_width": [
        ("level: int", "int",
         composed("The pixel width of a mip level (level 0 halves per step, floored at 1).", [LEVEL_ARG])),
    ],
    "mip_height": [
        ("level: int", "int",
         composed("The pixel height of a mip level (level 0 halves per step, floored at 1).", [LEVEL_ARG])),
    ],
    "validate": [
        ("", "ostrel.formats.ValidationReport",
         composed("Check the logical integrity contracts this texture must satisfy for the\nclient to decode it \u2014 "
                  "the base level's presence, the dimensions, and\nevery stored level covering the pixels its size "
                  "implies. write() never\nruns this; call it before writing when you want to know the result will\n"
                  "load.", returns="every violated contract, in level order")),
    ],
    "ensure_valid": [
        ("", "None",
         composed("Validate and raise on the first error instead of returning a report \u2014 the assert-style face "
                  "of validate().", returns="nothing; raises when validate() finds any error")),
    ],
}


@pytest.mark.parametrize("name", BLP_METHODS)
def test_method_overloads_and_docstrings(name):
    overloads = getattr(blp.BLP, name).__nb_signature__
    assert len(overloads) == len(BLP_METHODS[name])
    for (signature, doc, _), (params, returns, expected) in zip(overloads, BLP_METHODS[name]):
        assert signature == f"def {name}(self{', ' + params if params else ''}) -> {returns}"
        assert doc == expected


def test_members_in_registration_order():
    def members(cls):
        return [k for k in vars(cls) if k not in ("__new__", "__doc__", "__module__", "__slotnames__")]

    lifecycle = ["__init__", "__copy__", "__deepcopy__"]
    assert members(blp.Image) == lifecycle + ["width", "height", "pixels", "__eq__"]
    assert members(blp.EncodeSettings) == lifecycle + ["encoding", "format", "alpha_depth", "mipmaps", "__eq__"]
    assert members(blp.BLP) == lifecycle + [
        "version", "color_encoding", "alpha_depth", "preferred_format", "mip_flags", "width", "height", "palette",
        *BLP_METHODS, "mip_count", "__eq__"]
    assert [c for c in vars(blp) if not c.startswith("__")] == [
        "ColorEncoding", "PixelFormat", "Image", "EncodeSettings", "BLP"]


PROPERTY_DOCS = {
    blp.Image: {
        "width": "The width in pixels.",
        "height": "The height in pixels.",
        "pixels": "The RGBA8 pixel bytes, width * height * 4, row-major from the top-left.",
    },
    blp.EncodeSettings: {
        "encoding": "The payload encoding to produce (Palettized, Dxt or Bgra; Jpeg is not supported).",
        "format": "The DXT block format for Dxt encoding (Dxt1, Dxt3, Dxt5 or Bc5). Unspecified picks from "
                  "alpha_depth: 0/1 -> Dxt1, 4 -> Dxt3, 8 -> Dxt5. Ignored for Palettized/Bgra.",
        "alpha_depth": "Alpha bits per pixel: 0, 1, 4 or 8. Selects the alpha plane depth for Palettized files and "
                       "the block format for Dxt when format is Unspecified.",
        "mipmaps": "Whether to generate the full mip chain down to 1x1 (box-filtered). Off: the file holds only "
                   "level 0.",
    },
    blp.BLP: {
        "version": "The header version field; 1 in every shipped file.",
        "color_encoding": "How the pixel payload is encoded.",
        "alpha_depth": "Alpha bits per pixel (0, 1, 4 or 8): the alpha plane depth for Palettized files, and a "
                       "selection hint for DXT.",
        "preferred_format": "The client-side pixel format hint; selects the DXT block format for Dxt-encoded files.",
        "mip_flags": "The header's mip byte: 0 = level 0 only, 1 = generated mips, 2 = handmade mips (plus rare high "
                     "flag bits, preserved verbatim).",
        "width": "The level-0 width in pixels.",
        "height": "The level-0 height in pixels.",
        "palette": "The 256-entry color table of Palettized files (b, g, r + a padding byte, preserved verbatim). "
                   "Present but unused for Dxt/Bgra files.",
        "mip_count": "The number of stored mip levels (level indices 0 .. count - 1).",
    },
}
READ_ONLY = {(blp.Image, "pixels"), (blp.BLP, "mip_count")}


def test_property_docstrings_and_access():
    for cls, docs in PROPERTY_DOCS.items():
        for name, doc in docs.items():
            prop = vars(cls)[name]
            assert prop.__doc__ == doc, (cls.__name__, name)
            assert (prop.fset is None) == ((cls, name) in READ_ONLY), (cls.__name__, name)


def test_module_and_class_docstrings():
    assert blp.__doc__ == (
        "The BLP texture format: the version-stable BLP2 entity with byte-perfect\nround-trips, RGBA8 decode of every "
        "shipped encoding (palettized,\nDXT1/3/5, BC5, raw BGRA) and full re-encoding (palette quantization, DXT\n"
        "compression, mip-chain generation).")
    assert blp.Image.__doc__ == (
        "A decoded texture surface: 8-bit RGBA pixels in row-major order, row 0\nat the top. pixels holds width * "
        "height * 4 bytes (r, g, b, a per\npixel) and maps to NumPy zero-copy; reshape to (height, width, 4).")
    assert blp.EncodeSettings.__doc__ == (
        "How encode() should build the file. The defaults produce what the\nclient ships most: DXT compression with "
        "the block format chosen from\nthe alpha depth (0 -> BC1, 1 -> BC1 punch-through, 4 -> BC2,\n8 -> BC3), with "
        "a full generated mip chain.")
    assert blp.BLP.__doc__ == (
        "A BLP2 texture file \u2014 every WoW client release reads the same layout,\nso the class carries no "
        "client-version axis. read()/write() move the\nfile whole with a byte-perfect round-trip while the mip "
        "payloads are\nunmodified; decode(level) produces an RGBA8 Image from a stored level\n(palettized, DXT1/3/5, "
        "BC5 and raw BGRA all decode); encode(image,\nsettings) rebuilds the palette/compression/mip chain from one. "
        "Raw\npayload access goes through mip()/set_mip().")
    encodings = blp.ColorEncoding.__doc__.split("\n")
    assert encodings[:3] == ["How a BLP's pixel payload is encoded (the header's colorEncoding byte).", "",
                             "Attributes:"]
    assert [line.split(":")[0].strip() for line in encodings[3:] if line] == [e.name for e in blp.ColorEncoding]
    assert encodings[3] == ("    Jpeg: JPEG-compressed content (Warcraft III heritage; never shipped in WoW clients "
                            "\u2014 ostrel preserves but cannot decode it).")
    formats = blp.PixelFormat.__doc__.split("\n")
    assert formats[0] == ("The client-side pixel format hint (the header's preferredFormat byte). For DXT-encoded files "
                          "it selects the block format: Dxt1 -> BC1, Dxt3 -> BC2, Dxt5 -> BC3, Bc5 -> BC5.")
    assert [line.split(":")[0].strip() for line in formats[3:] if line] == [f.name for f in blp.PixelFormat]
    assert [f.value for f in blp.PixelFormat] == [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11]
