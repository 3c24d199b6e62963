// A WDC1, WDC3, WDC4 or WDC5 table, read through layouts with a non-inline
// id, an inline id last, a non-inline relation keyed by index or by id, an
// 8-bit id and a 64-bit column.
#include "db/tables/by_name/CharacterLoadout.h"
#include "db/tables/by_name/ChatChannels.h"
#include "db/tables/by_name/CraftingReagentRequirement.h"
#include "db/tables/by_name/GMSurveyQuestions.h"
#include "db/tables/by_name/Map.h"
#include "db/tables/by_name/ResearchField.h"
#include "db/tables/by_name/UiModelSceneCamera.h"
#include "db_table.h"

using namespace ostrel;
namespace d = ostrel::db::tables::detail;

OSTREL_FUZZ_HARNESS(db_wdc) {
  fuzz::table_fixed_point<d::MapTable<versions::legion>>(data, "Map 7.3.5");
  fuzz::table_fixed_point<d::ChatChannelsTable<versions::shadowlands>>(data, "ChatChannels 9.2.7");
  fuzz::table_fixed_point<d::ResearchFieldTable<versions::legion>>(data, "ResearchField 7.3.5");
  fuzz::table_fixed_point<d::UiModelSceneCameraTable<versions::legion>>(data, "UiModelSceneCamera 7.3.5");
  fuzz::table_fixed_point<d::CraftingReagentRequirementTable<versions::dragonflight>>(data,
                                                                                      "CraftingReagentRequirement 10.2.7");
  fuzz::table_fixed_point<d::GMSurveyQuestionsTable<versions::legion>>(data, "GMSurveyQuestions 7.3.5");
  fuzz::table_fixed_point<d::CharacterLoadoutTable<versions::legion>>(data, "CharacterLoadout 7.3.5");
}
