// The program carries its own SQLite: the pinned 3.53.2 amalgamation, linked statically, and never
// Debian's shared library.
#include <sqlite3.h>

#include <fstream>
#include <cstddef>
#include <string>

#include <gtest/gtest.h>

namespace zelt::testing {
namespace {

TEST(SqliteBuild, TheProgramLinksThePinnedSqliteAndNotTheSystemOne) {
  // The binary is a few hundred megabytes: read in one piece, not a character at a time.
  std::ifstream in(ZELT_AGENT_BINARY, std::ios::binary | std::ios::ate);
  ASSERT_TRUE(in);
  std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  ASSERT_TRUE(in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())));
  EXPECT_STREQ(SQLITE_VERSION, "3.53.2");
  EXPECT_NE(bytes.find(SQLITE_SOURCE_ID), std::string::npos);
  EXPECT_EQ(bytes.find("libsqlite3.so"), std::string::npos);
}

}  // namespace
}  // namespace zelt::testing
