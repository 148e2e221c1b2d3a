// Atomic replacement that tells which of its steps failed, for callers whose texts name the step
// (the draft store and the workflow files). The writing itself is atomic_write's.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "base/error.hpp"

namespace zelt::base {

// The steps of atomic_write, in order: the folder made, the temporary file created, the bytes
// written and flushed, the temporary renamed over the target.
enum class AtomicWriteStep { CreateFolder, CreateTemp, WriteTemp, Replace };

// A failed atomic write: the step that failed and the operating system's message.
struct AtomicWriteFailure {
  AtomicWriteStep step = AtomicWriteStep::Replace;
  Error error;
  bool operator==(const AtomicWriteFailure&) const = default;
};

// atomic_write (base/atomic_write.hpp), telling which step failed.
std::expected<void, AtomicWriteFailure> atomic_write_stepwise(const std::filesystem::path& target,
                                                              std::string_view bytes);

}  // namespace zelt::base
