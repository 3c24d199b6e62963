#pragma once
// One file of a terrain tile read into a fresh tile, validated, written in
// the canonical layout, read again and rewritten: the writes must agree. On a
// host whose best path is not the portable one, the read and the write on the
// portable processor path must give the maps and bytes of the host's path.
#include "formats/adt/adt.h"
#include "harness.h"

namespace ostrel::fuzz {

template <ClientVersion V>
void same_on_portable_path(Input data, formats::adt::FileKind kind, formats::adt::AlphaFormat alpha,
                           const formats::adt::ADT<V>& first, const Expected<std::vector<std::byte>>& written,
                           std::string_view what) {
  formats::adt::ADT<V> portable;
  portable.alpha_format = alpha;
  if (!with_cpu_path(CpuPath::portable, [&] { return portable.parse_file(data, kind); }))
    finding(what, "the file does not read on the portable processor path");
  if (portable.chunks.size() != first.chunks.size()) finding(what, "the portable path reads other chunks");
  for (std::size_t i = 0; i < first.chunks.size(); ++i)
    if (portable.chunks[i].alpha_maps != first.chunks[i].alpha_maps ||
        portable.chunks[i].shadow_map != first.chunks[i].shadow_map)
      finding(what, format("chunk {} decodes other maps on the portable processor path", i));
  if (with_cpu_path(CpuPath::portable, [&] { return first.write_file(kind, alpha); }) != written)
    finding(what, "the tile writes otherwise on the portable processor path");
}

template <ClientVersion V>
void adt_file_fixed_point(Input data, formats::adt::FileKind kind, std::string_view what) {
  using formats::adt::AlphaFormat;
  for (AlphaFormat alpha : {AlphaFormat::lowres_4bit, AlphaFormat::highres_8bit}) {
    formats::adt::ADT<V> first;
    first.alpha_format = alpha;
    if (!first.parse_file(data, kind)) return;
    (void)first.validate();
    auto written = first.write_file(kind, alpha);
    if (cpu_path() != CpuPath::portable) same_on_portable_path(data, kind, alpha, first, written, what);
    if (!written) continue;
    formats::adt::ADT<V> second;
    second.alpha_format = alpha;
    if (auto r = second.parse_file(*written, kind); !r)
      finding(what, "the written bytes do not read back: " + r.error().message);
    auto rewritten = second.write_file(kind, alpha);
    if (!rewritten) finding(what, "the re-read tile does not write: " + rewritten.error().message);
    expect_same_bytes(*written, *rewritten, what);
  }
}

}  // namespace ostrel::fuzz
