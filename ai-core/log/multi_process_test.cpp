// Several processes appending to one log file at once, as the agent and the panel do.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "base/testing/scoped_temp_dir.hpp"
#include "log/log_file.hpp"
#include "log/rotation.hpp"
#include "log/test_support.hpp"

namespace zelt::log {
namespace {

constexpr int kProcesses = 6;

// Starts the writers together, waits for all, and gives the sequence numbers found per writer in
// file order; fails the test on any line that is not one whole line of the expected form.
std::map<int, std::vector<int>> run_writers(const std::filesystem::path& path, int lines_each,
                                            const RotationLimits& limits) {
  std::vector<pid_t> children;
  int gate[2];
  EXPECT_EQ(::pipe(gate), 0);
  for (int w = 0; w < kProcesses; ++w) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(gate[1]);
      char go;
      (void)!::read(gate[0], &go, 1);  // released when the parent closes its end
      LogFileOptions options;
      options.rotation = limits;
      LogFile log(LogFileKind::Main, path, options);
      for (int i = 0; i < lines_each; ++i)
        log.write(Level::Info, fmt::format("w{}", w), fmt::format("seq={} {}", i, std::string(40, 'p')));
      std::_Exit(0);
    }
    children.push_back(pid);
  }
  ::close(gate[0]);
  ::close(gate[1]);
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  const std::regex line_form(R"(\[[0-9: -]{19}\] \[INFO \] \[w([0-9]+)\] seq=([0-9]+) p{40})");
  std::map<int, std::vector<int>> seen;
  std::istringstream in(testing::read_file(path));
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (!std::regex_match(line, m, line_form)) {
      ADD_FAILURE() << "broken line: " << line;
      continue;
    }
    seen[std::stoi(m[1])].push_back(std::stoi(m[2]));
  }
  return seen;
}

TEST(MultiProcessTest, NoLineIsLostOrTorn) {
  zelt::testing::ScopedTempDir dir;
  constexpr int kLinesEach = 1500;
  const auto seen = run_writers(dir / "zelt-agent.log", kLinesEach, {});
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kProcesses));
  for (const auto& [writer, seqs] : seen) {
    SCOPED_TRACE(writer);
    ASSERT_EQ(seqs.size(), static_cast<std::size_t>(kLinesEach));
    for (int i = 0; i < kLinesEach; ++i) ASSERT_EQ(seqs[i], i);
  }
}

// With rotation far more frequent than in use, every writer's lines in the file are still an
// unbroken run up to its last line: a rotation never drops a line appended while it ran, and two
// processes never cut the same growth twice.
TEST(MultiProcessTest, RotationsByOtherProcessesLoseNoRecentLine) {
  zelt::testing::ScopedTempDir dir;
  // A large kept part keeps each rotation busy long enough for other processes to write into it.
  constexpr int kLinesEach = 8000;
  const RotationLimits limits{.max_bytes = 1024 * 1024, .keep_bytes = 768 * 1024, .search_bytes = 512};
  const auto seen = run_writers(dir / "zelt-agent.log", kLinesEach, limits);
  EXPECT_TRUE(std::filesystem::exists(dir / "zelt-agent.log.1"));
  EXPECT_LE(std::filesystem::file_size(dir / "zelt-agent.log"), limits.max_bytes + 200);
  for (const auto& [writer, seqs] : seen) {
    SCOPED_TRACE(writer);
    ASSERT_FALSE(seqs.empty());
    EXPECT_EQ(seqs.back(), kLinesEach - 1);
    for (std::size_t i = 1; i < seqs.size(); ++i) ASSERT_EQ(seqs[i], seqs[i - 1] + 1) << "gap";
  }
}

}  // namespace
}  // namespace zelt::log
