// Registers the process set-up of this test binary and checks the log scan it ends with.
#include "ai/secret_guard/test_support.hpp"

namespace zelt::secret_guard::testing {
namespace {

[[maybe_unused]] const bool kEnvironment = SecretGuardEnvironment::install();

TEST(ClearValuesInFiles, FindsLongValuesInNestedFilesOnly) {
  zelt::testing::ScopedTempDir dir;
  write_file(dir / "logs" / "zelt-agent.log", "[INFO ] token=Tr0ub4dor&3x here\n");
  write_file(dir / "logs" / "deep" / "journal.jsonl", "{\"x\":\"{{secret:sg_0123456789ab}}\"}\n");
  const auto hits = clear_values_in_files(dir / "logs", {"Tr0ub4dor&3x", "short", "not-there-at-all"});
  EXPECT_EQ(hits, std::vector<std::string>{"zelt-agent.log: Tr0ub4dor&3x"});
}

}  // namespace
}  // namespace zelt::secret_guard::testing
