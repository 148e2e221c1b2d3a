#include "agent/server/web_api/temp_file.hpp"

#include <stdlib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "ai/secret_guard/test_support.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::web_api {
namespace {

TEST(WriteTempFile, CreatesANewPrivateFileEachTime) {
  const auto first = write_temp_file("vault-import", "{\"a\":1}");
  const auto second = write_temp_file("vault-import", "x");
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(second) << second.error();
  EXPECT_NE(*first, *second);
  const std::string name = first->filename().string();
  EXPECT_TRUE(name.starts_with("vault-import-"));
  EXPECT_TRUE(name.ends_with(".json"));
  EXPECT_EQ(name.size(), std::string("vault-import-").size() + 36 + 5);
  EXPECT_EQ(secret_guard::testing::read_file(*first), "{\"a\":1}");
  EXPECT_EQ(secret_guard::testing::file_mode(*first), 0600u);
  std::filesystem::remove(*first);
  std::filesystem::remove(*second);
}

TEST(WriteTempFile, ACreateFailureNamesTheSystemError) {
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old ? old : "";
  zelt::testing::ScopedTempDir dir;
  // A temporary folder that is a file cannot hold one.
  secret_guard::testing::write_file(dir.path() / "not-a-folder", "file");
  ::setenv("TMPDIR", (dir.path() / "not-a-folder").c_str(), 1);
  const auto failed = write_temp_file("vault-import", "x");
  if (old) {
    ::setenv("TMPDIR", saved.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Failed to create a temporary file: Not a directory");
}

}  // namespace
}  // namespace zelt::web_api
