// Client-database reads and writes through the type-erased core, against
// memcpy of the same file into new memory (copy_of), both measured in this
// run: a read returns new records and a write new bytes, so the copy
// allocates its output as they do (medians; the two take turns round by
// round, so that the copy sees the caches the read or write left, not the
// file it copied the round before; the default allocator). Every read is
// checked against the records it must give and every unchanged rewrite
// against the bytes it was read from. The fixtures are laid out with the
// tests' byte builders (bench/map_tables.h).
//
// Printed per case: each repeat's ratio, then the median and the spread of
// the repeats. The targets: read / memcpy and write / memcpy of
// Map 3.3.5 (WDBC, 50,000 records) >= 0.06 each, of Map 9.2.7 (WDC3, 50,000
// records) >= 0.05 and >= 0.04, a table read's peak RSS growth <= 3 times
// the file's size (measured in a child process forked for it), and 100,000
// records costing at most 12 times 10,000 (1.2 times as much per record).
// Map 9.2.7 with half its records repeating the others, which a write folds
// into the copy table, is read and written against memcpy with no target.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench_util.h"
#include "db/tables/by_name/ChatChannels.h"
#include "db/tables/by_name/CraftingReagentRequirement.h"
#include "db/wdc_layouts.h"
#include "map_tables.h"

using namespace ostrel;
using namespace ostrel::bench;
namespace d = ostrel::db::tables::detail;
using Bytes = std::vector<std::byte>;
using Crafting = d::CraftingReagentRequirementTable<versions::dragonflight>;
using Channels = d::ChatChannelsTable<versions::shadowlands>;

namespace {

constexpr int rounds = 15;

template <class T>
T read_table(std::span<const std::byte> bytes) {
  T t;
  if (auto r = t.core.read(bytes); !r) fail_bench(r.error().message.c_str());
  return t;
}

// What a round produced, checked after its clock stopped: the records a
// read gave, or the bytes a write or the copy gave.
template <class R>
struct Checker {
  const std::vector<R>& records;
  const Bytes& file;
  bool operator()(const db::RecordVector<R>& r) const { return std::ranges::equal(r, records); }
  bool operator()(const Bytes& b) const { return b == file; }
  bool operator()(u64 n) const { return n == records.size(); }
};

// Repeats of one comparison: each repeat's ratio (the baseline's time over
// the measured one's), then their median and range.
template <class M, class B, class C>
void ratio_line(const char* name, const char* what, int repeats, double target, bool at_least, M&& measured,
                B&& baseline, C&& check) {
  std::vector<double> ratios;
  std::vector<double> ms;
  std::printf("%s %s:", name, what);
  for (int i = 0; i < repeats; ++i) {
    const Medians m = compare_in_turns(rounds, measured, baseline, check);
    ratios.push_back(m.baseline / m.measured);
    ms.push_back(m.measured * 1e3);
    std::printf(" %.4f (%.1f ms, memcpy %.2f ms)", ratios.back(), m.measured * 1e3, m.baseline * 1e3);
    std::fflush(stdout);
  }
  const auto [lo, hi] = std::minmax_element(ratios.begin(), ratios.end());
  std::printf("\n%s %s / memcpy: median %.4f, spread %.4f-%.4f, %.1f ms", name, what, median(ratios), *lo, *hi,
              median(ms));
  if (target > 0)
    std::printf(" (target %s %.2f)\n", at_least ? ">=" : "<=", target);
  else
    std::printf(" (no target)\n");
  std::fflush(stdout);
}

u64 status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::size_t n = std::strlen(field);
  while (std::getline(in, line))
    if (line.compare(0, n, field) == 0) return std::stoull(line.substr(n + 1));
  return 0;
}

