// A string block and strings appended to it. The input is sections (a
// little-endian u32 length and that many bytes): the block as read from a
// chunk, then up to 15 strings to add. The block rewrites its input byte for
// byte; every add lands at the end without moving an earlier string, and
// the written block reads back with each string where it was added.
#include <string>
#include <string_view>
#include <vector>

#include "core/string_block.h"
#include "harness.h"

using namespace ostrel;
using ostrel::formats::StringBlock;

namespace {

std::string_view text_of(fuzz::Input bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

// What a re-read finds at a string's offset: the string up to its first zero.
std::string_view as_reread(std::string_view text) { return text.substr(0, text.find('\0')); }

}  // namespace

OSTREL_FUZZ_HARNESS(string_block) {
  const auto parts = fuzz::sections(data, 16);
  const fuzz::Input blob = parts.empty() ? fuzz::Input{} : parts[0];
  StringBlock block;
  (void)block.read(blob);
  if (block.size() != blob.size()) fuzz::finding("string block", "the size is not the blob's");
  std::vector<std::byte> out;
  if (auto r = block.write(out); !r) fuzz::finding("string block", "a read block does not write: " + r.error().message);
  fuzz::expect_same_bytes(blob, out, "string block (rewrite of the input)");

  const std::vector<StringBlock::Entry> read_entries = block.entries();
  struct Added {
    u32 offset;
    std::string_view text;
  };
  std::vector<Added> added;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const std::string_view text = text_of(parts[i]);
    const u32 before = block.size();
    const u32 offset = block.add(text);
    if (offset < before) fuzz::finding("string block", "an added string lands inside the block");
    if (u64{block.size()} != u64{offset} + text.size() + 1)
      fuzz::finding("string block", "an added string does not end the block with its terminator");
    if (!text.empty() && block.at(offset) != text) fuzz::finding("string block", "an added string is not at its offset");
    added.push_back({offset, text});
  }
  for (const auto& e : read_entries)
    if (block.at(e.offset) != e.value) fuzz::finding("string block", "an add moved a string that was read");

  out.clear();
  if (auto r = block.write(out); !r)
    fuzz::finding("string block", "a block with added strings does not write: " + r.error().message);
  if (out.size() != block.size()) fuzz::finding("string block", "the written block is not of the block's size");
  StringBlock again;
  (void)again.read(out);
  for (const auto& e : read_entries)
    if (again.at(e.offset) != e.value) fuzz::finding("string block", "a string that was read does not read back");
  for (const auto& a : added)
    if (again.at(a.offset) != as_reread(a.text))
      fuzz::finding("string block", format("the string added at {} does not read back", a.offset));
  std::vector<std::byte> rewritten;
  (void)again.write(rewritten);
  fuzz::expect_same_bytes(out, rewritten, "string block");
}
