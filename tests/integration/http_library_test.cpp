// The program on a machine without the HTTP library, stood for by ZELT_CURL_LIBRARY naming no
// file: the library is opened only by what reaches the network, so every other command runs as
// it does with the library, and one that needs it says which package to install.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/integration/harness.hpp"

namespace zelt::testing {
namespace {

using ::testing::HasSubstr;

const std::map<std::string, std::string> kWithoutHttpLibrary = {
    {"ZELT_CURL_LIBRARY", "/nonexistent/libcurl.so.4"}};

using HttpLibraryTest = AgentTest;

TEST_F(HttpLibraryTest, CommandsWithoutNetworkRunAsWithTheLibrary) {
  const std::vector<std::vector<std::string>> commands = {
      {"--version"}, {"help"}, {"config", "get", "enabled"}, {"info"}};
  for (const auto& args : commands) {
    SCOPED_TRACE(args.front());
    const RunResult with = agent(args);
    const RunResult without = agent(args, kWithoutHttpLibrary);
    EXPECT_EQ(with.exit_code, 0) << with.err;
    EXPECT_EQ(without.exit_code, with.exit_code);
    EXPECT_EQ(without.out, with.out);
    EXPECT_EQ(without.err, with.err);
  }
}

TEST_F(HttpLibraryTest, ADownloadNamesThePackageToInstall) {
  const RunResult r = agent({"self-update", "http://127.0.0.1:9/bin", "--sha256", "ab", "--download-only"},
                            kWithoutHttpLibrary);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("HTTP support is not available: install the Debian package libcurl4 "
                               "(apt-get install libcurl4)"));
}

}  // namespace
}  // namespace zelt::testing
