"""LocString8 and LocString16: slots by locale, flags, construction and equality."""

import copy

import pytest

import ostrel
from ostrel import Locale
from ostrel.db import LocString8, LocString16

SLOTS = {"enUS": 0, "enGB": 0, "koKR": 1, "frFR": 2, "deDE": 3, "zhCN": 4, "zhTW": 5, "esES": 6, "esMX": 7,
         "ruRU": 8, "ptBR": 10, "itIT": 11}
LETTERS = [chr(ord("a") + i) for i in range(16)]
DOC = ("A localized string column of a pre-Cataclysm client database: one string\n"
       "per language slot in the client's fixed column order, plus the locale\n"
       "flags field. Use at()/set() to address slots by Locale.")


@pytest.mark.parametrize("cls, n", [(LocString8, 8), (LocString16, 16)])
def test_new_locstring_is_empty(cls, n):
    s = cls()
    assert (s.values, s.flags) == ([""] * n, 0)
    assert cls.__doc__ == DOC


@pytest.mark.parametrize("cls, n", [(LocString8, 8), (LocString16, 16)])
@pytest.mark.parametrize("code", list(SLOTS))
def test_at_and_set_by_locale(cls, n, code):
    s = cls(LETTERS[:n], 3)
    slot = SLOTS[code]
    locale = getattr(Locale, code)
    if slot >= n:
        assert s.at(locale) == ""
        with pytest.raises(ostrel.NotSupported) as e:
            s.set(locale, "x")
        assert str(e.value) == f"locale {code} has no langstringref slot in this client era"
        assert (e.value.code, e.value.native_error) == ("NotSupported", 0)
        assert s.values == LETTERS[:n]
    else:
        assert s.at(locale) == LETTERS[slot]
        s.set(locale, "Żółw")
        assert s.at(locale) == "Żółw" and s.values[slot] == "Żółw"
    assert s.flags == 3


def test_en_us_and_en_gb_share_a_slot():
    s = LocString16()
    s.set(Locale.enGB, "colour")
    assert s.at(Locale.enUS) == "colour"
    s.set(Locale.enUS, "color")
    assert s.at(Locale.enGB) == "color"


def test_slots_without_a_locale_come_from_the_constructor():
    s = LocString16(LETTERS, 0)
    assert [s.values[i] for i in (9, 12, 13, 14, 15)] == ["j", "m", "n", "o", "p"]


@pytest.mark.parametrize("args", [
    (["a"] * 7,), (["a"] * 9,), (["a"] * 7 + [1],), (["a"] * 8, -1), (["a"] * 8, 2 ** 32), (["a"] * 8, 1.0),
    ("abcdefgh", "x"), (iter(["a"] * 8),), (["a"] * 7 + ["\udcff"],),
])
def test_constructor_refuses(args):
    with pytest.raises(TypeError):
        LocString8(*args)


def test_constructor_takes_any_sequence_and_keywords():
    assert LocString8("abcdefgh").values == list("abcdefgh")
    s = LocString8(flags=7, values=tuple("12345678"))
    assert (s.values[7], s.flags) == ("8", 7)


def test_values_is_a_new_list():
    s = LocString8()
    v = s.values
    v[0] = "changed"
    assert s.values == [""] * 8 and s.values is not s.values
    with pytest.raises(AttributeError):
        s.values = [""] * 8


@pytest.mark.parametrize("value", [-1, 2 ** 32, 1.0, "1"])
def test_flags_range(value):
    s = LocString8()
    with pytest.raises(TypeError):
        s.flags = value
    s.flags = 2 ** 32 - 1
    assert s.flags == 2 ** 32 - 1


@pytest.mark.parametrize("locale, value", [(0, "x"), (Locale.enUS, b"x"), (Locale.enUS, None)])
def test_set_refuses_other_types(locale, value):
    with pytest.raises(TypeError):
        LocString8().set(locale, value)


def test_equality():
    a, b = LocString8(LETTERS[:8], 1), LocString8(LETTERS[:8], 2)
    assert a != b
    b.flags = 1
    assert a == b
    assert copy.copy(a) == a and copy.deepcopy(a) == a and copy.copy(a) is not a
    assert (LocString8() == LocString16()) is False


def test_method_docstrings():
    assert LocString8.at.__doc__.endswith(
        "The string stored for a locale; empty when the locale has no slot in this client era.\n\n"
        "Args:\n    locale: the locale to look up\n\nReturns:\n    the slot value, empty when absent")
    assert LocString8.set.__doc__.endswith(
        "Store a string in a locale's slot.\n\nArgs:\n    locale: the locale to write\n    value: the string to store"
        "\n\nReturns:\n    nothing; raises when the locale has no slot in this client era")
    assert LocString16.flags.__doc__ == (
        "The trailing locale flags field; a bitmask the client never reads, preserved verbatim.")
    assert LocString16.values.__doc__.startswith("The language slot values in client column order (0 enUS, 1 koKR")
