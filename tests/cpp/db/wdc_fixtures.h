#pragma once
// The checks every successful WDC read in these tests makes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/wdc/id_index.h"
#include "db_tables.h"
#include "wdc_layouts.h"

namespace ostrel::test::dbfix {

// The reader's id index answers as the sink's linear find_by_id does.
template <class T>
void expect_index_matches_linear_lookup(T& t) {
  auto sink = sink_of(t);
  db::wdc::IdIndex index;
  index.extend(sink);
  std::vector<u32> ids{0, 1, 0xFFFFFFFFu};
  for (u64 r = 0; r < sink.size(); ++r) {
    ids.push_back(sink.id_of(r));
    ids.push_back(sink.id_of(r) + 1);
  }
  for (u32 id : ids) EXPECT_EQ(index.find(id, sink.size()), sink.find_by_id(id)) << "id " << id;
}

template <class T>
void read_ok(T& t, std::span<const std::byte> file) {
  auto r = t.core.read(file);
  ASSERT_TRUE(r) << r.error().message;
  expect_index_matches_linear_lookup(t);
}

}  // namespace ostrel::test::dbfix
