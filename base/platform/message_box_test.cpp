#include "base/platform/message_box.hpp"

#include <gtest/gtest.h>

namespace zelt::platform {
namespace {

TEST(MessageBoxTest, LineCarriesCaptionKindAndTextOnStandardError) {
  const struct {
    MessageBoxKind kind;
    const char* expected;
  } cases[] = {
      {MessageBoxKind::Info, "Zelt Agent 错误 [info]: 第一行\n@ a.cpp:3\n"},
      {MessageBoxKind::Warning, "Zelt Agent 错误 [warning]: 第一行\n@ a.cpp:3\n"},
      {MessageBoxKind::Error, "Zelt Agent 错误 [error]: 第一行\n@ a.cpp:3\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(message_box_line("Zelt Agent 错误", "第一行\n@ a.cpp:3", c.kind), c.expected);
    ::testing::internal::CaptureStderr();
    show_message_box("Zelt Agent 错误", "第一行\n@ a.cpp:3", c.kind);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.expected);
  }
}

}  // namespace
}  // namespace zelt::platform
