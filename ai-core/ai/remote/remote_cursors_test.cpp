// The cursor store on a real file: positions, the duplicate filter with its age and count bounds,
// the lock between handles, an unreadable file, the account key and the time stamp reader.
#include "ai/remote/remote_cursors.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/testing/file_text.hpp"
#include "ai/remote/testing/bot_testing.hpp"

namespace zelt::remote {
namespace {

using nlohmann::json;

void cursors_write_file(std::string_view text) {
  std::filesystem::create_directories(remote_cursors_path().parent_path());
  std::ofstream(remote_cursors_path()) << text;
}

class RemoteCursors : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::remove(remote_cursors_path()); }
};

TEST_F(RemoteCursors, CursorsLiveInTheFileUnderAHashedKey) {
  EXPECT_EQ(get_remote_cursor("telegram", "tok-A"), std::nullopt);
  set_remote_cursor("telegram", "tok-A", "");
  EXPECT_FALSE(std::filesystem::exists(remote_cursors_path()));
  set_remote_cursor("telegram", "tok-A", "41");
  const json written = json::parse(zelt::testing::read_file(remote_cursors_path()));
  EXPECT_EQ(written, json::parse(R"({"cursors":{")" + remote_cursor_key("telegram", "tok-A") + R"(":"41"},"seen":{}})"));
  EXPECT_EQ(zelt::testing::read_file(remote_cursors_path()).find("tok-A"), std::string::npos);
  set_remote_cursor("telegram", "tok-A", "42");
  set_remote_cursor("telegram", "tok-B", "7");
  EXPECT_EQ(get_remote_cursor("telegram", "tok-A"), "42");
  EXPECT_EQ(get_remote_cursor("telegram", "tok-B"), "7");
  EXPECT_EQ(get_remote_cursor("ilink", "tok-A"), std::nullopt);
  clear_remote_cursor("telegram", "tok-B");
  clear_remote_cursor("telegram", "tok-never");
  EXPECT_EQ(get_remote_cursor("telegram", "tok-B"), std::nullopt);
  EXPECT_EQ(get_remote_cursor("telegram", "tok-A"), "42");

  const std::string a = remote_cursor_key("telegram", "tok-A");
  EXPECT_NE(a, remote_cursor_key("telegram", "tok-B"));
  ASSERT_EQ(a.size(), std::string("telegram:").size() + 16);
  EXPECT_TRUE(a.starts_with("telegram:"));
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef", 9), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(base::FileLock::sibling_lock_path(remote_cursors_path())));
}

TEST_F(RemoteCursors, SeenIdsAreTrimmedAgedAndBounded) {
  EXPECT_FALSE(mark_remote_message_seen("ilink", "acct", " 5 "));
  EXPECT_TRUE(mark_remote_message_seen("ilink", "acct", "5"));
  EXPECT_FALSE(mark_remote_message_seen("ilink", "other", "5"));
  EXPECT_FALSE(mark_remote_message_seen("ilink", "acct", "  "));

  // An id recorded eight days ago is gone after the next marking of any account.
  CursorStore store = load_remote_cursors();
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count();
  store.seen[remote_cursor_key("telegram", "old")] = {{"update:1", now - 8 * 86400}};
  save_remote_cursors(store);
  EXPECT_FALSE(mark_remote_message_seen("ilink", "acct", "6"));
  EXPECT_EQ(load_remote_cursors().seen.count(remote_cursor_key("telegram", "old")), 0u);

  // 2001 ids for one account: the first is pushed out and counts as new again.
  store = load_remote_cursors();
  auto& ids = store.seen[remote_cursor_key("telegram", "busy")];
  for (int i = 0; i < 2000; ++i) ids.push_back({"update:" + std::to_string(i), now});
  save_remote_cursors(store);
  EXPECT_FALSE(mark_remote_message_seen("telegram", "busy", "update:2000"));
  EXPECT_FALSE(mark_remote_message_seen("telegram", "busy", "update:0"));
  EXPECT_TRUE(mark_remote_message_seen("telegram", "busy", "update:2000"));
}

TEST_F(RemoteCursors, AFileThatDoesNotParseCountsAsEmptyUntilTheNextSave) {
  cursors_write_file("{not json");
  const std::size_t before = testing::bot_log_count("远程游标文件解析失败（按空处理，旧文件保留）");
  EXPECT_EQ(get_remote_cursor("telegram", "t"), std::nullopt);
  EXPECT_EQ(testing::bot_log_count("远程游标文件解析失败（按空处理，旧文件保留）"), before + 1);
  EXPECT_EQ(zelt::testing::read_file(remote_cursors_path()), "{not json");
  EXPECT_FALSE(mark_remote_message_seen("telegram", "t", "update:9"));
  EXPECT_TRUE(cursor_store_from_json(zelt::testing::read_file(remote_cursors_path())).has_value());
  EXPECT_TRUE(mark_remote_message_seen("telegram", "t", "update:9"));
}

TEST_F(RemoteCursors, TheLockExcludesAnotherHandle) {
  auto held = lock_remote_cursors();
  ASSERT_TRUE(held);
  auto other = base::FileLock::try_lock(base::FileLock::sibling_lock_path(remote_cursors_path()));
  ASSERT_TRUE(other);
  EXPECT_FALSE(other->has_value());
  held->unlock();
  other = base::FileLock::try_lock(base::FileLock::sibling_lock_path(remote_cursors_path()));
  ASSERT_TRUE(other);
  EXPECT_TRUE(other->has_value());
}

TEST(RemoteCursorTimes, SecondsAndMillisecondsOfNumbersAndTexts) {
  const struct {
    json value;
    std::optional<std::int64_t> seconds;
  } cases[] = {
      {1767225600, 1767225600},         {" 1767225600 ", 1767225600}, {"+1767225600", 1767225600},
      {1767225600123LL, 1767225600},     {"1767225600999", 1767225600}, {10000000000LL, 10000000000LL},
      {0, std::nullopt},                 {-5, std::nullopt},           {"-5", std::nullopt},
      {1.5, std::nullopt},               {"abc", std::nullopt},        {"", std::nullopt},
      {"+", std::nullopt},               {"99999999999999999999", std::nullopt},
      {true, std::nullopt},              {json::array(), std::nullopt}, {nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.dump());
    EXPECT_EQ(unix_seconds_from_json(c.value), c.seconds);
  }
}

}  // namespace
}  // namespace zelt::remote
