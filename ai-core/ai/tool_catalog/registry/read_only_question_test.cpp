#include "ai/tool_catalog/registry/read_only_question.hpp"

#include <string>

#include <gtest/gtest.h>

namespace zelt::tools {
namespace {

TEST(ReadOnlyQuestion, PhrasesChangeWordsAndOtherTopics) {
  const struct {
    const char* message;
    bool read_only;
  } cases[] = {
      {"这个项目只读分析一下", true},     {"只看一下结构", true},       {"仅查看 src 目录", true},
      {"仅看入口", true},                 {"讲讲架构，不要修改", true}, {"不要改代码", true},
      {"别改，先说说", true},             {"不要动文件", true},         {"不要写文件", true},
      {"别写，解释就好", true},           {"  Read Only please ", true}, {"READ-ONLY: explain main", true},
      {"Do Not Modify anything, what is this?", true}, {"Don't Modify, just tell me", true},
      {"修复登录页", false},              {"打开设置", false},          {"Fix the parser", false},
      {"please SETUP the project", false}, {"take a Screenshot", false}, {"show the UI layout", false},
      {"这个项目的结构是怎样的？", true}, {"What does the address parser do?", true},
      {"只看一下，不要修复", true},        {"read-only: how would you fix this?", true},
      {"   ", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(is_read_only_question(c.message), c.read_only);
  }
}

}  // namespace
}  // namespace zelt::tools
