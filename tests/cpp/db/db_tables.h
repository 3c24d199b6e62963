/*
 * Names table templates fixed at one client version, so that tests can set the same table side by
 * side across releases, and wraps their records for code that does not know the record type.
 * sink_of takes a table that may be changed and source_of a const one, and both pair the records
 * with the ops of the same core. The other helpers find a column by its name and supply raw bytes.
 */
#pragma once
// The generated layouts the client-database tests use, and small helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/erased_records.h"
#include "db_bytes.h"
#include "db/table_core.h"
#include "db/tables/by_name/AzeriteLevelInfo.h"
#include "db/tables/by_name/CharBaseInfo.h"
#include "db/tables/by_name/CharacterLoadout.h"
#include "db/tables/by_name/ChatChannels.h"
#include "db/tables/by_name/CraftingReagentRequirement.h"
#include "db/tables/by_name/GMSurveyQuestions.h"
#include "db/tables/by_name/GarrType.h"
#include "db/tables/by_name/GuildColorBackground.h"
#include "db/tables/by_name/ItemSparseLegacy.h"
#include "db/tables/by_name/Map.h"
#include "db/tables/by_name/NumTalentsAtLevel.h"
#include "db/tables/by_name/Path.h"
#include "db/tables/by_name/ResearchField.h"
#include "db/tables/by_name/SoundEntries.h"
#include "db/tables/by_name/Talent.h"
#include "db/tables/by_name/UiModelSceneCamera.h"
#include "db/tables/by_name/gtCombatRatings.h"

namespace ostrel::test::dbfix {

namespace d = ostrel::db::tables::detail;
using ostrel::db::ErasedRecordSink;
using ostrel::db::ErasedRecordSource;

using MapVanilla = d::MapTable<versions::vanilla>;
using MapTbc = d::MapTable<versions::tbc>;
using MapWotlk = d::MapTable<versions::wotlk>;
using MapCata = d::MapTable<versions::cata>;
using MapLegion = d::MapTable<versions::legion>;
using MapTww = d::MapTable<versions::the_war_within>;
using ChatChannelsVanilla = d::ChatChannelsTable<versions::vanilla>;
using ChatChannelsTbc = d::ChatChannelsTable<versions::tbc>;
using ChatChannelsShadowlands = d::ChatChannelsTable<versions::shadowlands>;
using GMSurveyVanilla = d::GMSurveyQuestionsTable<versions::vanilla>;
using GMSurveyTbc = d::GMSurveyQuestionsTable<versions::tbc>;
using GMSurveyCata = d::GMSurveyQuestionsTable<versions::cata>;
using GMSurveyLegion = d::GMSurveyQuestionsTable<versions::legion>;
using TalentCata = d::TalentTable<versions::cata>;
using ResearchFieldLegion = d::ResearchFieldTable<versions::legion>;
using UiCameraLegion = d::UiModelSceneCameraTable<versions::legion>;
using UiCameraDragonflight = d::UiModelSceneCameraTable<versions::dragonflight>;
using CraftingRequirement = d::CraftingReagentRequirementTable<versions::dragonflight>;
using CombatRatingsTbc = d::gtCombatRatingsTable<versions::tbc>;
using GarrTypeShadowlands = d::GarrTypeTable<versions::shadowlands>;
using GuildColorCata = d::GuildColorBackgroundTable<versions::cata>;
using SoundEntriesVanilla = d::SoundEntriesTable<versions::vanilla>;
using CharBaseInfoVanilla = d::CharBaseInfoTable<versions::vanilla>;
using CharacterLoadoutLegion = d::CharacterLoadoutTable<versions::legion>;
using AzeriteLevelBfa = d::AzeriteLevelInfoTable<versions::bfa>;
using PathTww = d::PathTable<versions::the_war_within>;
using NumTalentsCata = d::NumTalentsAtLevelTable<versions::cata>;  // no id column
using NumTalentsBfa = d::NumTalentsAtLevelTable<versions::bfa>;    // a signed inline id, three i32 fields
using ItemSparseLegacyMop = d::ItemSparseLegacyTable<versions::mop>;  // named "Item-sparse"

// Looks the column up by its exact name and returns the index of the first match, so tests need
// not rely on fixed positions.
inline std::size_t column(const db::TableInfo& info, std::string_view name) {
  for (std::size_t i = 0; i < info.columns.size(); ++i)
    if (name == info.columns[i].name) return i;
  // ADD_FAILURE marks the test as failed but does not stop it, so the caller carries on with
  // column 0 and later failures may just follow from this one.
  ADD_FAILURE() << "no column " << name << " in " << info.name;
  return 0;
}

template <class T>
ErasedRecordSink sink_of(T& t) {
  // Records and ops must come from the same table, since the ops are what handles the records once
  // their type is gone.
  return ErasedRecordSink(t.core.records, t.core.ops);
}

template <class T>
ErasedRecordSource source_of(const T& t) {
  // Works on a const table, so a test can read one without being able to change it.
  return ErasedRecordSource(t.core.records, t.core.ops);
}

// The span only views the vector, so it must not outlive it or be used after a resize. A temporary
// vector lasts just until the end of the full expression.
inline std::span<const std::byte> span_of(const std::vector<std::byte>& v) { return v; }

// Copies the characters without a closing zero, so a string block has to spell out its own.
inline std::vector<std::byte> bytes_of(std::string_view s) {
  std::vector<std::byte> out(s.size());
  // An empty view may hold a null pointer, which memcpy must not be given even for 0 bytes.
  if (!s.empty()) std::memcpy(out.data(), s.data(), s.size());
  return out;
}

}  // namespace ostrel::test::dbfix
