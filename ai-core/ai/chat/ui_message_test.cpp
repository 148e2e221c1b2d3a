#include "ai/chat/ui_message.hpp"

#include <cmath>
#include <limits>
#include <regex>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/time.hpp"
#include "base/testing/enumeration_words.hpp"
#include "base/testing/record_reads.hpp"

namespace zelt::chat {
namespace {

const std::regex kVersion7(R"([0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})");

TEST(UiMessageTest, WrittenWithSevenKeysInOrderAndNullsForAbsentFigures) {
  UiMessage m;
  m.msg_id = "m1";
  m.role = UiRole::Assistant;
  m.text = "hi";
  EXPECT_EQ(record::to_text_compact(m), R"({"msg_id":"m1","role":"Assistant","text":"hi","tokens":null,"cost_usd":null})");

  m.tokens = 12;
  m.cost_usd = 0.5;
  m.reasoning = "why";
  m.agent_id = "developer";
  EXPECT_EQ(record::to_text_compact(m),
            R"({"msg_id":"m1","role":"Assistant","text":"hi","tokens":12,"cost_usd":0.5,"reasoning":"why","agent_id":"developer"})");

  for (double cost : {std::numeric_limits<double>::infinity(), std::nan("")}) {
    m.cost_usd = cost;
    EXPECT_EQ(record::to_json(m).at("cost_usd"), nullptr);
    EXPECT_NE(record::to_text_compact(m).find(R"("cost_usd":null)"), std::string::npos);
  }
}

TEST(UiMessageTest, MissingIdentifierIsAFreshVersion7Id) {
  const auto before = base::unix_time_millis();
  auto text_read = record::from_text<UiMessage>(R"({"role":"User","text":"a"})");
  auto value_read = record::from_json<UiMessage>(nlohmann::json::parse(R"({"role":"User","text":"a"})"));
  ASSERT_TRUE(text_read && value_read);
  EXPECT_TRUE(std::regex_match(text_read->msg_id, kVersion7)) << text_read->msg_id;
  EXPECT_TRUE(std::regex_match(value_read->msg_id, kVersion7)) << value_read->msg_id;
  EXPECT_NE(text_read->msg_id, value_read->msg_id);
  // The first 48 bits hold the time of making, in milliseconds.
  const std::string hex = text_read->msg_id.substr(0, 8) + text_read->msg_id.substr(9, 4);
  const auto millis = std::stoull(hex, nullptr, 16);
  EXPECT_GE(millis, before);
  EXPECT_LE(millis, base::unix_time_millis());
  EXPECT_FALSE(text_read->tokens.has_value());
  EXPECT_FALSE(text_read->cost_usd.has_value());
}

TEST(UiMessageTest, IdentifiersAreDistinct) {
  std::set<std::string> ids;
  for (int i = 0; i < 1000; ++i) ids.insert(new_message_id());
  EXPECT_EQ(ids.size(), 1000u);
}

TEST(UiMessageTest, ReadFailures) {
  const struct {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"msg_id":"a","text":"x"})", "missing field `role`"},
      {R"({"msg_id":"a","role":"User"})", "missing field `text`"},
      {R"({"msg_id":"a","role":"user","text":"x"})",
       "unknown variant `user`, expected one of `User`, `Assistant`, `System`"},
      {R"(["a","User","x"])", "invalid length 3, expected struct UiMessage with 7 elements"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto read = record::from_json<UiMessage>(nlohmann::json::parse(c.json));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, c.error);
  }
}

TEST(UiMessageTest, NullFiguresReadAsAbsentAndTheArrayFormReads) {
  auto read = record::from_text<UiMessage>(R"(["id","System","t",null,null,null,null])");
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->msg_id, "id");
  EXPECT_EQ(read->role, UiRole::System);
  EXPECT_FALSE(read->tokens || read->cost_usd || read->reasoning || read->agent_id);
}

// The figures' widths, the role's object form and the shortest array, on both roads.
TEST(UiMessageTest, EdgeTextsReadOrFailExactly) {
  using zelt::testing::read_both;
  EXPECT_EQ(read_both<UiMessage>(R"({"msg_id":"a","role":"User","text":"x","tokens":4294967295})").tokens,
            4294967295u);
  EXPECT_EQ(read_both<UiMessage>(R"({"msg_id":"a","role":{"System":null},"text":"x"})").role, UiRole::System);
  EXPECT_EQ(read_both<UiMessage>(R"({"msg_id":"a","role":"User","text":"x","cost_usd":2})").cost_usd, 2.0);
  const UiMessage seven = read_both<UiMessage>(R"(["a","User","x",null,null,null,null])");
  EXPECT_FALSE(seven.reasoning || seven.agent_id);
  // The last two values may be left off the array form.
  EXPECT_EQ(read_both<UiMessage>(R"(["a","User","x",null,null])"), seven);
  EXPECT_EQ(read_both<UiMessage>(R"({"msg_id":"a","role":"User","text":"x","content":[1],"tool_calls":{}})"),
            seven);
  const struct {
    const char* text;
    const char* error;
  } refused[] = {
      {R"({"msg_id":"a","role":"User","text":"x","tokens":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"msg_id":"a","role":"User","text":"x","tokens":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"msg_id":"a","role":"User","text":"x","tokens":1.0})", "invalid type: floating point `1.0`, expected u32"},
      {R"({"text":"x"})", "missing field `role`"},
      {"{}", "missing field `role`"},
      {"[]", "invalid length 1, expected struct UiMessage with 7 elements"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(zelt::testing::text_error<UiMessage>(c.text), c.error);
    EXPECT_EQ(zelt::testing::value_error<UiMessage>(c.text), c.error);
  }
  EXPECT_EQ(zelt::testing::text_error<UiMessage>(R"({"role":"User","text":"x","text":"y"})"), "duplicate field `text`");
}

TEST(UiRole, ReadsExactlyItsStoredWordsInOrder) {
  zelt::testing::expect_enumeration_words<UiRole>({"User", "Assistant", "System"});
}

}  // namespace
}  // namespace zelt::chat
