// Seeds built to the size of the budgets that hold what a small file may
// decode to: their harnesses take the refusal. Mutations of smaller seeds
// never grow that far (libFuzzer keeps an input only for new coverage), so
// each budget gets a file just past it. The largest, the copy-table clones
// of a WDC table, takes some 3 MiB; fuzz.sh's max_len_of leaves room for it
// (libFuzzer cuts a seed to its -max_len).
#include "adt/adt_fixtures.h"
#include "db/tables/by_name/ChatChannels.h"
#include "db/tables/by_name/GMSurveyQuestions.h"
#include "db/tables/by_name/Map.h"
#include "db/text_budget.h"
#include "db/wdc_layouts.h"
#include "m2/m2_fixtures.h"
#include "seeds.h"

namespace ostrel::fuzz::seeds {

namespace {

namespace d = ostrel::db::tables::detail;
using namespace ostrel::test::dbfix;

// ---- Terrain tiles

// MVER, then `chunks` MCNKs of the given payload.
adt_test::Bytes tile_of(int chunks, const adt_test::Bytes& mcnk) {
  adt_test::Bytes file = adt_test::chunk("MVER", adt_test::Builder().u32(18));
  const adt_test::Bytes one = adt_test::chunk("MCNK", mcnk);
  for (int i = 0; i < chunks; ++i) file.insert(file.end(), one.begin(), one.end());
  return file;
}

// Layers that blend through maps past an empty MCAL: they read as no maps at
// all, and a write would give each a blank one, far past what the tile's
// size allows: 1,000 for a file alone, 5,000 for a whole tile, whose 256
// chunks (heights, normals) back some 12 million texels of maps.
adt_test::Bytes blending_layers(int n) {
  adt_test::Bytes layers;
  const adt_test::Bytes one = adt_test::layer(0, 0x100, 0xFFFFFFFF);
  for (int i = 0; i < n; ++i) layers.insert(layers.end(), one.begin(), one.end());
  return adt_test::cat({adt_test::chunk("MCLY", layers), adt_test::chunk("MCAL", {})});
}

void tile_seeds(const SeedDir& out) {
  // A tile holds 256 chunks: 257 read and do not write; past 4,096 a file
  // is refused on reading.
  out.add("adt_tex0", "budget-257-chunks", tile_of(257, {}));
  out.add("adt_tex0", "budget-4097-chunks", tile_of(4097, {}));
  out.add("adt_tex0", "budget-blank-maps", tile_of(1, blending_layers(1000)));
  // The same in a whole tile read through a client: an 8.3.7 root of
  // nothing but MVER, then the _tex0.
  const adt_test::Bytes root = adt_test::chunk("MVER", adt_test::Builder().u32(18));
  out.add("adt_files", "budget-257-chunks", sectioned({root, tile_of(257, {})}, {4}));
  out.add("adt_files", "budget-blank-maps", sectioned({root, tile_of(1, blending_layers(5000))}, {4}));
  // And in a monolithic tile, behind the 128-byte chunk header.
  out.add("adt_root_monolithic", "budget-blank-maps",
          tile_of(1, adt_test::cat({adt_test::Bytes(128), blending_layers(1000)})));
}

// ---- M2 offset images

// One table of 64 entries, each covering the whole image, shared by the
// three tracks of each of 40 bones (a 3.3.5 root): about 40 MB from 8 KiB,
// past the read budget of 16 MiB and 16 bytes per input byte.
void model_seeds(const SeedDir& out) {
  constexpr u32 bones = 40, entries = 64, header = 304, bone_size = 88;
  constexpr u32 size = header + bones * bone_size + entries * 8;
  m2_test::Image img(header);
  const u32 first_bone = img.zeros(bones * bone_size);
  std::vector<std::byte> table(entries * 8);
  for (u32 i = 0; i < entries; ++i) {
    const u32 entry[2] = {size / 12, 0};  // as many 12-byte values as the image holds
    std::memcpy(table.data() + 8 * i, entry, 8);
  }
  const u32 shared = img.add(table.data(), table.size());
  for (u32 b = 0; b < bones; ++b)
    for (u32 track = 0; track < 3; ++track) {
      const u32 at = first_bone + bone_size * b + 16 + 20 * track;
      img.slot(at + 4, entries, shared).slot(at + 12, entries, shared);
    }
  img.slot(44, bones, first_bone);
  out.add("m2_root", "budget-shared-tables", img.data);
}

// ---- Client-database tables

// The texts the cells share. Two of 448 KiB, half of the cells reading each:
// a NUL that a mutation puts into one text shortens only the cells of that
// one, and the table stays past its budget. Past 128 KiB, the largest block
// the sanitiser's allocator keeps for reuse once freed, so that the texts a
// long run decodes, of every length, go back to the system rather than pile
// up to the fuzzer's memory limit. A sparse record holds at most 64 KiB.
constexpr u32 text_run = 448 << 10;
constexpr u32 first_text = 1, second_text = text_run + 2;  // their offsets
constexpr u32 sparse_text = 0xFFFF;

// An empty text, then the two texts.
std::vector<std::byte> two_texts() {
  std::vector<std::byte> block(2 * text_run + 3, std::byte{'a'});
  block[0] = block[first_text + text_run] = block.back() = std::byte{0};
  return block;
}

// The 8-byte cells of GMSurveyQuestions 4.3.4 (id, question) and the 40-byte
// ones of 1.12.1 (id, eight locale slots, their flags), each of `records`
// records reading the texts by turns, after the header of the table the
// project's writer makes of one record; the layout is checked against it.
template <class T>
std::vector<std::byte> inline_text_seed(u32 magic, u32 records) {
  T one;
  one.records.emplace_back().id = 1;
  auto bytes = one.core.write_as(magic, db::EncryptedPolicy::Preserve);
  const bool wdbc = magic == db::magic_wdbc;
  const u32 slots = wdbc ? 8 : 1, record_size = 4 + 4 * slots + (wdbc ? 4 : 0);
  if (!bytes || u32_at(*bytes, 12) != record_size) {
    std::fprintf(stderr, "budget seed: GMSurveyQuestions records are not of %u bytes\n", record_size);
    std::exit(1);
  }
  const std::vector<std::byte> block = two_texts();
  DbBytes file;
  file.add(std::span(*bytes).first(wdbc ? 20 : 48));
  std::memcpy(file.data.data() + 4, &records, 4);
  const u32 block_size = static_cast<u32>(block.size());
  std::memcpy(file.data.data() + 16, &block_size, 4);
  if (!wdbc)  // no id index, no copy table
    for (std::size_t at : {32, 36, 44}) std::memset(file.data.data() + at, 0, 4);
  for (u32 i = 0; i < records; ++i) {
    file.u32_(i + 1);
    for (u32 k = 0; k < slots; ++k) file.u32_((i * slots + k) % 2 ? second_text : first_text);
    if (wdbc) file.u32_(0xFF);
  }
  file.add(block);
  return file.data;
}

// ChatChannels 9.2.7 (wdc_layouts.h) of `records` records whose names read
// the texts by turns, and `copies` copy-table entries of the first.
Wdc channels_of_long_names(u32 records, u32 copies) {
  Wdc w;
  w.record_size = 11;
  w.flags = 4;
  w.bitpacked_data_offset = 8;
  w.storage = channel_storage();
  Section s;
  s.record_count = records;
  s.strings = two_texts();
  for (u32 k = 0; k < records; ++k) {
    BitRecord r(11);
    // Offsets count from the field: the block follows the records.
    r.put(0, 32, records * 11 + (k % 2 ? second_text : first_text) - k * 11);
    r.put(32, 32, records * 11 - (k * 11 + 4));
    s.records.insert(s.records.end(), r.data.begin(), r.data.end());
    s.id_list.push_back(k + 1);
  }
  for (u32 i = 0; i < copies; ++i) s.copy_table.emplace_back(100000 + i, 1);
  w.sections = {s};
  return w;
}

void table_seeds(const SeedDir& out) {
  // Text shared by many cells: each table would decode to four times its
  // budget of 256 MiB and 16 bytes per input byte (a 448 KiB text read 2,496
  // times, 312 times in each of eight locale slots), or the sparse one,
  // whose budget counts the bytes of its records, to twice (64 KiB 8,400
  // times). A mutant that fell just within the budget would decode all of
  // it, and while the fuzzer takes such mutants from each other, every run
  // is seconds long. The copies' texts count against the largest record's
  // text, so that there are two records, one of each text.
  out.add("db_wdbc", "budget-shared-text",
          inline_text_seed<d::GMSurveyQuestionsTable<versions::vanilla>>(db::magic_wdbc, 312));
  out.add("db_wdb2", "budget-shared-text",
          inline_text_seed<d::GMSurveyQuestionsTable<versions::cata>>(db::magic_wdb2, 2496));
  out.add("db_wdc", "budget-shared-text-dense", wdc(channels_of_long_names(2496, 0)).data);
  out.add("db_wdc", "budget-shared-text-copies", wdc(channels_of_long_names(2, 2496)).data);
  // GMSurveyQuestions 7.3.5, sparse: 8,400 offset-map entries of one record.
  Wdc sparse;
  sparse.flags = 1;
  sparse.storage = {plain(0, 0)};
  Section s;
  s.records.assign(sparse_text + 1, std::byte{'a'});  // the record is the text alone
  s.records.back() = std::byte{0};
  for (u32 i = 0; i < 8400; ++i) {
    s.offset_map.emplace_back(0, static_cast<u16>(sparse_text));
    s.offset_map_ids.push_back(i + 1);
  }
  sparse.sections = {s};
  out.add("db_wdc", "budget-shared-text-sparse", wdc(sparse).data);

  // Map 7.3.5 with every inline field common and records of 0 bytes: one
  // record and enough copy-table entries of 8 bytes that their clones pass
  // 64 MiB and 8 bytes per input byte.
  d::MapTable<versions::legion> map;
  const u64 stride = db::detail::CloneBudget::record_bytes(map.core.info.columns);
  const u64 per_entry = stride - 8 * db::detail::CloneBudget::per_input_byte;
  const u64 copies = (db::detail::CloneBudget::base + 64 * 1024) / per_entry + 1000;
  // fuzz.sh gives db_wdc inputs of up to 4 MiB.
  if (stride <= 8 * db::detail::CloneBudget::per_input_byte || copies * 8 > (u64{4} << 20) - 4096) {
    std::fprintf(stderr, "budget seed: Map records of %llu bytes need %llu copies\n",
                 static_cast<unsigned long long>(stride), static_cast<unsigned long long>(copies));
    std::exit(1);
  }
  Wdc clones;
  clones.magic = WDC5;
  clones.flags = 4;
  for (const auto& c : map.core.info.columns)
    if (!c.non_inline) clones.storage.push_back({0, 0, 0, 2, 0, 0, 0});
  Section one;
  one.record_count = 1;
  one.id_list = {1};
  for (u32 i = 0; i < copies; ++i) one.copy_table.emplace_back(100 + i, 1);
  clones.sections = {one};
  out.add("db_wdc", "budget-copy-clones", wdc(clones).data);
}

}  // namespace

void budget_seeds(const SeedDir& out) {
  tile_seeds(out);
  model_seeds(out);
  table_seeds(out);
}

}  // namespace ostrel::fuzz::seeds
