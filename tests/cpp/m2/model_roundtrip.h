#pragma once
// What a model read back after a write must hold as it was: the body, the
// views, and from 7.3.5 on the lod skins, bone files, physics bytes and the
// skeleton's blocks and parent link (its .anim and .bone lists are rebuilt).
#include <gtest/gtest.h>

#include "model_files_fixtures.h"

namespace ostrel::m2_test {

template <ClientVersion V>
void expect_same_model(const Model<V>& a, const Model<V>& b) {
  EXPECT_TRUE(a.root == b.root);
  if constexpr (Model<V>::has_skins) {
    EXPECT_TRUE(a.skins == b.skins);
  }
  if constexpr (Model<V>::chunked) {
    EXPECT_TRUE(a.lod_skins == b.lod_skins);
    EXPECT_TRUE(a.bone_files == b.bone_files);
    EXPECT_TRUE(a.phys == b.phys);
    EXPECT_TRUE(a.skel.header_block == b.skel.header_block);
    EXPECT_TRUE(a.skel.sequence_block == b.skel.sequence_block);
    EXPECT_TRUE(a.skel.bone_block == b.skel.bone_block);
    EXPECT_TRUE(a.skel.attachment_block == b.skel.attachment_block);
    EXPECT_TRUE(a.skel.parent_link == b.skel.parent_link);
  }
}

}  // namespace ostrel::m2_test
