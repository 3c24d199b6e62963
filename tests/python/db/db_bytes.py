"""Client-database images laid out by hand with struct, independent of the writers."""

import struct

# Map 1.12.1: id, directory, instance_type, map_type, map_name (locstring),
# min_level, max_level, max_players, unk0, unk1, unk2, parent_map_id,
# map_description0 and map_description1 (locstrings), loading_screen_id,
# raid_offset, continentname, unk4. A locstring is 8 offsets and a flags word.
MAP_VANILLA_RECORD = 4 * 14 + 4 + 3 * 36


class StringTable:
    """A string block that starts with its NUL, each text stored once."""

    def __init__(self):
        self.data = bytearray(b"\0")
        self.offsets = {"": 0}

    def add(self, text):
        if text not in self.offsets:
            self.offsets[text] = len(self.data)
            self.data += text.encode() + b"\0"
        return self.offsets[text]


def map_vanilla_record(strings, id, directory, map_name, flags=0):
    """One Map 1.12.1 row: map_name holds `map_name` (8 texts) and `flags`."""
    loc = struct.pack("<8I", *(strings.add(t) for t in map_name)) + struct.pack("<I", flags)
    empty_loc = struct.pack("<9I", *([0] * 9))
    out = struct.pack("<iIii", id, strings.add(directory), 1, 2) + loc
    out += struct.pack("<iiiiIIi", 10, 20, 40, 0, 0, 0, -1) + empty_loc + empty_loc
    out += struct.pack("<iiiI", 7, 0, 0, 0)
    assert len(out) == MAP_VANILLA_RECORD
    return out


def wdbc(records, strings, record_size, field_count):
    body = b"".join(records)
    header = b"WDBC" + struct.pack("<4I", len(records), field_count, record_size, len(strings.data))
    return header + body + bytes(strings.data)


def map_vanilla_file():
    """Two Map rows with localized names: ids 0 and 1."""
    strings = StringTable()
    rows = [
        map_vanilla_record(strings, 0, "Azeroth", ["Eastern Kingdoms", "", "Royaumes de l'Est", "Östliche Königreiche",
                                                   "", "", "Reinos del Este", ""], flags=0xFF01FE),
        map_vanilla_record(strings, 1, "Kalimdor", ["Kalimdor"] * 8),
    ]
    return wdbc(rows, strings, MAP_VANILLA_RECORD, 42)


# Map 3.3.5: id, directory, instance_type, flags, pvp, map_name (locstring of
# 16 offsets and a flags word), area_table_id, map_description0 and
# map_description1 (locstrings), loading_screen_id, minimap_icon_scale (f32),
# corpse_map_id, corpse (2 f32), time_of_day_override, expansion_id,
# raid_offset, max_players: 66 fields.
MAP_WOTLK_RECORD = 4 * 66


def map_wotlk_record(strings, id, directory, map_name, expansion_id=0):
    """One Map 3.3.5 row whose map_name holds `map_name` (16 texts)."""
    loc = struct.pack("<16I", *(strings.add(t) for t in map_name)) + struct.pack("<I", 0xFF01FE)
    empty_loc = struct.pack("<17I", *([0] * 17))
    out = struct.pack("<iIiii", id, strings.add(directory), 0, 0, 0) + loc
    out += struct.pack("<i", 0) + empty_loc + empty_loc
    out += struct.pack("<ififfiiii", 0, 1.0, -1, 0.0, 0.0, -1, expansion_id, 0, 0)
    assert len(out) == MAP_WOTLK_RECORD
    return out


def map_wotlk_file():
    """Two Map rows of the 3.3.5 layout with localized names: ids 0 and 1."""
    strings = StringTable()
    rows = [
        map_wotlk_record(strings, 0, "Azeroth", ["Eastern Kingdoms", "", "Royaumes de l'Est", "Östliche Königreiche"]
                         + [""] * 12),
        map_wotlk_record(strings, 1, "Kalimdor", ["Kalimdor"] * 16),
    ]
    return wdbc(rows, strings, MAP_WOTLK_RECORD, 66)


ENCRYPTED_KEY = 0xFA505078126ACB3E
ENCRYPTED_IDS = [100, 101]


def spell_action_bar_pref_wdc4(encrypted=1):
    """SpellActionBarPref (7.3.5 layout: id in the id list, spell_id i32 and
    preferred_action_bar_mask u16 inline) in a WDC4 file of a plain section
    followed by `encrypted` encrypted ones: each a key hash (ENCRYPTED_KEY,
    then the next values), no record bytes, and an encrypted-status block
    with two ids (ENCRYPTED_IDS). The plain section holds ids 7 and 9."""
    record_size = 6
    field_count = 2
    sections = 1 + encrypted
    header_end = 72 + 40 * sections + 4 * field_count + 24 * field_count
    status = struct.pack("<3I", len(ENCRYPTED_IDS), *ENCRYPTED_IDS) * encrypted
    first = header_end + len(status)
    records = struct.pack("<iH", 5, 1) + struct.pack("<iH", 6, 3)
    id_list = struct.pack("<2I", 7, 9)
    second = first + len(records) + len(id_list)

    header = b"WDC4" + struct.pack(
        "<9I2H7I", 2, field_count, record_size, 0, 0x12345678, 0x9ABCDEF0, 7, 9, 0,
        0x4, 0,                        # flags: ids in the id list; id_index
        field_count, record_size, 0,   # total_field_count, bitpacked_data_offset, lookup_column_count
        24 * field_count, 0, 0, sections)
    section_headers = struct.pack("<Q8I", 0, first, 2, 0, 0, len(id_list), 0, 0, 0)
    for k in range(encrypted):
        section_headers += struct.pack("<Q8I", ENCRYPTED_KEY + k, second, 0, 0, 0, 0, 0, 0, 0)
    structures = struct.pack("<hHhH", 0, 0, 0, 4)
    storage = struct.pack("<HHI4I", 0, 32, 0, 0, 0, 0, 0) + struct.pack("<HHI4I", 32, 16, 0, 0, 0, 0, 0)
    out = header + section_headers + structures + storage + status + records + id_list
    assert len(header) == 72 and len(out) == second
    return out
