#include "ai/tool_catalog/converter_output.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

#include "base/utf8.hpp"

namespace zelt::tools {

namespace {

// Reads `fd` until its end or `limit` bytes; the error text of a failed read, if any.
std::optional<std::string> read_bounded(int fd, std::size_t limit, std::string& out) {
  std::array<char, 65536> chunk;
  while (out.size() < limit) {
    const auto want = std::min(chunk.size(), limit - out.size());
    const ssize_t n = ::read(fd, chunk.data(), want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::error_code(errno, std::generic_category()).message();
    if (n == 0) break;
    out.append(chunk.data(), static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

}  // namespace

void read_converter_stdout_thread(platform::UniqueFd pipe, std::shared_ptr<base::Channel<ConverterStdout>> out) {
  ConverterStdout result;
  result.error = read_bounded(pipe.get(), kConverterStdoutLimit, result.bytes);
  pipe.reset();
  if (out) out->send(std::move(result));
}

void read_converter_stderr_thread(platform::UniqueFd pipe, std::shared_ptr<base::Channel<std::string>> out) {
  std::string bytes;
  (void)read_bounded(pipe.get(), kConverterStderrLimit, bytes);
  pipe.reset();
  if (out) out->send(base::decode_utf8_lossy(bytes));
}

}  // namespace zelt::tools
