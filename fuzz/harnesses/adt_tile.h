#pragma once
// One file of a terrain tile read into a fresh tile, validated, written in
// the canonical layout, read again and rewritten: the writes must agree.
#include "formats/adt/adt.h"
#include "harness.h"

namespace ostrel::fuzz {

template <ClientVersion V>
void adt_file_fixed_point(Input data, formats::adt::FileKind kind, std::string_view what) {
  using formats::adt::AlphaFormat;
  for (AlphaFormat alpha : {AlphaFormat::lowres_4bit, AlphaFormat::highres_8bit}) {
    formats::adt::ADT<V> first;
    first.alpha_format = alpha;
    if (!first.parse_file(data, kind)) return;
    (void)first.validate();
    auto written = first.write_file(kind, alpha);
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
