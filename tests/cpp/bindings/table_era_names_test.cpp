// The era names the table generator bakes into the family equal those the
// binder computes at run time from each table's change points and releases.
#include <gtest/gtest.h>

#include <string>

#include "bindings/ostrel_py/era_names.h"
#include "db/tables/registration.h"

namespace {

using namespace ostrel::db::registration;

TEST(TableEraNames, EveryServedReleaseNamesItsLayoutsClass) {
  std::size_t checked = 0;
  for (const Part* part : parts()) {
    for (const TableEntry& table : part->tables) {
      const std::string name = part->text(table.class_name);
      const auto change_points = releases_of(table.change_points);
      const auto existing = releases_of(table.existing);
      for (const LayoutEntry& layout : part->layouts_of(table)) {
        const std::string table_class = part->text(layout.table_class);
        const std::string record_class = part->text(layout.record_class);
        ASSERT_TRUE(table_class.starts_with(name)) << table_class;
        EXPECT_EQ(record_class, name + "Record" + table_class.substr(name.size()));
        for (std::size_t k = 0; k < ostrel::expansion_count; ++k) {
          if (!(layout.served & (1u << k))) continue;
          EXPECT_EQ(ostrel_py::era_class_name(name, static_cast<int>(k), change_points.span(), existing.span()),
                    table_class)
              << name << " at release " << k + 1;
          ++checked;
        }
      }
    }
  }
  // Each table serves each release it exists in exactly once.
  EXPECT_EQ(checked, 158u + 185 + 246 + 331 + 409 + 165 + 612 + 716 + 830 + 987 + 1087);
}

}  // namespace
