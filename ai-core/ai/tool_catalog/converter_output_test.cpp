#include "ai/tool_catalog/converter_output.hpp"

#include <unistd.h>

#include <csignal>
#include <thread>

#include <gtest/gtest.h>

namespace zelt::tools {
namespace {

struct Pipe {
  platform::UniqueFd read_end;
  platform::UniqueFd write_end;
};

Pipe make_pipe() {
  int fds[2];
  if (::pipe(fds) != 0) std::abort();
  return {platform::UniqueFd(fds[0]), platform::UniqueFd(fds[1])};
}

// Writes `bytes` and closes; stops quietly when the reader has closed its end.
void write_all(platform::UniqueFd fd, std::string bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + at, bytes.size() - at);
    if (n <= 0) return;
    at += static_cast<std::size_t>(n);
  }
}

TEST(ConverterOutput, StdoutStopsOneByteAfterTwoMebibytes) {
  ::signal(SIGPIPE, SIG_IGN);  // the writer learns of the closed pipe through EPIPE
  struct Case {
    std::size_t written;
    std::size_t read;
  };
  for (const auto& c : {Case{0, 0}, Case{1000, 1000}, Case{3 * 1024 * 1024, kConverterStdoutLimit}}) {
    SCOPED_TRACE(c.written);
    auto [reader, writer] = make_pipe();
    auto out = std::make_shared<base::Channel<ConverterStdout>>();
    std::thread write(write_all, std::move(writer), std::string(c.written, 'x'));
    std::thread read(read_converter_stdout_thread, std::move(reader), out);
    read.join();
    write.join();
    auto result = out->try_receive();
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->error);
    EXPECT_EQ(result->bytes.size(), c.read);
    EXPECT_FALSE(out->try_receive());  // one message only
  }
}

TEST(ConverterOutput, StderrIsCutAndBadBytesBecomeReplacementCharacters) {
  struct Case {
    std::string written;
    std::string text;
  };
  const std::vector<Case> cases{{"", ""},
                                {"bad \xff\xfe byte", "bad \uFFFD\uFFFD byte"},
                                {std::string(20000, 'e'), std::string(kConverterStderrLimit, 'e')}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written.size());
    auto [reader, writer] = make_pipe();
    auto out = std::make_shared<base::Channel<std::string>>();
    std::thread write(write_all, std::move(writer), c.written);
    std::thread read(read_converter_stderr_thread, std::move(reader), out);
    read.join();
    write.join();
    EXPECT_EQ(out->try_receive(), c.text);
  }
}

TEST(ConverterOutput, AGoneReceiverIsPassedOver) {
  auto [reader, writer] = make_pipe();
  writer.reset();
  auto out = std::make_shared<base::Channel<std::string>>();
  out->close();
  read_converter_stderr_thread(std::move(reader), out);
  EXPECT_FALSE(out->try_receive());
}

}  // namespace
}  // namespace zelt::tools
