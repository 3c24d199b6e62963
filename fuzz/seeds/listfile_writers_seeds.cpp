// Seeds of the harness of two writers of one listfile CSV
// (harnesses/listfile_writers.cpp): each names the road it takes, a failing
// step with the phrase it leaves, or a kill part way.
#include <fmt/format.h>

#include <initializer_list>
#include <string_view>
#include <vector>

#include "seeds.h"

namespace ostrel::fuzz::seeds {

namespace {

// As the harness reads them.
enum Setting : std::uint8_t { no_swap = 0x01, no_links = 0x02, no_unnamed = 0x04, no_locks = 0x08, open_line = 0x10 };
enum Op : std::uint8_t { open, link, rename, exchange, unlink, make_directory, sync_directory, sync_file, lock, write,
                         ftruncate };
enum Effect : std::uint8_t { eio, enospc, eacces, einval, ewouldblock, eintr, short_write, other_writer };
enum Act : std::uint8_t { add_file, stage, commit, give_up, register_path, register_as, save_listfile, reopen };
// The paths: m/a.bin, m/b.bin, m/c.bin (there from the start), m/d.bin,
// n/e.bin, n/f.bin, g.bin, n/o/h.bin.
enum Path : std::uint8_t { a, b, c, d, e, f, g, h };

struct Fault {
  Op op;
  std::uint8_t nth;
  Effect effect;
  Act act = add_file;  // of the other writer, for other_writer: reopen an outside line
  std::uint8_t path = a;  // for reopen 8: the other writer's reopening
};

// The harness's own acts, and the forms of a leftover it lays.
enum Own : std::uint8_t { lay, child_ends, move };
enum Form : std::uint8_t { new_content, second_of_target, second_of_old, old_under_mark, running_maker,
                           other_namespace, earlier_form, target_under_mark, number_never_given, link_to_target,
                           partial };

struct Do {
  int writer;
  Act act;
  // The path; for register_as also the id, n = the byte >> 3: n below 4,
  // else 2000 + n; for a leftover its form (bits 3-6) and whether it lies
  // beside the CSV (bit 7).
  std::uint8_t path = a;
  bool hold = false;            // the harness holds the CSV's lock meanwhile
  bool own = false;             // act is one of Own
  bool hold_directory = false;  // the harness holds the project directory's lock meanwhile
};

// An outside program's line, as an act.
constexpr Do outside_line{0, reopen, 0x20};

Do own(int writer, Own act, std::uint8_t extra = 0) { return {writer, static_cast<Act>(act), extra, false, true}; }
Do leftover(int writer, Path path, Form form) { return own(writer, lay, static_cast<std::uint8_t>(path | form << 3)); }
Do csv_leftover(Form form) { return own(0, lay, static_cast<std::uint8_t>(0x80 | form << 3)); }
Do locked_directory(Do x) {
  x.hold_directory = true;
  return x;
}

std::vector<std::byte> input(std::uint8_t settings, std::initializer_list<Fault> faults, std::initializer_list<Do> acts,
                             int stop = 0) {
  std::vector<std::uint8_t> out;
  out.push_back(static_cast<std::uint8_t>(settings | (stop ? 0x20 : 0) | faults.size() << 6));
  out.push_back(static_cast<std::uint8_t>(stop ? stop - 1 : 0));
  for (const Fault& x : faults) {
    out.push_back(static_cast<std::uint8_t>(x.op | x.path << 4));
    out.push_back(static_cast<std::uint8_t>(x.nth - 1));
    out.push_back(static_cast<std::uint8_t>(x.effect | x.act << 3));
  }
  for (const Do& x : acts) {
    const bool line = !x.own && x.act == reopen && x.path == 0x20;
    out.push_back(static_cast<std::uint8_t>(x.writer | x.act << 1 | (x.hold ? 0x10 : 0) | (line ? 0x20 : 0) |
                                            (x.own ? 0x40 : 0) | (x.hold_directory ? 0x80 : 0)));
    out.push_back(line ? 0 : x.path);
  }
  const auto bytes = std::as_bytes(std::span(out));
  return {bytes.begin(), bytes.end()};
}

}  // namespace

void listfile_writers_seeds(const SeedDir& out) {
  auto add = [&](std::string_view name, const std::vector<std::byte>& bytes) {
    out.add("listfile_writers", name, bytes);
  };
  constexpr std::uint8_t plain_renames = no_swap | no_links | no_unnamed;
  // A save of three old files and a new one, then the other writer's
  // add_file and listfile save.
  const std::initializer_list<Do> four = {{0, stage, a}, {0, stage, d}, {0, stage, b}, {0, commit}};
  const std::initializer_list<Do> three_old = {{0, stage, a}, {0, stage, b}, {0, stage, c}, {0, commit}};
  const std::initializer_list<Do> busy = {{0, stage, a}, {0, stage, d}, {0, stage, b}, {0, stage, c},
                                          {0, commit},   {1, add_file, e}, {1, save_listfile}};

  // Both writers in turn: each catches up on the other's lines, a path the
  // other registered keeps its id, a rewritten CSV is read again whole.
  add("turns", input(0, {}, {{0, add_file, d}, {1, add_file, e}, {1, add_file, d}, {0, register_path, f},
                             {1, save_listfile}, {0, add_file, h}, {0, register_as, 0x45}, {1, register_as, 0x45},
                             {1, register_as, 0x44}, {0, register_as, 0x0e}, {0, register_as, 0x04},
                             {0, stage, g}, {0, register_as, 0x0e}, {0, stage, c}, {0, commit}, {1, reopen},
                             {1, add_file, g}}));
  add("turns-open-line", input(open_line, {}, {{0, add_file, d}, {1, register_path, e}, {0, save_listfile}}));
  add("no-locks", input(no_locks, {}, {{0, add_file, d}, {1, add_file, e}, {0, stage, f}, {1, stage, g},
                                       {0, commit}, {1, commit}, {0, save_listfile}}));
  // The lock: another writer holds it past the wait; one refused call
  // waits and gets it; another writer's save replaces the CSV between the
  // open and the lock of a registration.
  add("lock-held", input(0, {}, {{0, add_file, d, true}, {1, register_path, e, true}, {0, save_listfile, 0, true},
                                 {0, reopen, 0, true}}));
  add("lock-busy-once", input(0, {{lock, 1, ewouldblock}, {lock, 4, eintr}}, {{0, add_file, d}, {0, add_file, e}}));
  add("lock-on-a-replaced-csv",
      input(0, {{lock, 1, other_writer, save_listfile}}, {{1, add_file, f}, {0, add_file, d}}));
  // An append that fails is cut back: its flush fails, or its second part.
  add("append-cut-back", input(0, {{sync_file, 1, eio}}, {{0, register_path, d}, {1, register_path, e}}));
  add("append-cut-fails", input(0, {{sync_file, 1, eio}, {ftruncate, 1, eio}}, {{0, register_path, d}}));
  add("append-in-parts", input(0, {{write, 1, short_write}, {write, 2, eintr}}, {{0, register_path, d}}));
  add("append-part-fails", input(0, {{write, 1, short_write}, {write, 2, eio}}, {{0, register_path, d}}));
  add("append-fails", input(0, {{write, 1, enospc}}, {{0, add_file, d}, {0, register_as, 0x23}}));
  add("csv-cannot-be-opened", input(0, {{open, 2, eacces}}, {{0, add_file, d}, {0, add_file, e}}));
  // Without locks, an outside line lands between a writer's look at the
  // CSV's end and its own line.
  add("outside-line-within",
      input(no_locks, {{write, 1, other_writer, reopen}}, {{0, register_path, d}, {1, add_file, e}}));
  add("outside-line-before-flush", input(no_locks, {{sync_file, 1, other_writer, reopen}, {sync_file, 1, eio}},
                                         {{0, register_path, d}, {1, add_file, e}}));
  add("outside-lines", input(0, {}, {outside_line, {0, stage, d}, outside_line, {0, give_up}, {1, add_file, d}}));
  // A save's lines stay, whether it commits or is given up, after another
  // writer's line or rewrite, with the CSV's lock held by another, and with
  // faults where a failed save once cut its lines.
  add("save-commits", input(0, {}, {{0, stage, d}, {0, stage, e}, {0, register_as, 0x27}, {0, stage, a}, {0, commit}}));
  add("save-cut", input(0, {}, {{0, stage, d}, {0, stage, e}, {0, give_up}, {0, add_file, f}}));
  add("save-kept-appended", input(0, {}, {{0, stage, d}, {1, add_file, e}, {0, give_up}, {0, add_file, f}}));
  add("save-kept-rewritten", input(0, {}, {{0, stage, d}, {1, save_listfile}, {0, give_up}}));
  add("save-kept-locked", input(0, {}, {{0, stage, d}, {0, give_up, 0, true}}));
  add("save-cut-fails", input(0, {{ftruncate, 1, eio}}, {{0, stage, d}, {0, give_up}}));
  add("save-cut-unflushed", input(0, {{sync_file, 1, eio}}, {{0, stage, d}, {0, give_up}, {0, add_file, e}}));
  // Without locks likewise, with faults where they were once blanked.
  add("save-blanked", input(no_locks, {}, {{0, stage, d}, {0, stage, e}, {0, give_up}, {1, add_file, f}}));
  add("save-blank-fails", input(no_locks, {{write, 2, eio}}, {{0, stage, d}, {0, give_up}}));
  add("save-blank-part-fails",
      input(no_locks, {{write, 2, short_write}, {write, 3, eio}}, {{0, stage, d}, {0, give_up}}));
  add("save-blank-unflushed", input(no_locks, {{sync_file, 1, eio}}, {{0, stage, d}, {0, give_up}, {1, add_file, e}}));
  add("save-lines-unflushed", input(0, {{sync_file, 1, eio}}, {{0, stage, d}, {0, commit}}));
  add("other-writer-within-commit", input(0, {{rename, 1, other_writer, add_file, e}}, {{0, stage, d}, {0, stage, a},
                                                                                         {0, commit}}));
  add("other-writer-within-save", input(0, {{sync_file, 1, other_writer, commit}}, {{1, stage, e}, {0, stage, d},
                                                                                       {0, commit}, {1, give_up}}));
  // The swap road: a swap fails, and the swap back too.
  add("swap-fails", input(0, {{exchange, 2, eio}}, four));
  add("swap-fails-unflushed", input(0, {{exchange, 2, eio}, {sync_directory, 1, eio}}, four));
  add("swap-back-fails", input(0, {{exchange, 2, eio}, {exchange, 3, eacces}}, four));
  add("created-stays", input(0, {{exchange, 2, eio}, {unlink, 1, eacces}}, four));
  // The link road: a rename fails, its spare link cannot be removed, a
  // created file cannot be, a link cannot be renamed back.
  add("link-rename-fails", input(no_swap, {{rename, 3, eio}}, four));
  add("link-undo-fails", input(no_swap, {{rename, 3, eio}, {rename, 4, eacces}, {unlink, 2, eacces}}, four));
  add("link-spare-stays", input(no_swap, {{rename, 3, eio}, {unlink, 1, eacces}}, four));
  // The copy road: a copy cannot be made, a rename fails after the copies
  // were made, a copy cannot be renamed back.
  add("copy-cannot-be-made", input(plain_renames, {{open, 11, enospc}}, three_old));
  add("copy-source-unreadable", input(plain_renames, {{open, 10, eacces}}, three_old));
  add("copy-rename-fails", input(plain_renames, {{rename, 7, eio}}, three_old));
  add("copy-undo-fails", input(plain_renames, {{rename, 7, eio}, {rename, 8, eacces}}, three_old));
  add("copy-spare-stays", input(plain_renames, {{rename, 7, eio}, {unlink, 1, eacces}}, three_old));
  // Staging: a temporary that cannot be removed, a directory that cannot
  // be made, one that cannot be flushed, a staged file that gets no name.
  // A temporary this process could not remove stays when a later save of
  // its file, after a reopen, clears leftovers: its own are not others'.
  add("temporary-stays", input(no_unnamed, {{unlink, 1, eacces}}, {{0, stage, d}, {0, stage, a}, {0, give_up},
                                                                   {0, reopen}, {0, add_file, d}}));
  add("temporary-stays-add-file", input(no_unnamed, {{write, 1, eio}, {unlink, 1, eacces}}, {{0, add_file, d}}));
  add("directory-not-made", input(0, {{make_directory, 1, eacces}}, {{0, add_file, h}}));
  add("directory-not-flushed", input(0, {{sync_directory, 1, eio}}, {{0, add_file, d}, {0, stage, a}, {0, stage, h},
                                                                     {0, commit}}));
  add("unnamed-not-linked", input(0, {{link, 1, eacces}}, four));
  add("unnamed-not-named", input(0, {{link, 1, eacces}, {open, 8, eacces}}, four));
  add("listfile-save-fails", input(no_unnamed, {{exchange, 1, eio}}, {{0, save_listfile}}));
  add("listfile-save-leaves", input(0, {{exchange, 1, eio}, {unlink, 1, eacces}}, {{0, save_listfile}}));
  add("listfile-save-unflushed", input(0, {{sync_directory, 1, eio}}, {{0, save_listfile}}));
  // Kills part way, where names can be swapped and where they can only be
  // renamed; the later is in a listfile save, which leaves its temporary.
  for (int stop : {13, 16, 19}) add(fmt::format("kill-swaps-{}", stop), input(0, {}, busy, stop));
  for (int stop : {7, 13, 19, 25}) add(fmt::format("kill-renames-{}", stop), input(plain_renames, {}, busy, stop));
  add("kill-listfile-save", input(no_unnamed, {}, busy, 39));

  // Torn appends without locks: a part of a writer's line lands, and in the
  // gap the other writer's registration waits for the line's end and gives
  // up, or its listfile save is refused, or it opens its client again,
  // reading the part, and would save, or a program outside appends a line
  // after the part, so that the line is not written whole. With locks the
  // other waits for the lock instead. A last line that never ends is waited
  // for and given up on.
  const std::initializer_list<Do> torn = {{0, register_path, d}, {1, add_file, e}, {0, add_file, f}};
  add("torn-append-waited-for", input(no_locks, {{write, 1, short_write}, {write, 2, other_writer, add_file, e}},
                                      torn));
  add("torn-append-beside-a-save",
      input(no_locks, {{write, 1, short_write}, {write, 2, other_writer, save_listfile}}, torn));
  add("torn-append-not-whole", input(no_locks, {{write, 1, short_write}, {write, 2, other_writer, reopen}}, torn));
  add("torn-append-read", input(no_locks, {{write, 1, short_write}, {write, 2, other_writer, reopen, 8}}, torn));
  add("torn-append-read-and-saved",
      input(no_locks, {{write, 1, short_write}, {write, 2, other_writer, reopen, 8}, {write, 2, other_writer,
                                                                                     save_listfile}},
            torn));
  add("torn-append-locked", input(0, {{write, 1, short_write}, {write, 2, other_writer, add_file, e}}, torn));
  add("open-line-given-up", input(no_locks | open_line, {}, {{0, add_file, d}, {1, register_path, e},
                                                              {0, save_listfile}, {0, add_file, f}}));
  // Leftovers of processes that are gone, of one that runs, of another
  // namespace and of the earlier form, beside a file and beside the CSV;
  // the next saves remove what nothing needs and keep the rest.
  add("leftovers-beside-saves",
      input(0, {}, {leftover(0, a, new_content), leftover(0, a, second_of_target), leftover(0, a, second_of_old),
                    leftover(0, a, old_under_mark), leftover(0, a, running_maker), leftover(0, a, other_namespace),
                    leftover(0, a, earlier_form), leftover(0, a, target_under_mark),
                    leftover(0, a, number_never_given), leftover(0, a, link_to_target), leftover(0, a, partial),
                    leftover(1, d, new_content),
                    csv_leftover(new_content), csv_leftover(second_of_target), csv_leftover(second_of_old),
                    csv_leftover(running_maker), {0, reopen}, {0, add_file, a}, {1, reopen}, {1, add_file, d},
                    {0, save_listfile}}));
  // Beside them a save fails: its rename and the undo of it fail, and the
  // old file it keeps stays through the next save of the file.
  add("leftovers-beside-failing-saves",
      input(no_swap, {{rename, 3, eio}, {rename, 4, eacces}, {unlink, 2, eacces}},
            {leftover(0, a, second_of_old), leftover(0, a, new_content), leftover(0, b, old_under_mark),
             leftover(0, b, running_maker), leftover(0, d, new_content), {0, reopen}, {0, stage, a}, {0, stage, d},
             {0, stage, b}, {0, commit}, {0, reopen}, {0, stage, a}, {0, stage, d}, {0, stage, b}, {0, commit}}));
  // A save held open by the other writer in the same directory is a live
  // process's: a save of its file keeps its staged file.
  add("open-save-beside", input(no_unnamed, {}, {own(1, move), {1, stage, a}, {0, reopen}, {0, add_file, a},
                                                 {1, commit}}));
  // The child of a kill lays leftovers and saves until the kill; the parent
  // then saves beside what it left, and its saves fail.
  const std::initializer_list<Do> after_kill = {
      leftover(0, a, second_of_old), leftover(0, b, running_maker), {0, stage, a}, {0, stage, b}, {0, stage, c},
      {0, commit}, {1, add_file, e}, own(0, child_ends), {0, stage, a}, {0, stage, b}, {0, stage, c}, {0, commit},
      {1, add_file, e}, {0, save_listfile}};
  for (int stop : {22, 26, 28, 31})
    add(fmt::format("kill-then-failing-saves-{}", stop), input(plain_renames, {{rename, 7, eio}}, after_kill, stop));
  add("kill-then-torn-append",
      input(no_locks, {{write, 1, short_write}, {write, 2, other_writer, add_file, d}},
            {{0, stage, a}, {0, stage, b}, {0, commit}, own(0, child_ends), {0, register_path, e}, {0, add_file, a}},
            9));
  // Two commits into one project directory: the other's comes within the
  // first's and waits for the directory's lock, or comes before it and
  // lands whole first; without locks it does not come within. The
  // harness holds the lock over a commit.
  const std::initializer_list<Do> two = {own(1, move), {1, stage, a}, {1, stage, b}, {1, stage, c}, {0, stage, a},
                                         {0, stage, b}, {0, stage, c}, {0, commit}, {1, commit}};
  add("two-commits-one-waits", input(0, {{exchange, 2, other_writer, commit}}, two));
  add("two-commits-one-first", input(0, {{sync_file, 1, other_writer, commit}}, two));
  add("two-commits-no-locks", input(no_locks, {{exchange, 2, other_writer, commit}}, two));
  add("two-commits-renames", input(plain_renames, {{rename, 10, other_writer, commit}}, two));
  add("commit-lock-held", input(0, {}, {locked_directory({0, add_file, d}), {0, stage, a},
                                        locked_directory({0, commit}), {0, add_file, a}}));
}

}  // namespace ostrel::fuzz::seeds