// Peak resident memory a fresh process gains while it reads the table, over
// the file's size: the child starts with the file in memory and its peak
// reset to what it holds.
template <class T>
double read_rss_growth(const Bytes& file) {
  int fds[2];
  if (pipe(fds) != 0) fail_bench("pipe");
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
      std::fputs("5", f);
      std::fclose(f);
    }
    const u64 before = status_kib("VmRSS:");
    u64 peak = 0;
    {
      const T t = read_table<T>(file);
      peak = status_kib("VmHWM:");
      if (t.records.empty()) peak = 0;
    }
    const double growth = static_cast<double>(peak - before) * 1024.0;
    if (write(fds[1], &growth, sizeof growth) != sizeof growth) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  double growth = 0;
  const bool ok = read(fds[0], &growth, sizeof growth) == sizeof growth;
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!ok || status != 0) fail_bench("the RSS child failed");
  return growth / static_cast<double>(file.size());
}

template <class T>
void rss_line(const char* name, const Bytes& file, std::size_t records) {
  std::vector<double> g;
  for (int i = 0; i < 5; ++i) g.push_back(read_rss_growth<T>(file));
  const auto [lo, hi] = std::minmax_element(g.begin(), g.end());
  const double floor = static_cast<double>(records * sizeof(typename T::record_type)) / static_cast<double>(file.size());
  std::printf("%s read: peak RSS growth / file size: median %.2f, spread %.2f-%.2f (target <= 3; the record "
              "vector alone, %zu x %zu bytes, is %.2f)\n",
              name, median(g), *lo, *hi, records, sizeof(typename T::record_type), floor);
  std::fflush(stdout);
}

// A table whose records repeat others, read and written unchanged against
// memcpy of its file into new memory: the write folds the repeats into the
// copy table again. The file is small beside the records it holds, so the
// ratios are reported as measured.
template <class T, class R>
void folded_case(const char* name, const TableFixture<R>& f) {
  std::printf("%s: %.2f MB, %zu records\n", name, f.file.size() / 1e6, f.records.size());
  const Checker<R> check{f.records, f.file};
  // The baseline of both: the file copied into new memory.
  auto copy = [&] { return copy_of(f.file); };
  const T table = read_table<T>(f.file);
  if (!check(table.records)) fail_bench("the table read wrong records");
  ratio_line(name, "read", 3, 0, true, [&] { return read_table<T>(f.file).records; }, copy, check);
  ratio_line(name, "write", 3, 0, true, [&] { return must(table.core.write(db::EncryptedPolicy::Preserve)); }, copy,
             check);
}

// One table's four figures: read and unchanged write against memcpy into
// new memory, and the read's memory.
template <class T, class R>
void table_case(const char* name, const TableFixture<R>& f, double read_target, double write_target) {
  std::printf("%s: %.2f MB, %zu records\n", name, f.file.size() / 1e6, f.records.size());
  rss_line<T>(name, f.file, f.records.size());
  const Checker<R> check{f.records, f.file};
  // The baseline of both: the file copied into new memory.
  auto copy = [&] { return copy_of(f.file); };
  const T table = read_table<T>(f.file);
  if (!check(table.records)) fail_bench("the table read wrong records");
  ratio_line(name, "read", 3, read_target, true, [&] { return read_table<T>(f.file).records; }, copy, check);
  ratio_line(name, "write", 3, write_target, true, [&] { return must(table.core.write(db::EncryptedPolicy::Preserve)); },
             copy, check);
}

// What one round of the scaling case produced, with the check of the
// fixture it came from.
template <class R, class Out>
struct FromFixture {
  const Checker<R>* check;
  Out out;
};

