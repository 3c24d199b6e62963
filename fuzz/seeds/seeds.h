#pragma once
// The seed generator: valid files of every era, written through the
// project's writers and the tests' byte builders into <dir>/<harness>/.
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/chunked_file.h"

namespace ostrel::fuzz::seeds {

class SeedDir {
 public:
  explicit SeedDir(std::filesystem::path root) : root_(std::move(root)) {}
  void add(std::string_view harness, std::string_view name, std::span<const std::byte> bytes) const;
  void add(std::string_view harness, std::string_view name, std::span<const std::uint8_t> bytes) const {
    add(harness, name, std::as_bytes(bytes));
  }
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

// The sections of a harness input (harness.h): a little-endian u32 length
// and the bytes of each part; after the given prefix bytes.
inline std::vector<std::byte> sectioned(std::initializer_list<std::span<const std::byte>> parts,
                                        std::initializer_list<std::uint8_t> prefix = {}) {
  std::vector<std::byte> out;
  for (std::uint8_t b : prefix) out.push_back(std::byte{b});
  for (const auto& p : parts) {
    const auto n = static_cast<std::uint32_t>(p.size());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::byte>(n >> (8 * i)));
    out.insert(out.end(), p.begin(), p.end());
  }
  return out;
}

inline std::span<const std::byte> text_bytes(std::string_view text) { return std::as_bytes(std::span(text)); }

void chunked_seeds(const SeedDir& out);
void terrain_seeds(const SeedDir& out);
void texture_and_listfile_seeds(const SeedDir& out);
// Two writers of one listfile CSV, with failing steps and kills.
void listfile_writers_seeds(const SeedDir& out);
// The entities saved as several files, in the layout of their harnesses.
void files_seeds(const SeedDir& out);
void casc_seeds(const SeedDir& out);
void m2_seeds(const SeedDir& out);
void db_seeds(const SeedDir& out);
// After the others: it takes from their seeds.
void audit_seeds(const SeedDir& out);
// Files built to the size of the budgets that bound what a file decodes to;
// after the audit's, which take the smallest seeds of other harnesses.
void budget_seeds(const SeedDir& out);

// An entity with every member of its table holding zero-filled records
// (text for string members), one or two occurrences each, kept only where
// the project's writer and reader accept the result. MVER keeps its default.
template <class T>
T populated() {
  using formats::ChunkTraits;
  T entity{};
  static constexpr char text[] = "seed\\a.blp\0seed\\b.wmo";
  const auto text_bytes = std::as_bytes(std::span(text, sizeof(text)));
  auto accept = [](const T& e) {
    std::vector<std::byte> bytes;
    if (!formats::detail::write_entity(e, bytes)) return false;
    T back{};
    return bool(formats::detail::read_entity(back, bytes));
  };
  for (const auto& m : ChunkTraits<T>::members) {
    if (m.id == formats::fourcc("MVER")) continue;
    for (int k = 0; k < (m.repeated() ? 2 : 1); ++k) {
      bool taken = false;
      for (std::size_t size = 0; size <= 4096 && !taken; ++size) {
        T trial = entity;
        std::vector<std::byte> zeros(size);
        const auto payload = size == 0 ? text_bytes : std::span<const std::byte>(zeros);
        if (!m.decode(trial, payload, m.id, 0, ChunkTraits<T>::endian) || !accept(trial)) continue;
        entity = std::move(trial);
        taken = true;
      }
      if (!taken) break;
    }
  }
  return entity;
}

template <class T>
std::vector<std::byte> written(const T& entity) {
  std::vector<std::byte> out;
  (void)formats::detail::write_entity(entity, out);
  return out;
}

}  // namespace ostrel::fuzz::seeds
