// The program carries its own SQLite: the pinned 3.53.2 amalgamation, linked statically, and never
// Debian's shared library.
#include <sqlite3.h>

#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace zelt::testing {
namespace {

TEST(SqliteBuild, TheProgramLinksThePinnedSqliteAndNotTheSystemOne) {
  std::ifstream in(ZELT_AGENT_BINARY, std::ios::binary);
  ASSERT_TRUE(in);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_STREQ(SQLITE_VERSION, "3.53.2");
  EXPECT_NE(bytes.find(SQLITE_SOURCE_ID), std::string::npos);
  EXPECT_EQ(bytes.find("libsqlite3.so"), std::string::npos);
}

}  // namespace
}  // namespace zelt::testing
