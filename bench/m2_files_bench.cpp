// Whole-model throughput through the tests' in-memory filesystem, as a ratio
// to a copy of the same bytes into new memory in this run (a write stores or
// returns new bytes): a skeleton-based Legion model (300 sequences, 30 .anim
// files, 2 views, 1 lod skin, 4 bone files, a physics file) is read with every
// satellite and written back, and every file the write stores must equal the
// file it was read from. A large MD21 container on its own is read and
// rewritten byte for byte.
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "bench_util.h"
#include "formats/m2/model_files.h"
#include "wdt/fake_file_system.h"

using namespace ostrel;
using namespace ostrel::formats::m2;
using ostrel::formats::common::C3Vector;
using ostrel::test::FakeFileSystem;
using Model = detail::M2<versions::legion>;
using Files = std::map<std::string, std::vector<std::byte>>;

template Expected<> Model::_read_files<FakeFileSystem>(FakeFileSystem&, const FileKey&);
template Expected<> Model::_write_files<FakeFileSystem>(FakeFileSystem&, const FileKey&) const;

namespace {

constexpr std::size_t sequence_count = 300, anim_keys = 30, keys_per_track = 30;
constexpr std::size_t body_bones = 40, skeleton_bones = 80, attachments = 12, vertex_count = 30000;
const FileKey model_key("creature\\bench\\bench.m2");

template <class Track, class Value>
void per_sequence(Track& t, Value v) {
  t.global_sequence = 0xFFFF;
  t.timestamps.assign(sequence_count, std::vector<u32>(keys_per_track));
  t.values.assign(sequence_count, std::vector<Value>(keys_per_track, v));
  for (auto& ts : t.timestamps)
    for (std::size_t k = 0; k < keys_per_track; ++k) ts[k] = static_cast<u32>(k * 40);
}

template <class Bone>
void animate(std::vector<Bone>& bones, std::size_t n) {
  bones.resize(n);
  for (auto& b : bones) {
    per_sequence(b.translation, C3Vector{1, 2, 3});
    per_sequence(b.rotation, root::record::M2CompQuat{});
    per_sequence(b.scale, C3Vector{1, 1, 1});
  }
}

// Half the sequences external, five to each of the 30 keys; the rest in the image.
Model bench_model() {
  Model m;
  m.chunks.skeleton_fdid = {1};
  auto& seqs = m.skel.sequence_block.sequences;
  seqs.resize(sequence_count);
  for (std::size_t i = 0; i < sequence_count; ++i) {
    const bool external = i < sequence_count / 2;
    seqs[i].id = static_cast<u16>(external ? i % anim_keys : i);
    seqs[i].variation_index = external ? 0 : 1;
    seqs[i].flags = external ? 0 : 0x20;
  }
  m.root.name = "bench";
  m.root.sequences = seqs;
  m.root.vertices.resize(vertex_count);
  for (std::size_t i = 0; i < vertex_count; ++i) m.root.vertices[i].pos = {float(i), 1, 2};
  animate(m.root.bones, body_bones);
  animate(m.skel.bone_block.bones, skeleton_bones);
  m.skel.attachment_block.attachments.resize(attachments);
  for (auto& a : m.skel.attachment_block.attachments) per_sequence(a.animate_attached, u8(1));
  m.skel.header_block.name = "bench";
  for (int i = 0; i < 2; ++i) {
    skin::detail::Skin<versions::cata> s;
    s.profile.indices.assign(60000, u16(i));
    s.profile.vertices.assign(vertex_count, 0);
    m.skins.push_back(s);
  }
  m.root.num_skin_profiles = 2;
  m.lod_skins.push_back(m.skins[0]);
  for (u16 i = 0; i < 4; ++i) {
    bone::BoneFile b;
    b.bone_ids.assign(64, i);
    b.bone_offset_matrices.resize(64);
    m.bone_files.push_back(b);
  }
  m.phys.bytes.assign(200000, std::byte{7});
  return m;
}

std::size_t total_bytes(const Files& files) {
  std::size_t n = 0;
  for (const auto& [path, bytes] : files) n += bytes.size();
  return n;
}

void model_round_trip() {
  // The client files: what one write of the model stores.
  FakeFileSystem client;
  client.casc = true;
  if (auto w = bench_model()._write_files(client, model_key); !w) bench::fail_bench(w.error().message.c_str());
  const Files reference = client.added;
  client.files = client.added;
  client.added.clear();
  std::size_t anims = 0;
  for (const auto& [path, bytes] : reference) anims += path.ends_with(".anim");
  if (anims != anim_keys) bench::fail_bench("the model does not store 30 .anim files");

  // Each round reads the model with its satellites from the client and
  // writes it back over what the last round stored; the baseline copies
  // every file once into memory allocated for it, as add_file does.
  // The model read goes back with the result, so that it is freed after the
  // clock stops, as the baseline's copies are.
  struct Round {
    std::unique_ptr<Model> model;
    const Files* stored;
  };
  auto measured = [&] {
    client.reads.clear();
    Round round{std::make_unique<Model>(), &client.added};
    if (auto r = round.model->_read_files(client, model_key); !r) bench::fail_bench(r.error().message.c_str());
    if (auto w = round.model->_write_files(client, model_key); !w) bench::fail_bench(w.error().message.c_str());
    return round;
  };
  auto baseline = [&] {
    Files copies;
    for (const auto& [path, bytes] : reference) copies.emplace(path, bench::copy_of(bytes));
    return copies;
  };
  auto check = [&](const auto& produced) {
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(produced)>, Round>)
      return *produced.stored == reference;
    else
      return produced == reference;
  };
  const bench::Medians med = bench::compare(15, measured, baseline, check);
  std::printf("skeleton-based model: %zu files\n", reference.size());
  bench::report("skeleton-based model", total_bytes(reference), med, "read+write", "copy into new memory");
}

void container_round_trip() {
  // A chunk stream laid out by hand: a 32 MB MD21 payload and the lists
  // around it, stored in reading order.
  std::vector<std::byte> file;
  auto chunk = [&](const char (&id)[5], std::size_t n, std::byte fill) {
    const u32 header[2] = {formats::fourcc_forward(id), static_cast<u32>(n)};
    const auto* h = reinterpret_cast<const std::byte*>(header);
    file.insert(file.end(), h, h + 8);
    file.insert(file.end(), n, fill);
  };
  chunk("MD21", 32u << 20, std::byte{3});
  chunk("SFID", 4 * 8, std::byte{1});
  chunk("AFID", 8 * 400, std::byte{2});
  chunk("TXID", 4 * 64, std::byte{4});
  chunk("LDV1", 1 << 16, std::byte{5});
  auto m = bench::compare(
      31,
      [&] {
        chunked::M2ChunkedFile<versions::bfa> c;
        if (auto r = c.read(file); !r) bench::fail_bench(r.error().message.c_str());
        return bench::must(c.write());
      },
      [&] { return bench::copy_of(file); }, [&](const std::vector<std::byte>& out) { return out == file; });
  bench::report("MD21 container", file.size(), m, "read+write", "copy into new memory");
}

}  // namespace

int main() {
  model_round_trip();
  container_round_trip();
  return 0;
}
