#include "ai/evaluation/verify_run_scan.hpp"

#include <fstream>

#include <gtest/gtest.h>

namespace zelt::evaluation {
namespace {

TEST(VerifyRunScan, FailureLinesAreFoundByTheirWords) {
  const struct {
    const char* line;
    bool failure;
  } cases[] = {
      {"test result: ok. 12 passed; 0 failed", true},
      {"Error: file not found", true},
      {"ERROR in module", true},
      {"found 2 errors", false},
      {"thread 'main' panicked at src/lib.rs:10:5", true},
      {"Assertion `x > 0' failed", true},
      {"与预期不符", true},
      {"断言失败", true},
      {"PASS", false},
      {"", false},
      {"ÉRROR is not ASCII", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(is_failure_line(c.line), c.failure);
  }
}

TEST(VerifyRunScan, OnlyFoldersThatStillExistAreDated) {
  const auto root = std::filesystem::path(::testing::TempDir()) / "verify_run_scan";
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "run-1");
  std::ofstream(root / "notes.txt") << "x";

  const auto folder = dated_subfolder({root / "run-1", 42});
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->first, 42u);
  EXPECT_EQ(folder->second, root / "run-1");
  EXPECT_FALSE(dated_subfolder({root / "notes.txt", 7}));
  EXPECT_FALSE(dated_subfolder({root / "gone", 9}));
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace zelt::evaluation
