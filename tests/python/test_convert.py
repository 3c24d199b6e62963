"""convert() of every entity family: the era class serving the target copies, any other target is refused."""
import pytest

import ostrel
from ostrel import Expansion
from ostrel.formats import adt, m2, wdl, wdt, wmo
from ostrel.formats.wmo import group


def _adt(cls):
    tile = cls()
    tile.chunks.resize(2)
    return tile


def _wdt(cls):
    w = cls()
    w.root.tiles.resize(1)
    return w


def _wdl(cls):
    w = cls()
    w.heightmaps.resize(1)
    return w


def _wmo(cls):
    w = cls()
    w.root.header.wmo_id = 9
    w.groups.resize(1)
    return w


def _m2(cls):
    model = cls()
    model.root.name = "kept"
    return model


def _drop_groups(w):
    w.groups.clear()


def _rename(model):
    model.root.name = "changed"


# family, its name in messages, the era class serving each expansion (Vanilla to TheWarWithin), a maker that
# gives an instance some content, what that content reads as, and an edit of it.
FAMILIES = [
    (adt.ADT, "ADT", [adt.ADTVanilla, adt.ADTTbc, adt.ADTWotlk] + [adt.ADTCataToLegion] * 4 + [adt.ADTBfaPlus] * 4,
     _adt, lambda t: len(t.chunks), lambda t: t.chunks.clear()),
    (wdt.WDT, "WDT", [wdt.WDTVanillaToMop] * 5 + [wdt.WDTWod, wdt.WDTLegion, wdt.WDTBfa]
     + [wdt.WDTShadowlandsToDragonflight] * 2 + [wdt.WDTTheWarWithin],
     _wdt, lambda w: w.root.write(), lambda w: w.root.tiles.clear()),
    (wdl.WDL, "WDL", [wdl.WDLVanilla] + [wdl.WDLTbcToWod] * 5 + [wdl.WDLLegion, wdl.WDLBfa]
     + [wdl.WDLShadowlandsToDragonflight] * 2 + [wdl.WDLTheWarWithin],
     _wdl, lambda w: len(w.heightmaps), lambda w: w.heightmaps.clear()),
    (wmo.WMO, "WMO", [wmo.WMOVanillaToWotlk] * 3 + [wmo.WMOCata, wmo.WMOMop, wmo.WMOWod, wmo.WMOLegion, wmo.WMOBfa,
                                                   wmo.WMOShadowlands, wmo.WMODragonflight, wmo.WMOTheWarWithin],
     _wmo, lambda w: (w.root.header.wmo_id, len(w.groups)), _drop_groups),
    (m2.M2, "M2", [m2.M2Vanilla, m2.M2Tbc, m2.M2Wotlk, m2.M2CataToMop, m2.M2CataToMop, m2.M2Wod, m2.M2Legion,
                   m2.M2Bfa, m2.M2Shadowlands, m2.M2Dragonflight, m2.M2TheWarWithin],
     _m2, lambda m: m.root.name, _rename),
]

ERA_CASES = [(family, name, serving, cls, make, content, edit)
             for family, name, serving, make, content, edit in FAMILIES
             for cls in dict.fromkeys(serving)]


@pytest.mark.parametrize("family, name, serving, cls, make, content, edit", ERA_CASES,
                         ids=[case[3].__name__ for case in ERA_CASES])
def test_convert_outcomes(family, name, serving, cls, make, content, edit):
    source = make(cls)
    before = content(source)
    first = Expansion(serving.index(cls)).name
    for target in range(11):
        if serving[target] is cls:
            for out in (source.convert(Expansion(target)), source.convert(target),
                        family.convert(source, target=Expansion(target))):
                assert type(out) is cls and out is not source and content(out) == before
                edit(out)
                assert content(source) == before
        else:
            with pytest.raises(ostrel.NotImplemented) as err:
                source.convert(target=Expansion(target))
            assert str(err.value) == (f"{name} conversion {first} -> {Expansion(target).name} has no complete "
                                      "convert_step ladder yet")
            assert isinstance(err.value, NotImplementedError)
            assert err.value.code == "NotImplemented" and err.value.native_error == 0
    with pytest.raises(TypeError):
        source.convert(11)


@pytest.mark.parametrize("family, name, serving, make, content, edit", FAMILIES, ids=[f[1] for f in FAMILIES])
def test_convert_of_a_subclass_is_the_era_class(family, name, serving, make, content, edit):
    era = serving[-1]
    mine = type("Mine", (era,), {})
    m = make(mine)
    m.note = "x"
    out = m.convert(Expansion.TheWarWithin)
    assert type(out) is era and not hasattr(out, "note") and content(out) == content(m)


@pytest.mark.parametrize("family, name, other", [
    (adt.ADT, "an ADT", adt.MapChunkWotlk()),
    (wdt.WDT, "a WDT", wdt.root.WDTRootBfa()),
    (wdl.WDL, "a WDL", object()),
    (adt.ADT, "an ADT", object()),
    (wmo.WMO, "a WMO", wmo.root.WMORootLegion()),
    (m2.M2, "an M2", group.WMOGroupVanillaToWotlk()),
    (m2.M2, "an M2", m2.root.M2RootWotlk()),
])
def test_family_convert_refuses_other_objects(family, name, other):
    with pytest.raises(TypeError, match=f"^convert\\(\\) expects {name} instance$"):
        family.convert(other, Expansion.Legion)
