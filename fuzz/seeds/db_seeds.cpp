// Seeds of the client-database harnesses: tables of several layouts written
// in every format, and files the writer never makes (sparse sections, a
// skipped encrypted section, id-keyed relationships) from the tests' byte
// builder.
#include "core/format.h"
#include "db/wdc_layouts.h"
#include "db/tables/by_name/CharacterLoadout.h"
#include "db/tables/by_name/ChatChannels.h"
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

template <class T, class Fill>
T table_of(std::size_t n, Fill&& fill) {
  T t;
  for (std::size_t i = 0; i < n; ++i) fill(t.records.emplace_back(), static_cast<int>(i));
  return t;
}

}  // namespace

void db_seeds(const SeedDir& out) {
  const auto wdc_magics = {db::magic_wdc1, db::magic_wdc3, db::magic_wdc4, db::magic_wdc5};
  add_written(out, "db_wdbc", "map", table_of<d::MapTable<versions::vanilla>>(3, [](auto& r, int i) {
                r.id = i + 1;
                r.directory = "Azeroth";
                r.map_name.values[0] = i ? "Kalimdor" : "";
                r.map_name.flags = 0xFF01FE;
              }),
              {db::magic_wdbc});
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
  add_written(out, "db_wdb2", "map", table_of<d::MapTable<versions::cata>>(2, [](auto& r, int i) {
                r.id = i + 1;
                r.directory = "Deepholm";
                r.corpse = {1.0f, 2.0f};
              }),
              {db::magic_wdb2});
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

  add_written(out, "db_wdc", "map", table_of<d::MapTable<versions::legion>>(4, [](auto& r, int i) {
                r.id = 10 * i;
                r.directory = i % 2 ? "Argus" : "Broken Isles";
                r.flags = {i, -i};
                r.loading_screen_id = static_cast<i16>(-i);
              }),
              wdc_magics);
  add_written(out, "db_wdc", "chat", table_of<d::ChatChannelsTable<versions::shadowlands>>(3, [](auto& r, int i) {
                r.id = i + 1;
                r.name = "Trade";
                r.faction_group = static_cast<i8>(-i);
              }),
              wdc_magics);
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
}

}  // namespace ostrel::fuzz::seeds
