// A .skel file: its chunk stream, and the read through a filesystem that
// decodes SKB1 and SKA1 (the input serves as every .anim file the skeleton
// asks for, so that external sequences take their arrays from it).
#include "formats/m2/skeleton_files.h"
#include "harness.h"
#include "wdt/fake_file_system.h"

using namespace ostrel;
using Skeleton = ostrel::formats::m2::detail::Skeleton<versions::legion>;
using ostrel::test::FakeFileSystem;

OSTREL_FUZZ_HARNESS(m2_skeleton) {
  fuzz::chunked_fixed_point<Skeleton>(data, ".skel");

  FakeFileSystem fs;
  fs.put("fuzz\\s.skel", data);
  Skeleton first;
  if (!first._read_files(fs, FileKey("fuzz\\s.skel"))) return;
  // Every .anim file of the first read's keys, the input itself.
  for (const auto& s : first.sequence_block.sequences)
    fs.put(formats::m2::SatellitePaths("fuzz\\s.skel").anim_name({s.id, s.variation_index}), data);
  if (!first._read_files(fs, FileKey("fuzz\\s.skel"))) return;
  FakeFileSystem out;
  if (!first._write_files(out, FileKey("fuzz\\s.skel"))) return;
  Skeleton second;
  if (auto r = second._read_files(out, FileKey("fuzz\\s.skel")); !r)
    fuzz::finding(".skel through a filesystem", "the written files do not read back: " + r.error().message);
  // Compared as written (with every array in the image): a NaN in a record
  // reads back as the same bits but never compares equal.
  for (auto [a, b] : {std::pair{first.bone_block.write(), second.bone_block.write()},
                      std::pair{first.attachment_block.write(), second.attachment_block.write()}}) {
    if (!a || !b) fuzz::finding(".skel through a filesystem", "a block read back does not write");
    fuzz::expect_same_bytes(*a, *b, ".skel through a filesystem: the blocks read back");
  }
}
