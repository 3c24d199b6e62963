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

constexpr u32 long_text = 65535;

// A string block of an empty text and then one of 65,535 letters: every
// offset from 1 up reads a long text.
std::vector<std::byte> long_text_block() {
  std::vector<std::byte> block(long_text + 2, std::byte{'a'});
  block.front() = block.back() = std::byte{0};
  return block;
}

// The first record of a WDBC or WDB2 table the project's writer makes, with
// `text` in every string cell (at offset 1 of its block), repeated `records`
// times before the long text block.
template <class T>
std::vector<std::byte> inline_text_seed(u32 magic, u32 records) {
  T one;
  auto& r = one.records.emplace_back();
  r.id = 1;
  if constexpr (requires { r.question.values; })
    for (auto& v : r.question.values) v = "x";
  else
    r.question = "x";
  auto bytes = one.core.write_as(magic, db::EncryptedPolicy::Preserve);
  if (!bytes) {
    std::fprintf(stderr, "budget seed: %s\n", bytes.error().message.c_str());
    std::exit(1);
  }
  const std::size_t header = magic == db::magic_wdbc ? 20 : 48;
  const u32 record_size = u32_at(*bytes, 12);
  const std::vector<std::byte> block = long_text_block();
  DbBytes file;
  file.add(std::span(*bytes).first(header));
  std::memcpy(file.data.data() + 4, &records, 4);
  const u32 block_size = static_cast<u32>(block.size());
  std::memcpy(file.data.data() + 16, &block_size, 4);
  if (magic == db::magic_wdb2)  // no id index, no copy table
    for (std::size_t at : {32, 36, 44}) std::memset(file.data.data() + at, 0, 4);
  // The writer's first record sits after the header and, in WDB2, its index.
  const std::size_t first = bytes->size() - u32_at(*bytes, 16) - record_size -
                            (magic == db::magic_wdb2 ? u32_at(*bytes, 44) : 0);
  for (u32 i = 0; i < records; ++i) file.add(std::span(*bytes).subspan(first, record_size));
  file.add(block);
  return file.data;
}

// ChatChannels 9.2.7 (wdc_layouts.h) of `records` records whose names all
// read the long text, and `copies` copy-table entries of the first.
Wdc channels_of_long_names(u32 records, u32 copies) {
  Wdc w;
  w.record_size = 11;
  w.flags = 4;
  w.bitpacked_data_offset = 8;
  w.storage = channel_storage();
  Section s;
  s.record_count = records;
  s.strings = long_text_block();
  for (u32 k = 0; k < records; ++k) {
    BitRecord r(11);
    // Offsets count from the field: the block follows the records.
    r.put(0, 32, records * 11 + 1 - k * 11);
    r.put(32, 32, records * 11 - (k * 11 + 4));
    s.records.insert(s.records.end(), r.data.begin(), r.data.end());
    s.id_list.push_back(k + 1);
  }
  for (u32 i = 0; i < copies; ++i) s.copy_table.emplace_back(100000 + i, 1);
  w.sections = {s};
  return w;
}

void table_seeds(const SeedDir& out) {
  // Text shared by many cells: each table would decode to twice its budget
  // of 256 MiB and 16 bytes per input byte (the 64 KiB text read 8,400
  // times, or 1,040 times in each of eight locale slots). Twice: a mutant
  // that fell just within the budget would decode all of it, some 270 MB
  // of text, and while the fuzzer takes them from each other, every run is
  // seconds long.
  out.add("db_wdbc", "budget-shared-text",
          inline_text_seed<d::GMSurveyQuestionsTable<versions::vanilla>>(db::magic_wdbc, 1040));
  out.add("db_wdb2", "budget-shared-text",
          inline_text_seed<d::GMSurveyQuestionsTable<versions::cata>>(db::magic_wdb2, 8400));
  out.add("db_wdc", "budget-shared-text-dense", wdc(channels_of_long_names(8400, 0)).data);
  out.add("db_wdc", "budget-shared-text-copies", wdc(channels_of_long_names(1, 10000)).data);
  // GMSurveyQuestions 7.3.5, sparse: 8,400 offset-map entries of one record.
  Wdc sparse;
  sparse.flags = 1;
  sparse.storage = {plain(0, 0)};
  Section s;
  s.records = long_text_block();
  s.records.erase(s.records.begin());  // the record is the text alone
  for (u32 i = 0; i < 8400; ++i) {
    s.offset_map.emplace_back(0, static_cast<u16>(long_text));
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
