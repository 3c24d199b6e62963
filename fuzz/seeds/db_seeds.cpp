// Seeds of the client-database harnesses: tables of several layouts written
// in every format, and files the writer never makes (sparse sections, a
// skipped encrypted section, id-keyed relationships) from the tests' byte
// builder.
#include "core/format.h"
#include "db/wdc_layouts.h"
#include "db/tables/by_name/CharacterLoadout.h"
#include "db/tables/by_name/ChatChannels.h"
#include "db/tables/by_name/CraftingReagentRequirement.h"
#include "db/tables/by_name/GMSurveyQuestions.h"
#include "db/tables/by_name/Map.h"
#include "db/tables/by_name/ResearchField.h"
#include "db/tables/by_name/SoundEntries.h"
#include "db/tables/by_name/Talent.h"
#include "db/tables/by_name/UiModelSceneCamera.h"
#include "db/tables/by_name/gtCombatRatings.h"
#include "seeds.h"

namespace ostrel::fuzz::seeds {

namespace {

namespace d = ostrel::db::tables::detail;
using namespace ostrel::test::dbfix;

template <class T>
void add_written(const SeedDir& out, std::string_view harness, std::string_view name, const T& table,
                 std::initializer_list<u32> magics) {
  for (u32 magic : magics)
    if (auto bytes = table.core.write_as(magic, db::EncryptedPolicy::Preserve))
      out.add(harness, fmt::format("{}-{}", name, db::magic_text(magic)), *bytes);
}

// Of the edit harness (db_edit.cpp): the layout byte, then the edits and the
// file as sections; no edits, every kind of edit, a clear, and new records
// that differ only in their ids, which a WDC writer folds into its copy table.
void edit_seeds(const SeedDir& out, u8 layout, std::string_view name, std::span<const std::byte> file,
                const db::TableInfo& info) {
  u8 text = 0, number = 0, id = 0;
  for (std::size_t c = info.columns.size(); c-- > 0;) {
    const auto& column = info.columns[c];
    if (column.kind == db::ColumnKind::String || column.kind == db::ColumnKind::LocString) text = static_cast<u8>(c);
    if (column.kind == db::ColumnKind::Int && !column.is_id) number = static_cast<u8>(c);
    if (column.is_id) id = static_cast<u8>(c);
  }
  // Append a copy of record 0, make record 1 a copy of record 0, append a new
  // record, give it a text and record 1's first integer column 42, erase
  // record 0, append a copy of record 1, empty record 0's text.
  const u8 edited[] = {1, 0, 0, 1, 0, 2, 6, 2, text, 0, 6, 'e', 'd', 'i', 't', 'e', 'd',
                       5, 1, number, 0, 42, 0, 0, 0, 3, 0, 1, 1, 6, 0, text, 0, 0};
  // Clear, append a new record and a copy of it.
  const u8 cleared[] = {4, 2, 1, 0};
  // Clear and append three new records: ids 0, 2 and 3, the last with 9 in
  // its first integer column; the second repeats the first but for its id.
  const u8 folded[] = {4, 2, 2, 2, 5, 1, id, 0, 2, 0, 0, 0, 5, 2, id, 0, 3, 0, 0, 0, 5, 2, number, 0, 9, 0, 0, 0};
  for (const auto& [script, what] : {std::pair{std::span<const u8>(), "unedited"},
                                     std::pair{std::span<const u8>(edited), "edited"},
                                     std::pair{std::span<const u8>(cleared), "cleared"},
                                     std::pair{std::span<const u8>(folded), "folded"}})
    out.add("db_edit", fmt::format("{}-{}", name, what), sectioned({std::as_bytes(script), file}, {layout}));
}

template <class T, class Fill>
T table_of(std::size_t n, Fill&& fill) {
  T t;
  for (std::size_t i = 0; i < n; ++i) fill(t.records.emplace_back(), static_cast<int>(i));
  return t;
}

}  // namespace

void db_seeds(const SeedDir& out) {
  const auto wdc_magics = {db::magic_wdc1, db::magic_wdc3, db::magic_wdc4, db::magic_wdc5};
  const auto map_vanilla = table_of<d::MapTable<versions::vanilla>>(3, [](auto& r, int i) {
    r.id = i + 1;
    r.directory = "Azeroth";
    r.map_name.values[0] = i ? "Kalimdor" : "";
    r.map_name.flags = 0xFF01FE;
  });
  add_written(out, "db_wdbc", "map", map_vanilla, {db::magic_wdbc});
  add_written(out, "db_wdbc", "chat", table_of<d::ChatChannelsTable<versions::tbc>>(2, [](auto& r, int i) {
                r.id = i;
                r.name.values[15] = "General";
              }),
              {db::magic_wdbc});
  add_written(out, "db_wdbc", "sounds", table_of<d::SoundEntriesTable<versions::vanilla>>(2, [](auto& r, int i) {
                r.id = i + 1;
                r.name = "Fanfare";
                r.file[i] = "fanfare.wav";
                r.freq[9] = 10;
              }),
              {db::magic_wdbc});
  add_written(out, "db_wdbc", "ratings",
              table_of<d::gtCombatRatingsTable<versions::tbc>>(4, [](auto& r, int i) { r.data = 0.5f * i; }),
              {db::magic_wdbc});
  const auto map_cata = table_of<d::MapTable<versions::cata>>(2, [](auto& r, int i) {
    r.id = i + 1;
    r.directory = "Deepholm";
    r.corpse = {1.0f, 2.0f};
  });
  add_written(out, "db_wdb2", "map", map_cata, {db::magic_wdb2});
  add_written(out, "db_wdb2", "talent", table_of<d::TalentTable<versions::cata>>(2, [](auto& r, int i) {
                r.id = i;
                r.spell_rank = {1, 2, 3, 4, 5};
              }),
              {db::magic_wdb2});
  Wdb2Header h{2, 2, 8, 4, 0, 15595, 0, 3, 4, 0, 8};
  out.add("db_wdb2", "indexed",
          wdb2(h, std::vector<std::byte>(12), DbBytes().u32_(3).u32_(1).u32_(4).u32_(2).data,
               std::as_bytes(std::span("\0ab", 4)), DbBytes().u32_(5).u32_(3).data)
              .data);

  const auto map_legion = table_of<d::MapTable<versions::legion>>(4, [](auto& r, int i) {
    r.id = 10 * i;
    r.directory = i % 2 ? "Argus" : "Broken Isles";
    r.flags = {i, -i};
    r.loading_screen_id = static_cast<i16>(-i);
  });
  add_written(out, "db_wdc", "map", map_legion, wdc_magics);
  const auto chat = table_of<d::ChatChannelsTable<versions::shadowlands>>(3, [](auto& r, int i) {
    r.id = i + 1;
    r.name = "Trade";
    r.faction_group = static_cast<i8>(-i);
  });
  add_written(out, "db_wdc", "chat", chat, wdc_magics);
  add_written(out, "db_wdc", "camera", table_of<d::UiModelSceneCameraTable<versions::legion>>(2, [](auto& r, int i) {
                r.id = i;
                r.ui_model_scene_id = 100 + i;
                r.target = {1.0f, 2.0f, 3.0f};
              }),
              wdc_magics);
  add_written(out, "db_wdc", "research", table_of<d::ResearchFieldTable<versions::legion>>(2, [](auto& r, int i) {
                r.id = 3 - i;
                r.name = "Archaeology";
              }),
              wdc_magics);
  add_written(out, "db_wdc", "loadout", table_of<d::CharacterLoadoutTable<versions::legion>>(2, [](auto& r, int i) {
                r.id = i + 1;
                r.racemask = -1ll << (8 * i);
              }),
              wdc_magics);

  Wdc sparse = survey_sparse({"first", "second"}, {4, 2});
  sparse.sections[0].copy_table = {{9, 4}};
  out.add("db_wdc", "survey-sparse-WDC3", wdc(sparse).data);

  // A second section behind a key the reader does not hold.
  Wdc crafting = crafting_by_id({1, 2}, {7, 8}, {{1, 7}, {2, 8}}, {{9, 8}});
  crafting.sections.push_back(crafting.sections[0]);
  crafting.sections[1].key_hash = 0x55;
  crafting.sections[1].encrypted_ids = std::vector<u32>{7, 8};
  crafting.sections[1].records.assign(8, std::byte{0});
  out.add("db_wdc", "crafting-encrypted-WDC5", wdc(crafting).data);

  auto edit = [&](u8 layout, std::string_view name, const auto& table, u32 magic) {
    if (auto bytes = table.core.write_as(magic, db::EncryptedPolicy::Preserve))
      edit_seeds(out, layout, name, *bytes, table.core.info);
  };
  edit(0, "map-1.12.1", map_vanilla, db::magic_wdbc);
  edit(1, "map-4.3.4", map_cata, db::magic_wdb2);
  edit(2, "chat-9.2.7", chat, db::magic_wdc3);
  edit(3, "map-7.3.5", map_legion, db::magic_wdc1);
  edit_seeds(out, 4, "survey-7.3.5", wdc(survey_sparse({"first", "second"}, {4, 2})).data,
             d::GMSurveyQuestionsTable<versions::legion>().core.info);
  edit_seeds(out, 5, "crafting-10.2.7", wdc(crafting_by_id({1, 2}, {7, 8}, {{1, 7}, {2, 8}}, {{9, 8}})).data,
             d::CraftingReagentRequirementTable<versions::dragonflight>().core.info);
}

}  // namespace ostrel::fuzz::seeds
