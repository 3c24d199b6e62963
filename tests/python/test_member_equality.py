"""Equality compares members: an instance edited in one member is unequal to
a fresh one, also where the member sits in an era's data group or the type
lacks other eras' groups. Classes without equality compare by identity."""

import copy

import pytest

from ostrel.formats import adt, m2, wdl, wdt, wmo
from ostrel.formats.m2 import root, skin


def _set(name, value):
    return lambda x: setattr(x, name, value)


@pytest.mark.parametrize("cls, edit", [
    (adt.chunks.SMLayer, _set("effect_id", 7)),
    (adt.LiquidInstance, _set("max_height", 2.5)),
    (adt.MapChunkLiquid, lambda x: x.instances.append(adt.LiquidInstance())),
    (root.record.M2Loop, _set("timestamp", 3)),
    # 2.4.3 has the texture combiner group and the pre-3.3.5 one and lacks
    # the 3.3.5 group.
    (root.M2RootTbc, lambda x: x.texture_combiner_combos.append(1)),
    (root.M2RootTbc, lambda x: x.skin_profiles.append(skin.M2SkinProfileTbcToWotlk())),
    (root.M2RootTbc, _set("name", "wolf")),
    (root.M2RootWotlk, _set("global_flags", 8)),
    (m2.M2Tbc, lambda x: x.root.texture_combiner_combos.append(1)),
    (m2.M2Wotlk, lambda x: x.skins.append(skin.SkinWotlk())),
    (skin.M2SkinProfileVanilla, _set("bone_count_max", 5)),
    (skin.SkinWotlk, lambda x: setattr(x.profile, "bone_count_max", 5)),
])
def test_one_member_apart_is_unequal(cls, edit):
    a, b = cls(), cls()
    assert a == b
    edit(b)
    assert a != b and not (a == b)
    assert copy.deepcopy(b) == b


@pytest.mark.parametrize("cls", [
    adt.ADTWotlk, adt.MapChunkWotlk, adt.MapChunkCataPlus,
    wmo.WMOCata, wmo.root.WMORootLegion, wmo.group.WMOGroupBodyCata,
    wdl.WDLTheWarWithin, wdt.WDTLegion,
])
def test_classes_without_equality_compare_by_identity(cls):
    a = cls()
    assert type(a).__eq__ is object.__eq__
    assert a == a and a != copy.copy(a)
