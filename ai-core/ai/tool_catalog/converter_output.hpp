// The two output readers of the document converter (the external program that turns documents
// into text), each on a thread of its own so that neither stream's pipe fills while the converter
// waits for the other. Each owns its pipe, closes it when done and sends exactly once; a send to a
// receiver that is gone is passed over.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "base/channel.hpp"
#include "base/platform/unique_fd.hpp"

namespace zelt::tools {

// 2 MiB and one byte, so that the converter can tell the output is larger than 2 MiB.
inline constexpr std::size_t kConverterStdoutLimit = 2 * 1024 * 1024 + 1;
inline constexpr std::size_t kConverterStderrLimit = 16384;

struct ConverterStdout {
  std::optional<std::string> error;  // the read error, when the read failed
  std::string bytes;                 // what was read (up to the failure)
  bool operator==(const ConverterStdout&) const = default;
};

// Reads to the end or kConverterStdoutLimit bytes (interrupted reads retried), closes the pipe and
// sends the outcome.
void read_converter_stdout_thread(platform::UniqueFd pipe, std::shared_ptr<base::Channel<ConverterStdout>> out);

// Reads to the end or kConverterStderrLimit bytes (a read error keeps what was read), closes the
// pipe without reading the rest, and sends the bytes as text, invalid UTF-8 replaced by U+FFFD.
void read_converter_stderr_thread(platform::UniqueFd pipe, std::shared_ptr<base::Channel<std::string>> out);

}  // namespace zelt::tools
