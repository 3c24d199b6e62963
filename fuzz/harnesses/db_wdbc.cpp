// A WDBC table, read through layouts with localized strings, string arrays
// and no id column.
#include "db/tables/by_name/ChatChannels.h"
#include "db/tables/by_name/GMSurveyQuestions.h"
#include "db/tables/by_name/Map.h"
#include "db/tables/by_name/SoundEntries.h"
#include "db/tables/by_name/gtCombatRatings.h"
#include "db_table.h"

using namespace ostrel;
namespace d = ostrel::db::tables::detail;

// The same bytes go to every layout in turn; one whose read refuses them returns without a
// finding, so the later layouts still get their try.
OSTREL_FUZZ_HARNESS(db_wdbc) {
  fuzz::table_fixed_point<d::MapTable<versions::vanilla>>(data, "Map 1.12.1");
  // The template arguments alone pick the layout; the text only labels findings, so change both
  // together or a finding names the wrong table.
  fuzz::table_fixed_point<d::ChatChannelsTable<versions::tbc>>(data, "ChatChannels 2.4.3");
  fuzz::table_fixed_point<d::GMSurveyQuestionsTable<versions::vanilla>>(data, "GMSurveyQuestions 1.12.1");
  fuzz::table_fixed_point<d::gtCombatRatingsTable<versions::tbc>>(data, "gtCombatRatings 2.4.3");
  fuzz::table_fixed_point<d::SoundEntriesTable<versions::vanilla>>(data, "SoundEntries 1.12.1");
}
