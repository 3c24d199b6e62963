// A whole model with its satellites, read through an in-memory CASC client
// by every era's road. The input is a run of sections, each a little-endian
// u32 length and that many bytes (a last section runs to the end): section 0
// is the model file fuzz\m.m2; section i from 1 on is the file of
// FileDataID i, and also, by name, view i - 1 (fuzz\m00.skin, fuzz\m01.skin)
// for i = 1, 2 and the .anim file of animation i - 3, variation 0, from
// i = 3 on. A model that reads validates without fault, is written to a
// fresh client, read back and written again: the two writes must store the
// same files.
#include "formats/m2/model_files.h"
#include "harness.h"
#include "wdt/fake_file_system.h"

using namespace ostrel;
using ostrel::formats::m2::detail::M2;
using ostrel::test::FakeFileSystem;

namespace {

const FileKey model_key("fuzz\\m.m2");

FakeFileSystem client_of(fuzz::Input data) {
  FakeFileSystem fs;
  fs.casc = true;
  std::vector<fuzz::Input> sections;
  std::size_t pos = 0;
  while (pos < data.size() && sections.size() < 64) {
    if (data.size() - pos < 4) {
      sections.push_back(data.subspan(pos));
      break;
    }
    const std::size_t n = std::min<std::size_t>(formats::detail::load_u32(data, pos), data.size() - pos - 4);
    sections.push_back(data.subspan(pos + 4, n));
    pos += 4 + n;
  }
  if (sections.empty()) sections.push_back({});
  fs.put(*model_key.path, sections[0], 1000);
  const formats::m2::SatellitePaths paths("fuzz\\m.m2");
  for (u32 i = 1; i < sections.size(); ++i) {
    fs.unnamed[i] = std::vector<std::byte>(sections[i].begin(), sections[i].end());
    if (i <= 2)
      fs.put(paths.view_name(i - 1), sections[i]);
    else
      fs.put(paths.anim_name({static_cast<u16>(i - 3), 0}), sections[i]);
  }
  return fs;
}

template <ClientVersion V>
void model_fixed_point(fuzz::Input data, std::string_view what) {
  FakeFileSystem client = client_of(data);
  M2<V> first;
  if (!first._read_files(client, model_key)) return;
  first.validate();
  FakeFileSystem written;
  written.casc = true;
  if (!first._write_files(written, model_key)) return;
  const auto stored = written.added;
  M2<V> second;
  if (auto r = second._read_files(written, model_key); !r)
    fuzz::finding(what, "the written files do not read back: " + r.error().message);
  if (auto w = second._write_files(written, model_key); !w)
    fuzz::finding(what, "the re-read model does not write: " + w.error().message);
  for (const auto& [path, bytes] : stored) fuzz::expect_same_bytes(bytes, written.added.at(path), what);
}

}  // namespace

OSTREL_FUZZ_HARNESS(m2_model) {
  model_fixed_point<versions::vanilla>(data, "model 1.12.1");
  model_fixed_point<versions::wotlk>(data, "model 3.3.5");
  model_fixed_point<versions::cata>(data, "model 4.3.4");
  model_fixed_point<versions::wod>(data, "model 6.2.4");
  model_fixed_point<versions::legion>(data, "model 7.3.5");
  model_fixed_point<versions::bfa>(data, "model 8.3.7");
  model_fixed_point<versions::the_war_within>(data, "model 11.2.7");
}
