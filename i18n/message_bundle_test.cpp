#include "i18n/message_bundle.hpp"

#include <gtest/gtest.h>

namespace zelt::i18n {
namespace {

MessageBundle bundle_of(std::string_view text) {
  MessageBundle bundle;
  auto resource = read_ftl(text, "test.ftl");
  EXPECT_TRUE(resource.has_value()) << resource.error().message;
  EXPECT_TRUE(bundle.add(std::move(*resource), "test.ftl").has_value());
  return bundle;
}

constexpr const char* kMessages = R"(-brand = Zelt
greeting = Hello, { $name }!
summary = { $count } tasks are { $status }
about = { -brand } says { greeting }
titled = Body
    .title = Title of { $name }
loop-a = { loop-b }
loop-b = { loop-a }
dangling = see { nowhere }
only-attrs =
    .label = Label
)";

TEST(MessageBundleTest, FormatsValuesAttributesAndReferences) {
  const MessageBundle bundle = bundle_of(kMessages);
  const MessageArg ann[] = {{"name", "Ann"}};
  const MessageArg summary[] = {{"status", "done"}, {"count", "3"}};
  const struct {
    const char* id;
    std::span<const MessageArg> args;
    const char* text;
  } cases[] = {
      {"greeting", ann, "Hello, Ann!"},
      {"summary", summary, "3 tasks are done"},
      {"about", ann, "Zelt says Hello, Ann!"},
      {"titled", {}, "Body"},
      {"titled.title", ann, "Title of Ann"},
      {"only-attrs.label", {}, "Label"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const auto text = bundle.format(c.id, c.args);
    ASSERT_TRUE(text.has_value()) << text.error().message;
    EXPECT_EQ(*text, c.text);
  }
}

TEST(MessageBundleTest, FailsOnMissingMessagesArgumentsAndCycles) {
  const MessageBundle bundle = bundle_of(kMessages);
  const MessageArg other[] = {{"who", "Ann"}};
  const struct {
    const char* id;
    std::span<const MessageArg> args;
    const char* error;
  } cases[] = {
      {"absent", {}, "unknown message `absent`"},
      {"greeting", {}, "the argument `$name` was not given"},
      {"greeting", other, "the argument `$name` was not given"},
      {"about", {}, "the argument `$name` was not given"},
      {"titled.subtitle", {}, "the message `titled` has no attribute `subtitle`"},
      {"only-attrs", {}, "the message `only-attrs` has no value"},
      {"loop-a", {}, "the message refers to itself"},
      {"dangling", {}, "unknown message `nowhere`"},
      {"brand", {}, "unknown message `brand`"},  // a term is not a message
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const auto text = bundle.format(c.id, c.args);
    ASSERT_FALSE(text.has_value()) << *text;
    EXPECT_EQ(text.error().message, c.error);
  }
  EXPECT_TRUE(bundle.has_message("greeting"));
  EXPECT_TRUE(bundle.has_message("titled.title"));
  EXPECT_FALSE(bundle.has_message("only-attrs"));
  EXPECT_FALSE(bundle.has_message("absent"));
}

TEST(MessageBundleTest, RefusesAFileThatRedefinesAnIdAndKeepsTheFirst) {
  MessageBundle bundle = bundle_of("greeting = Hello\n");
  auto second = read_ftl("other = Other\ngreeting = Hi\n", "second.ftl");
  ASSERT_TRUE(second.has_value());
  const auto added = bundle.add(std::move(*second), "second.ftl");
  ASSERT_FALSE(added.has_value());
  EXPECT_EQ(added.error().message, "second.ftl:2: the message `greeting` is already defined in test.ftl");
  EXPECT_EQ(bundle.format("greeting", {}).value_or(""), "Hello");
  EXPECT_FALSE(bundle.has_message("other"));  // nothing of the refused file was added
}

}  // namespace
}  // namespace zelt::i18n
