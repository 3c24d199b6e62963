#pragma once
// Byte builders for the files around a model (chunk streams of models,
// skeletons, .bone and .anim files) and small clients on the in-memory
// filesystem, all independent of the writers under test.
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/m2/model.h"
#include "m2_fixtures.h"
#include "support/bytes.h"
#include "wdt/fake_file_system.h"

namespace ostrel::m2_test {

using Fs = test::FakeFileSystem;
using formats::m2::chunked::record::AnimFileEntry;
namespace m2d = formats::m2::detail;
template <ClientVersion V>
using Model = m2d::M2<V>;
using Skeleton = m2d::Skeleton<versions::legion>;

template <class T>
Buffer pod_bytes(std::initializer_list<T> values) {
  test::Bytes b;
  for (const T& v : values) b.raw(&v, sizeof v);
  return b.data;
}
inline Buffer u32s(std::initializer_list<u32> v) { return pod_bytes(v); }
inline Buffer afid_bytes(std::initializer_list<AnimFileEntry> v) { return pod_bytes(v); }
inline Buffer text_bytes(std::string_view s) { return test::Bytes().text(s).data; }

// A chunk stream, identifiers in reading order, then optional trailing bytes.
struct Stream {
  test::Bytes bytes;
  Stream& chunk(std::string_view id, std::span<const std::byte> payload) {
    bytes.chunk_forward(id, payload);
    return *this;
  }
  Stream& raw(std::span<const std::byte> b) {
    bytes.bytes(b);
    return *this;
  }
  operator Buffer() const { return bytes.data; }
  operator std::span<const std::byte>() const { return bytes.data; }
  Buffer data() const { return bytes.data; }
};

// The chunked .anim form: AFM2, AFSA, AFSB.
inline Buffer anim_chunks(std::span<const std::byte> afm2, std::span<const std::byte> afsa,
                          std::span<const std::byte> afsb) {
  return Stream().chunk("AFM2", afm2).chunk("AFSA", afsa).chunk("AFSB", afsb);
}

// A .bone file: version, BIDA with the ids, BOMT with `matrices` identity-ish matrices.
Buffer bone_file_bytes(u32 version, std::initializer_list<u16> ids, std::size_t matrices);

// A .skel file from the skeleton-part fixtures, SKPD/AFID/BFID when given.
struct SkelSpec {
  u32 parent = 0;
  std::vector<AnimFileEntry> afid{};
  std::vector<u32> bfid{};
  bool with_parent_link = false;
};
Buffer skel_file(const SkelSpec& spec);
// A parent skeleton: SKL1 and its lists only.
Buffer parent_skel_file(std::vector<AnimFileEntry> afid, std::vector<u32> bfid);

// A chunked model file: MD21 then the FileDataID chunks that are given.
struct ModelSpec {
  Buffer md21;
  std::optional<std::vector<u32>> sfid{}, bfid{}, pfid{}, skid{};
  std::optional<std::vector<AnimFileEntry>> afid{};
};
Buffer model_file(const ModelSpec& spec);

// A CASC client holding a Legion model at creature\wolf\wolf.m2 (id 100)
// with one view (200), a lod skin (201, SFID index 2 after a 0), an .anim
// file (300, key 1-0), two .bone files (400, 401, BFID index 0 and 2) and a
// .phys file (500). Skeleton-based: SKID names 600, whose parent 700 lists
// the .anim file 301 (AFM2, AFSA and AFSB) and the .bone file 402; the
// model's own AFID and BFID name files that do not exist.
struct LegionClient {
  Fs fs;
  Routed body;     // the MD21 image and its .anim buffer
  Routed bones;    // SKB1 and its AFSB buffer
  Routed attachments;
};
LegionClient legion_client(bool skeleton_based);

inline constexpr std::string_view model_path = "creature\\wolf\\wolf.m2";
inline constexpr u32 model_id = 100;
inline Buffer phys_bytes() { return text_bytes("PHYS-bytes"); }

// A monolithic client (3.3.5 to 6.2.4 layouts, or a raw MD20 under 7.3.5):
// the model at creature\wolf\wolf.m2, its view 00 and the .anim file 0001-00.
Fs monolithic_client(ClientVersion era, bool casc = false);

}  // namespace ostrel::m2_test
