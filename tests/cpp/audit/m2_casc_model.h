#pragma once
// The M2 builders' Legion client as files of a CASC storage, with one unknown
// chunk in the model file and two in the skeleton file.
#include <algorithm>

#include "audit_client.h"
#include "m2/model_files_fixtures.h"

namespace audit_test {

struct CascModel {
  bool skeleton = false;
  std::optional<std::vector<u32>> skid{};
  std::vector<u32> encrypted{};
};

// The builder's Legion client with one unknown chunk in the model file and
// two in the skeleton file, as CASC files.
inline std::vector<CascClient::File> casc_model(const CascModel& spec) {
  ostrel::m2_test::LegionClient c = ostrel::m2_test::legion_client(spec.skeleton);
  auto& model = c.fs.files.at(std::string(ostrel::m2_test::model_path));
  if (spec.skid) {
    const auto at = std::search(model.begin(), model.end(), std::begin("SKID"), std::begin("SKID") + 4,
                                [](std::byte a, char b) { return a == std::byte(b); });
    model.erase(at, model.end());
    Bytes list;
    for (u32 id : *spec.skid) list.u32(id);
    model = Bytes().bytes(model).chunk_forward("SKID", list).data;
  }
  model = Bytes().bytes(model).chunk_forward("XMOD", Bytes().u8(1)).data;
  if (auto skel = c.fs.files.find("creature\\wolf\\wolf.skel"); skel != c.fs.files.end())
    skel->second = Bytes().bytes(skel->second).chunk_forward("XSK1", Bytes()).chunk_forward("XSK2", Bytes()).data;

  std::vector<CascClient::File> files;
  auto sealed_if = [&](u32 id, ByteVec bytes) {
    const bool locked = std::find(spec.encrypted.begin(), spec.encrypted.end(), id) != spec.encrypted.end();
    return CascClient::File{id, "", locked ? sealed(id) : std::move(bytes), locked};
  };
  for (const auto& [id, path] : c.fs.listfile) {
    files.push_back(sealed_if(id, c.fs.files.at(path)));
    files.back().path = path;
  }
  for (const auto& [id, bytes] : c.fs.unnamed) files.push_back(sealed_if(id, bytes));
  return files;
}

}  // namespace audit_test
