#include "ai/team_im/room_log.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/secret_guard/log_hooks.hpp"
#include "ai/secret_guard/secret_registration.hpp"
#include "ai/team_im/team_im_fixture.hpp"
#include "base/testing/file_text.hpp"
#include "base/text_truncate.hpp"
#include "log/secret_hooks.hpp"

namespace zelt::team_im {
namespace {

class RoomLogs : public testing::TeamImProject {
 protected:
  std::filesystem::path log_of(std::string_view room) const { return room_log_path(project(), "acme", room).value(); }
  void append(std::string_view text, std::string_view room = "lobby") const {
    const auto appended = append_room_event(project(), "acme", room, "message_in", "telegram:42", text, std::nullopt);
    ASSERT_TRUE(appended) << appended.error();
  }
};

TEST_F(RoomLogs, ARoomAndItsOrganisationMustBothPassTheIdRule) {
  const struct {
    const char* org;
    const char* room;
    const char* file_or_error;
  } cases[] = {
      {"acme", "lobby", ".zelt-agent/org/acme/rooms/lobby.jsonl"},
      {" acme ", "\tw-1_a ", ".zelt-agent/org/acme/rooms/w-1_a.jsonl"},
      {"acme", "../w1", "非法 id `../w1`（只允许字母/数字/-/_）"},
      {"acme", "  ", "org/work item id 不能为空且不能超过 64 字符"},
      {"a/b", "lobby", "非法 id `a/b`（只允许字母/数字/-/_）"},
      {"a/b", "x y", "非法 id `a/b`（只允许字母/数字/-/_）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.org) + "|" + c.room);
    const auto path = room_log_path(project(), c.org, c.room);
    if (path) {
      EXPECT_EQ(*path, project() / c.file_or_error);
    } else {
      EXPECT_EQ(path.error(), c.file_or_error);
      const auto appended = append_room_event(project(), c.org, c.room, "k", "a", "t", std::nullopt);
      ASSERT_FALSE(appended);
      EXPECT_EQ(appended.error(), c.file_or_error);
    }
  }
  EXPECT_FALSE(std::filesystem::exists(project() / ".zelt-agent/org")) << "a refused event writes nothing";
}

TEST_F(RoomLogs, AnEventIsOneSortedLineWithItsWordsTrimmed) {
  ASSERT_TRUE(append_room_event(project(), "acme", "w1", " status\n", " system ", "第一行\n第二行", "w1"));
  append("hello", "w1");
  const std::string text = zelt::testing::read_file(log_of("w1"));
  const auto first_line = text.substr(0, text.find('\n'));
  const auto line = nlohmann::ordered_json::parse(first_line);
  std::vector<std::string> keys;
  for (const auto& [key, value] : line.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"actor", "kind", "text", "ts", "work_item_id"}));
  EXPECT_EQ(first_line, line.dump()) << "compact";

  const auto events = read_room_events(project(), "acme", "w1", 10);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, "status");
  EXPECT_EQ(events[0].actor, "system");
  EXPECT_EQ(events[0].work_item_id, "w1");
  EXPECT_EQ(events[1].work_item_id, std::nullopt);
  EXPECT_EQ(text.find("work_item_id", first_line.size()), std::string::npos) << "no key without a work item";
  // The local time with its offset: "2026-03-01T14:05:09.123+08:00" or "…Z"-less "+00:00".
  const std::string& ts = events[0].ts;
  ASSERT_GE(ts.size(), 25u) << ts;
  EXPECT_EQ(ts[10], 'T') << ts;
  EXPECT_TRUE(ts[ts.size() - 6] == '+' || ts[ts.size() - 6] == '-') << ts;
  EXPECT_EQ(short_event_time(ts), ts.substr(11, 8));

  // Two lines of text become one line of the rendering.
  EXPECT_EQ(render_room_log(project(), "acme", "w1", 10),
            "- [" + short_event_time(ts) + "] system status: 第一行 第二行\n- [" + short_event_time(events[1].ts) +
                "] telegram:42 message_in: hello");
}

TEST_F(RoomLogs, TheLastEventsAreReadAndBrokenLinesPassedOver) {
  EXPECT_TRUE(read_room_events(project(), "acme", "lobby", 5).empty());
  EXPECT_EQ(render_room_log(project(), "acme", "lobby", 5), "（房间暂无记录）");
  EXPECT_EQ(render_room_log(project(), "acme", "../x", 5), "（房间暂无记录）");

  append("m0");
  zelt::testing::write_file(log_of("lobby"), zelt::testing::read_file(log_of("lobby")) + "{\"ts\":\"broken\n[1,2]\n");
  for (int i = 1; i < 150; ++i) append("m" + std::to_string(i));
  const struct {
    std::size_t n;
    std::size_t count;
    const char* first;
  } cases[] = {{0, 1, "m149"}, {1, 1, "m149"}, {3, 3, "m147"}, {100, 100, "m50"}, {500, 100, "m50"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    const auto events = read_room_events(project(), "acme", "lobby", c.n);
    ASSERT_EQ(events.size(), c.count);
    EXPECT_EQ(events.front().text, c.first);
    EXPECT_EQ(events.back().text, "m149");
  }
  // All 150 events survive the broken lines: only they are lost.
  EXPECT_EQ(agent_org::read_room_log(log_of("lobby"))->size(), 150u);
}

TEST(RoomLogTimes, TheClockColumnOfAnEventTime) {
  const struct {
    const char* ts;
    const char* shown;
  } cases[] = {
      {"2026-03-01T14:05:09.123+08:00", "14:05:09"}, {"2026-03-01T14:05:09Z", "14:05:09"},
      {"2026-03-01T14:05:09-05:00", "14:05:09"},     {"2026-03-01T1:2Z", "1:2"},
      {"2026-03-01 14:05:09", "2026-03-"},           {"", ""},
      {"T", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ts);
    EXPECT_EQ(short_event_time(c.ts), c.shown);
  }
}

TEST(RoomLogTexts, LongTextsAreCutByCharactersAfterTheirSecretsAreMasked) {
  const std::string han = "字";
  std::string exact;
  for (std::size_t i = 0; i < kRoomTextLimit; ++i) exact += han;
  EXPECT_EQ(clip_room_text(exact), exact);
  const std::string clipped = clip_room_text(exact + exact.substr(0, 1000 * han.size()));
  EXPECT_EQ(clipped, exact + "…（截断）");
  EXPECT_EQ(base::count_chars(clipped), kRoomTextLimit + 5);

  secret_guard::install_secret_guard_log_hooks();
  const std::string token = "zk-room-test-0123456789abcdef";
  secret_guard::register_known_secret(token);
  const std::string masked = clip_room_text("token " + token + " " + exact);
  EXPECT_EQ(masked.find(token), std::string::npos);
  EXPECT_EQ(masked.substr(0, 6), "token ");
  EXPECT_TRUE(masked.ends_with("…（截断）")) << "cut after masking";
  log::reset_secret_guard_hooks();
}

}  // namespace
}  // namespace zelt::team_im
