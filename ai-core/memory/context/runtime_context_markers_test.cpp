#include "memory/context/runtime_context_markers.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zelt::context {
namespace {

// The pipeline's readers as the tests need them: a text content as it is, a note begins with "（系统提示".
MessageReading reading() {
  return {.text_of = [](const chat::ChatMessage& m) { return m.content_text() ? *m.content_text() : std::string(); },
          .is_system_note = [](std::string_view t) { return t.starts_with("（系统提示"); }};
}

std::string text_of(const chat::ChatMessage& m) { return m.content->get<std::string>(); }

TEST(RuntimeContextMarkers, TheMarkersHaveTheirLengths) {
  EXPECT_EQ(kVolatileMarker.size(), 38u);
  EXPECT_EQ(kLegacyContextMarker.size(), 31u);
}

TEST(RuntimeContextMarkers, StripCutsAtTheMarkerAndDropsALeadingLegacyMarker) {
  const std::string legacy(kLegacyContextMarker);
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {"你好", "你好"},
      {"你好" + std::string(kVolatileMarker) + "ctx" + std::string(kVolatileMarker) + "more", "你好"},
      {legacy + "问题", "问题"},
      {legacy, legacy.substr(0, 0)},  // 31 bytes: the marker goes
      {legacy.substr(0, 30), legacy.substr(0, 30)},  // 30 bytes stay as they are
      {"  a  " + std::string(kVolatileMarker), "  a  "},  // nothing else is trimmed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(strip_runtime_context(c.text), c.expected);
  }
}

TEST(RuntimeContextMarkers, ReinjectionLeavesOneContext) {
  std::vector<chat::ChatMessage> messages{chat::text_message("user", "修复 bug")};
  inject_runtime_context(messages, " 修复 bug ", "## A", "## 当前时间\nT1", reading());
  inject_runtime_context(messages, "修复 bug", "## B", "## 当前时间\nT2", reading());
  EXPECT_EQ(text_of(messages[0]), "修复 bug" + std::string(kVolatileMarker) + "## 当前时间\nT2\n\n## B");
}

TEST(RuntimeContextMarkers, TheTargetIsTheNewestUserMessageHoldingTheInput) {
  std::vector<chat::ChatMessage> messages{chat::text_message("user", "first question"),
                                          chat::text_message("assistant", "answer"),
                                          chat::text_message("user", "second"),
                                          chat::text_message("user", "（系统提示：note）")};
  inject_runtime_context(messages, "first", "ctx", "T", reading());
  EXPECT_NE(text_of(messages[0]).find(kVolatileMarker), std::string::npos);
  EXPECT_EQ(text_of(messages[2]), "second");
  EXPECT_EQ(text_of(messages[3]), "（系统提示：note）");
}

TEST(RuntimeContextMarkers, ANormalisedInputFallsBackToTheNewestRealUserMessage) {
  std::vector<chat::ChatMessage> messages{chat::text_message("user", "older"), chat::text_message("user", "newer"),
                                          chat::text_message("user", "（系统提示：note）"),
                                          chat::text_message("assistant", "x")};
  inject_runtime_context(messages, "text the pipeline rewrote", "ctx", "T", reading());
  EXPECT_EQ(text_of(messages[0]), "older");
  EXPECT_EQ(text_of(messages[1]), "newer" + std::string(kVolatileMarker) + "T\n\nctx");
  EXPECT_EQ(text_of(messages[2]), "（系统提示：note）");
}

// Content parts stay parts, so an image still reaches the model as one: the context is the last
// text part, and a second injection replaces the first.
TEST(RuntimeContextMarkers, ContentPartsKeepTheirPartsAndTakeTheContextAsTheLastOne) {
  chat::ChatMessage message;
  message.role = "user";
  const nlohmann::json text_part = {{"type", "text"}, {"text", "看图"}};
  const nlohmann::json image_part = {{"type", "image_url"}, {"image_url", {{"url", "data:x"}}}};
  message.content = nlohmann::json::array({text_part, image_part});
  std::vector<chat::ChatMessage> messages{message};
  inject_runtime_context(messages, "", "ctx", "T", reading());
  inject_runtime_context(messages, "", "ctx2", "T2", reading());
  const nlohmann::json context_part = {{"type", "text"}, {"text", std::string(kVolatileMarker) + "T2\n\nctx2"}};
  EXPECT_EQ(*messages[0].content, nlohmann::json::array({text_part, image_part, context_part}));
}

TEST(RuntimeContextMarkers, AHistoryWithoutAUserMessageStaysUnchanged) {
  std::vector<chat::ChatMessage> messages{chat::text_message("assistant", "hi"), chat::text_message("tool", "r")};
  const auto before = messages;
  inject_runtime_context(messages, "hi", "ctx", "T", reading());
  EXPECT_EQ(messages, before);
  std::vector<chat::ChatMessage> empty;
  inject_runtime_context(empty, "hi", "ctx", "T", reading());
  EXPECT_TRUE(empty.empty());
}

}  // namespace
}  // namespace zelt::context
