#include "ai/tasks/task_run_output.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "ai/chat/chat_message.hpp"

namespace zelt::tasks {
namespace {

chat::ChatMessage run_output_message(std::string role, std::optional<nlohmann::json> content) {
  chat::ChatMessage message;
  message.role = std::move(role);
  message.content = std::move(content);
  return message;
}

TEST(TaskRunOutput, PlaceholdersGiveWayToTheNewestAssistantText) {
  for (const char* text : {"", "  ", " ✓ 完成 ", "（无回复）", "3 项操作待确认", "2 action(s) pending confirmation\n"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(is_placeholder_output(text));
  }
  EXPECT_FALSE(is_placeholder_output("项操作待确认了"));
  const std::vector<chat::ChatMessage> conversation = {
      run_output_message("assistant", "  the report  "),
      run_output_message("user", "go on"),
      run_output_message("assistant", nlohmann::json::array({"parts"})),
      run_output_message("assistant", "✓ 完成"),
  };
  EXPECT_EQ(substantive_run_output(conversation, "2 项操作待确认"), "the report");
  EXPECT_EQ(substantive_run_output(conversation, "done here"), "done here");
  EXPECT_EQ(substantive_run_output({}, "（无回复）"), "（无回复）");
}

}  // namespace
}  // namespace zelt::tasks
