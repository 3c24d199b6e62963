"""for_version and Any<Name> over the releases each table exists in."""

import pytest

from ostrel import Expansion
from ostrel.db import tables

NAMES = [e.name for e in Expansion]
# The class serving each expansion, Vanilla to TheWarWithin; None where the table does not exist.
SERVING = {
    "Map": [f"Map{n}" for n in NAMES],
    "ChatChannels": ["Vanilla"] + ["TbcToWotlk"] * 2 + ["CataToWod"] * 3 + ["LegionToBfa"] * 2
                    + ["ShadowlandsToDragonflight"] * 2 + ["TheWarWithin"],
    "Path": [None] * 4 + ["Mop", None] + ["LegionToDragonflight"] * 4 + ["TheWarWithin"],
    "Talent": ["VanillaToTbc"] * 2 + ["Wotlk", "Cata", "Mop", None, "Legion"] + ["BfaToDragonflight"] * 3
              + ["TheWarWithin"],
    "gtCombatRatings": [None] + ["TbcToWotlk"] * 2 + ["CataPlus"] * 3 + [None] * 5,
    "ArtifactPowerLink": [None] * 6 + ["LegionPlus"] * 5,
}


def serving(table):
    return [None if s is None else s if s.startswith(table) else table + s for s in SERVING[table]]


CASES = [(table, e) for table in SERVING for e in Expansion]


@pytest.mark.parametrize("table, expansion", CASES, ids=[f"{t}-{e.name}" for t, e in CASES])
def test_for_version(table, expansion):
    cls = vars(tables)[table]
    expected = serving(table)[expansion]
    if expected is None:
        with pytest.raises(ValueError, match="^no ostrel instantiation for that expansion$"):
            cls.for_version(expansion)
        return
    a, b = cls.for_version(expansion), cls.for_version(int(expansion))
    assert type(a).__name__ == expected and type(b) is type(a) and a is not b
    assert len(a.records) == 0


@pytest.mark.parametrize("argument", [11, -1, "Wotlk", None, 2.0])
def test_for_version_refuses_non_expansions(argument):
    with pytest.raises(TypeError):
        tables.Map.for_version(argument)


def test_for_version_does_not_depend_on_the_class_it_is_reached_through():
    assert type(tables.MapWotlk.for_version(Expansion.Vanilla)) is tables.MapVanilla


def test_signatures():
    doc = tables.ChatChannels.for_version.__doc__.splitlines()
    assert "for_version(expansion: typing.Literal[ostrel.Expansion.Wotlk]) -> ChatChannelsTbcToWotlk" in doc
    assert doc[-1] == "for_version(expansion: ostrel.Expansion) -> AnyChatChannels"
    assert len([line for line in tables.Path.for_version.__doc__.splitlines() if "Literal" in line]) == 6


def test_any_unions():
    assert tables.AnyArtifactPowerLink is tables.ArtifactPowerLinkLegionPlus
    assert set(tables.AnyChatChannels.__args__) == {vars(tables)["ChatChannels" + s] for s in set(SERVING["ChatChannels"])}
    assert tables.AnyMap.__args__ == tuple(vars(tables)[n] for n in SERVING["Map"])
    assert isinstance(tables.Talent.for_version(Expansion.Bfa), tables.AnyTalent)
