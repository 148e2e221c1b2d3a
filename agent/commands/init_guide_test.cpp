#include "agent/commands/init_guide.hpp"

#include <cstdio>

#include <gtest/gtest.h>

namespace zelt::commands {
namespace {

// Standard input holding `text`.
struct Input {
  explicit Input(std::string text) : text_(std::move(text)), file(::fmemopen(text_.data(), text_.size(), "r")) {}
  ~Input() { std::fclose(file); }
  std::string text_;
  std::FILE* file;
};

TEST(InitQuestions, YesNoAnswersAndTheirRepeats) {
  const struct {
    const char* answers;
    bool default_yes;
    bool expected;
    const char* printed;
  } rows[] = {
      {"Yes\n", false, true, "Q [y/N]: "},
      {" y \n", false, true, "Q [y/N]: "},
      {"\n", true, true, "Q [Y/n]: "},
      {"NO\n", true, false, "Q [Y/n]: "},
      {"ja\nn\n", true, false, "Q [Y/n]: 请输入 y 或 n（回车取默认值）。\nQ [Y/n]: "},
      {"", false, false, "Q [y/N]: \n"},  // end of input: the default
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.answers);
    Input in(row.answers);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(ask_yes_no("Q", row.default_yes, in.file), row.expected);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), row.printed);
  }
}

TEST(InitQuestions, TextAnswersAndTheEndOfInputWithoutADefault) {
  const struct {
    const char* answers;
    const char* default_text;
    const char* expected;
    const char* printed;
  } rows[] = {
      {" 0.0.0.0:1 \n", "127.0.0.1:9876", "0.0.0.0:1", "监听地址 [127.0.0.1:9876]: "},
      {"\n", "127.0.0.1:9876", "127.0.0.1:9876", "监听地址 [127.0.0.1:9876]: "},
      {"\n  \nabc\n", "", "abc", "监听地址: 请输入内容或直接回车使用默认值。\n监听地址: 请输入内容或直接回车使用默认值。\n监听地址: "},
      // No default and no more input: an empty answer instead of asking forever.
      {"\n", "", "", "监听地址: 请输入内容或直接回车使用默认值。\n监听地址: \n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.answers);
    Input in(row.answers);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(ask_text("监听地址", row.default_text, in.file), row.expected);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), row.printed);
  }
}

}  // namespace
}  // namespace zelt::commands
