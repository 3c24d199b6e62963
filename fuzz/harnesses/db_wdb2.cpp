// A WDB2 table, read through layouts with strings and integer arrays.
#include "db/tables/by_name/GMSurveyQuestions.h"
#include "db/tables/by_name/Map.h"
#include "db/tables/by_name/Talent.h"
#include "db_table.h"

using namespace ostrel;
namespace d = ostrel::db::tables::detail;

OSTREL_FUZZ_HARNESS(db_wdb2) {
  fuzz::table_fixed_point<d::MapTable<versions::cata>>(data, "Map 4.3.4");
  fuzz::table_fixed_point<d::TalentTable<versions::cata>>(data, "Talent 4.3.4");
  fuzz::table_fixed_point<d::GMSurveyQuestionsTable<versions::cata>>(data, "GMSurveyQuestions 4.3.4");
}