// One side reads or writes the large table, the other the small one, one
// table a round, each result freed after its clock stopped (so that no round
// holds more than its own table); they take turns in blocks of rounds. The
// figures are each side's cost per record and the ratio of the two times.
template <class T, class R>
void scaling(const char* name, const TableFixture<R>& large, const TableFixture<R>& small) {
  const T large_read = read_table<T>(large.file), small_read = read_table<T>(small.file);
  const Checker<R> large_check{large.records, large.file}, small_check{small.records, small.file};
  auto check = [](const auto& round) { return (*round.check)(round.out); };
  auto read = [](const TableFixture<R>& f, const Checker<R>& c) {
    return [&f, &c] { return FromFixture<R, db::RecordVector<R>>{&c, read_table<T>(f.file).records}; };
  };
  auto write = [](const T& t, const Checker<R>& c) {
    return [&t, &c] { return FromFixture<R, Bytes>{&c, must(t.core.write(db::EncryptedPolicy::Preserve))}; };
  };
  auto line = [&](const char* what, const Medians& m) {
    const double large_each = m.measured / static_cast<double>(large.records.size()),
                 small_each = m.baseline / static_cast<double>(small.records.size());
    std::printf("%s %s: 100,000 records %.0f ns per record, 10,000 records %.0f ns per record (medians of %d "
                "rounds; page faults per round %.0f and %.0f)\n",
                name, what, large_each * 1e9, small_each * 1e9, m.rounds, m.measured_faults, m.baseline_faults);
    std::printf("%s 100,000 / 10,000 records: %s ratio %.2f, per record %.3f (target <= 12, per record 1.2)\n", name,
                what, m.measured / m.baseline, large_each / small_each);
    std::fflush(stdout);
  };
  line("read", compare(rounds, read(large, large_check), read(small, small_check), check));
  line("write", compare(rounds, write(large_read, large_check), write(small_read, small_check), check));
}

// CraftingReagentRequirement 10.2.7 laid out with the test byte builder: n
// records, `copies` more as copy-table entries, and a relationship map keyed
// by id (flag 0x2, WDC5) or by index.
Bytes crafting_file(u32 n, u32 copies, bool id_keyed) {
  using namespace ostrel::test::dbfix;
  Wdc w;
  w.magic = 0x35434457;
  w.record_size = 4;
  w.flags = id_keyed ? 6 : 4;
  w.storage = {plain(0, 32)};
  Section s;
  s.record_count = n;
  s.records.reserve(4 * std::size_t(n));
  std::vector<std::pair<u32, u32>> entries;
  for (u32 i = 0; i < n; ++i) {
    const u32 v = i * 3;
    const auto* b = reinterpret_cast<const std::byte*>(&v);
    s.records.insert(s.records.end(), b, b + 4);
    s.id_list.push_back(100 + i);
    // Keyed in reverse, so that no lookup can take the next record.
    entries.emplace_back(i % 97, id_keyed ? 100 + (n - 1 - i) : n - 1 - i);
  }
  for (u32 c = 0; c < copies; ++c) s.copy_table.emplace_back(10000000 + c, 100 + (c * 7919) % n);
  s.relationships = relationship_block(n, entries);
  w.sections = {s};
  return wdc(w).data;
}

// `encoded` records and `copies` more; the first record's parent is (encoded - 1) % 97.
auto crafting_read(const Bytes& file, u32 encoded, u32 copies) {
  return [&file, encoded, copies] {
    const Crafting t = read_table<Crafting>(file);
    const bool ok = t.records.size() == u64(encoded) + copies &&
                    t.records[0].modified_crafting_category_id == static_cast<i32>((encoded - 1) % 97) &&
                    (!copies || t.records[encoded].id == 10000000);
    return ok ? u64(t.records.size()) : u64(0);
  };
}

void crafting() {
  const Bytes plain = crafting_file(100000, 0, false), keyed = crafting_file(100000, 0, true),
              copies = crafting_file(50000, 50000, false);
  auto check = [](u64 n) { return n == 100000; };
  const Medians k = compare(rounds, crafting_read(keyed, 100000, 0), crafting_read(plain, 100000, 0), check);
  const Medians c = compare(rounds, crafting_read(copies, 50000, 50000), crafting_read(plain, 100000, 0), check);
  std::printf("CraftingReagentRequirement 100,000 records: index-keyed %.1f ms, id-keyed %.1f ms, 50,000 + 50,000 "
              "copies %.1f ms\n",
              k.baseline * 1e3, k.measured * 1e3, c.measured * 1e3);
  std::printf("id-keyed relationship file / plain file ratio %.3f (target <= 3)\n", k.measured / k.baseline);
  std::printf("50,000 copy entries / plain file ratio %.3f (target <= 3)\n", c.measured / c.baseline);
}

