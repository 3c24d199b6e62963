/*
 * Builds the bytes of models, skeletons and .bone files chunk by chunk, then stores them in
 * in-memory clients under paths or bare FileDataIDs. The builders return plain buffers, and the
 * two client functions link them by writing the same ids into the lists and into the filesystem. A
 * changed id therefore has to change in both places, and in the tests that count reads by id.
 */
#include "model_files_fixtures.h"

namespace ostrel::m2_test {

Buffer bone_file_bytes(u32 version, std::initializer_list<u16> ids, std::size_t matrices) {
  test::Bytes m;
  // The diagonal is k = 0, 5, 10 and 15, and every other cell holds the matrix index: matrix 0 is
  // the identity, matrix 1 is all ones.
  for (std::size_t i = 0; i < matrices; ++i)
    for (int k = 0; k < 16; ++k) m.f32(k % 5 == 0 ? 1.0f : float(i));
  test::Bytes b;
  b.u32(version);
  b.chunk_forward("BIDA", pod_bytes(ids));
  b.chunk_forward("BOMT", m.data);
  return b.data;
}

Buffer skel_file(const SkelSpec& spec) {
  Stream s;
  s.chunk("SKL1", skl1_fixture()).chunk("SKS1", sks1_fixture());
  s.chunk("SKB1", skb1_fixture().image).chunk("SKA1", ska1_fixture().image);
  // With the flag set and parent 0, the chunk is still written and holds a zero id.
  if (spec.with_parent_link || spec.parent) {
    test::Bytes skpd;
    // The parent id sits at offset 8 of 16 bytes; the bytes around it are nonzero, so losing them
    // would show.
    skpd.bytes({1, 2, 3, 4, 5, 6, 7, 8}).u32(spec.parent).bytes({9, 10, 11, 12});
    s.chunk("SKPD", skpd.data);
  }
  if (!spec.afid.empty()) {
    test::Bytes a;
    for (const auto& e : spec.afid) a.raw(&e, sizeof e);
    s.chunk("AFID", a.data);
  }
  if (!spec.bfid.empty()) {
    test::Bytes a;
    for (u32 v : spec.bfid) a.u32(v);
    s.chunk("BFID", a.data);
  }
  return s;
}

Buffer parent_skel_file(std::vector<AnimFileEntry> afid, std::vector<u32> bfid) {
  Stream s;
  s.chunk("SKL1", skl1_fixture());
  test::Bytes a, b;
  for (const auto& e : afid) a.raw(&e, sizeof e);
  for (u32 v : bfid) b.u32(v);
  s.chunk("AFID", a.data).chunk("BFID", b.data);
  return s;
}

Buffer model_file(const ModelSpec& spec) {
  Stream s;
  s.chunk("MD21", spec.md21);
  // An unset list writes no chunk, while a set but empty one writes a chunk of 0 bytes.
  auto list = [&](std::string_view id, const std::optional<std::vector<u32>>& v) {
    if (!v) return;
    test::Bytes b;
    for (u32 x : *v) b.u32(x);
    s.chunk(id, b.data);
  };
  list("PFID", spec.pfid);
  list("SFID", spec.sfid);
  if (spec.afid) {
    test::Bytes b;
    for (const auto& e : *spec.afid) b.raw(&e, sizeof e);
    s.chunk("AFID", b.data);
  }
  list("BFID", spec.bfid);
  list("SKID", spec.skid);
  return s;
}

LegionClient legion_client(bool skeleton_based) {
  LegionClient c;
  c.fs.casc = true;
  c.body = root_fixture(versions::legion);
  c.bones = skb1_fixture();
  c.attachments = ska1_fixture();
  const Buffer& body_anim = c.body.buffers.at({1, 0});
  ModelSpec m{.md21 = c.body.image, .sfid = std::vector<u32>{200, 0, 201}, .pfid = std::vector<u32>{500}};
  if (skeleton_based) {
    m.skid = std::vector<u32>{600};
    m.afid = std::vector<AnimFileEntry>{{1, 0, 999}};
    m.bfid = std::vector<u32>{998};
    c.fs.put("creature\\wolf\\wolf.skel", skel_file({.parent = 700}), 600);
    c.fs.unnamed[700] = parent_skel_file({{1, 0, 301}}, {402});
    // The argument order matters: body data goes to AFM2, attachments to AFSA and bones to AFSB.
    c.fs.unnamed[301] = anim_chunks(body_anim, c.attachments.buffers.at({1, 0}), c.bones.buffers.at({1, 0}));
    c.fs.unnamed[402] = bone_file_bytes(1, {7}, 1);
  } else {
    m.afid = std::vector<AnimFileEntry>{{1, 0, 300}};
    m.bfid = std::vector<u32>{400, 0, 401};
    c.fs.unnamed[300] = body_anim;
    c.fs.unnamed[400] = bone_file_bytes(1, {1, 2}, 2);
    c.fs.unnamed[401] = bone_file_bytes(1, {3}, 1);
  }
  c.fs.put(model_path, model_file(m), model_id);
  c.fs.unnamed[200] = skin_fixture(versions::cata);
  c.fs.unnamed[201] = skin_fixture(versions::cata);
  c.fs.unnamed[500] = phys_bytes();
  return c;
}

Fs monolithic_client(ClientVersion era, bool casc) {
  Fs fs;
  fs.casc = casc;
  const Routed body = root_fixture(era);
  fs.put(model_path, body.image, casc ? model_id : 0);
  // Earlier eras get the model file alone, as their views and sequence data are read from the
  // image.
  if (versions::wotlk <= era) {
    fs.put("creature\\wolf\\wolf00.skin", skin_fixture(era));
    fs.put("creature\\wolf\\wolf0001-00.anim", body.buffers.at({1, 0}));
  }
  return fs;
}

}  // namespace ostrel::m2_test
