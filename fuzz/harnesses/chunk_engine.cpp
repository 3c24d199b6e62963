// The chunk engine, walking an entity of every member kind.
#include "chunk_engine_entity.h"
#include "harness.h"

using namespace ostrel;

OSTREL_FUZZ_HARNESS(chunk_engine) {
  fuzz::FuzzEntity first;
  if (!first.read(data)) return;
  auto written = first.write();
  if (!written) return;
  fuzz::FuzzEntity second;
  if (auto r = second.read(*written); !r)
    fuzz::finding("chunk engine", "the written bytes do not read back: " + r.error().message);
  auto rewritten = second.write();
  if (!rewritten) fuzz::finding("chunk engine", "the re-read entity does not write: " + rewritten.error().message);
  fuzz::expect_same_bytes(*written, *rewritten, "chunk engine");
  // An unchanged entity rewrites the bytes it was read from.
  fuzz::expect_same_bytes(data, *written, "chunk engine (rewrite of the input)");
}