// ChatChannels 9.2.7: the same 16,000 records in one section and in a
// section each, whose string references reach across all the sections.
void sections(bool profile) {
  using namespace ostrel::test::dbfix;
  constexpr u32 n = 16000;
  std::vector<Channel> channels;
  std::vector<std::vector<Channel>> each;
  for (u32 i = 0; i < n; ++i) {
    const std::string number = std::to_string(i);
    channels.push_back({i + 1, "Channel " + number, i % 4 ? std::string() : "c" + number, i % 7, 0, 0});
    each.push_back({channels.back()});
  }
  const Bytes one = wdc(channel_file(WDC3, {channels})).data, many = wdc(channel_file(WDC3, each)).data;
  auto check = [&](const Channels& t) {
    if (t.records.size() != n) return false;
    for (u32 i = 0; i < n; ++i)
      if (t.records[i].id != static_cast<i32>(channels[i].id) || t.records[i].name != channels[i].name ||
          t.records[i].shortcut != channels[i].shortcut)
        return false;
    return true;
  };
  if (profile) {
    u64 total = 0;
    for (int i = 0; i < 400; ++i) total += read_table<Channels>(many).records.size();
    std::printf("%llu\n", static_cast<unsigned long long>(total));
    return;
  }
  const Medians m = compare(rounds, [&] { return read_table<Channels>(many); }, [&] { return read_table<Channels>(one); },
                            check);
  std::printf("ChatChannels 9.2.7 WDC3 16,000 records: one section %.1f ms (%.2f MB), 16,000 sections %.1f ms (%.2f MB)\n",
              m.baseline * 1e3, one.size() / 1e6, m.measured * 1e3, many.size() / 1e6);
  std::printf("16,000 sections / one section read ratio %.3f (target <= 3)\n", m.measured / m.baseline);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  auto run = [&](const char* name) { return only.empty() || only == name; };
  if (run("wdbc")) table_case<MapWotlk>("Map 3.3.5 WDBC", wotlk_map(50000), 0.06, 0.06);
  if (run("wdc3")) table_case<MapShadowlands>("Map 9.2.7 WDC3", shadowlands_map(50000), 0.05, 0.04);
  if (run("folded"))
    folded_case<MapShadowlands>("Map 9.2.7 WDC3, 25,000 records and 25,000 copies", shadowlands_map(25000, 25000));
  if (run("scaling")) {
    scaling<MapWotlk>("Map 3.3.5 WDBC", wotlk_map(100000), wotlk_map(10000));
    scaling<MapShadowlands>("Map 9.2.7 WDC3", shadowlands_map(100000), shadowlands_map(10000));
  }
  // Loops of one operation alone, for a profiler.
  if (only == "profile-wdbc-read" || only == "profile-wdbc-write" || only == "profile-wdc3-read" ||
      only == "profile-wdc3-write") {
    const bool wdbc_file = only.find("wdbc") != std::string::npos, reading = only.find("read") != std::string::npos;
    const Bytes file = wdbc_file ? wotlk_map(50000).file : shadowlands_map(50000).file;
    auto loop = [&]<class T>(T table) {
      u64 n = 0;
      for (int i = 0; i < 40; ++i) n += reading ? read_table<T>(file).records.size() : must(table.core.write(db::EncryptedPolicy::Preserve)).size();
      std::printf("%llu\n", static_cast<unsigned long long>(n));
    };
    if (wdbc_file)
      loop(read_table<MapWotlk>(file));
    else
      loop(read_table<MapShadowlands>(file));
  }
  if (run("crafting")) crafting();
  if (run("sections")) sections(false);
  if (only == "profile-sections") sections(true);
  return 0;
}
