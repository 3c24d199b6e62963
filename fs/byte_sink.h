#pragma once
// Where a read puts a file's bytes, so that a caller can have them land in
// memory of its own (the Python layer's bytes objects) without a copy.
#include <cstddef>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/format.h"

namespace ostrel::fs {

// `reserve(context, n)` is asked once per read, before any byte arrives, for
// memory of the file's whole size, and returns null when it cannot give it.
// `adopt`, when set, takes over bytes that a read already holds in a vector.
struct ByteSink {
  std::byte* (*reserve)(void* context, std::size_t size) = nullptr;
  void (*adopt)(void* context, std::vector<std::byte>&& bytes) = nullptr;
  void* context = nullptr;
};

inline Error sink_refused(std::size_t size, std::string_view name) {
  return make_error(ErrorCode::BackendError, fmt::format("no memory for the {} bytes of '{}'", size, name));
}

// Hands bytes a read already holds to the sink: adopted where it can, else
// copied into the memory it reserves.
inline Expected<void> deliver(const ByteSink& sink, std::vector<std::byte>&& bytes, std::string_view name) {
  if (sink.adopt) {
    sink.adopt(sink.context, std::move(bytes));
    return {};
  }
  std::byte* to = sink.reserve(sink.context, bytes.size());
  if (!to && !bytes.empty()) return std::unexpected(sink_refused(bytes.size(), name));
  if (!bytes.empty()) std::memcpy(to, bytes.data(), bytes.size());
  return {};
}

// A sink filling a vector, for the reads that return one.
struct VectorSink {
  std::vector<std::byte> bytes;

  ByteSink sink() {
    ByteSink s;
    s.context = this;
    s.reserve = [](void* c, std::size_t n) {
      auto& v = static_cast<VectorSink*>(c)->bytes;
      v.resize(n);
      return v.data();
    };
    s.adopt = [](void* c, std::vector<std::byte>&& b) { static_cast<VectorSink*>(c)->bytes = std::move(b); };
    return s;
  }
};

}  // namespace ostrel::fs
