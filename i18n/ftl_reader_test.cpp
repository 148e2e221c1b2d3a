#include "i18n/ftl_reader.hpp"

#include <gtest/gtest.h>

#include <map>

namespace zelt::i18n {
namespace {

// Shows a pattern with its placeables marked, so one string states a whole parse.
std::string render(const Pattern& pattern) {
  std::string out;
  for (const auto& element : pattern.elements) {
    if (const auto* text = std::get_if<std::string>(&element)) {
      out += *text;
      continue;
    }
    const auto& p = std::get<Placeable>(element);
    const std::string attr = p.attribute.empty() ? "" : "." + p.attribute;
    switch (p.kind) {
      case Placeable::Kind::Variable: out += "<$" + p.name + ">"; break;
      case Placeable::Kind::MessageReference: out += "<msg " + p.name + attr + ">"; break;
      case Placeable::Kind::TermReference: out += "<term " + p.name + ">"; break;
      case Placeable::Kind::Literal: out += "<lit " + p.name + ">"; break;
    }
  }
  return out;
}

// Every value and attribute of a resource, keyed "id" and "id.attr"; terms as "-id".
std::map<std::string, std::string> flatten(const FtlResource& resource) {
  std::map<std::string, std::string> out;
  for (const auto* entries : {&resource.messages, &resource.terms}) {
    const std::string prefix = entries == &resource.terms ? "-" : "";
    for (const auto& e : *entries) {
      if (e.value) out[prefix + e.id] = render(*e.value);
      for (const auto& [name, pattern] : e.attributes) out[prefix + e.id + "." + name] = render(pattern);
    }
  }
  return out;
}

constexpr const char* kWellFormed = R"(# A comment
## A group comment
###
-brand = Zelt

hello = Hello, { $name }!
multi =
    First line
      indented more

    After a blank
inline-then-block = Start
    continued   
with-attrs = Value
    .title = Title text
    .hint =
        Hint on its own line
only-attrs =
    .label = Label
literals = { "{" }braces{ "}" } {42} { -1.5 } { "\u00e9\"\\" }
refs = { hello } and { with-attrs.title } by { -brand }
spread = { $first
  } then {$second}
)";

TEST(FtlReaderTest, ReadsMessagesTermsAttributesAndPlaceables) {
  const auto resource = read_ftl(kWellFormed, "main.ftl");
  ASSERT_TRUE(resource.has_value()) << resource.error().message;
  const std::map<std::string, std::string> expected = {
      {"-brand", "Zelt"},
      {"hello", "Hello, <$name>!"},
      {"multi", "First line\n  indented more\n\nAfter a blank"},
      {"inline-then-block", "Start\ncontinued"},
      {"with-attrs", "Value"},
      {"with-attrs.title", "Title text"},
      {"with-attrs.hint", "Hint on its own line"},
      {"only-attrs.label", "Label"},
      {"literals", "<lit {>braces<lit }> <lit 42> <lit -1.5> <lit \xC3\xA9\"\\>"},
      {"refs", "<msg hello> and <msg with-attrs.title> by <term brand>"},
      {"spread", "<$first> then <$second>"},
  };
  EXPECT_EQ(flatten(*resource), expected);
  ASSERT_EQ(resource->messages.size(), 8U);
  EXPECT_EQ(resource->messages[0].id, "hello");
  EXPECT_EQ(resource->messages[0].line, 6);
  EXPECT_EQ(resource->messages[4].id, "only-attrs");
  EXPECT_FALSE(resource->messages[4].value.has_value());
}

TEST(FtlReaderTest, AcceptsByteOrderMarkAndWindowsLineEnds) {
  const auto resource = read_ftl("\xEF\xBB\xBF" "a = one\r\n    two\r\nb = three\r\n", "crlf.ftl");
  ASSERT_TRUE(resource.has_value()) << resource.error().message;
  EXPECT_EQ(flatten(*resource), (std::map<std::string, std::string>{{"a", "one\ntwo"}, {"b", "three"}}));
}

TEST(FtlReaderTest, ReportsMalformedLinesWithFileAndLine) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"hello world", "bad.ftl:1: expected `=` after the message id `hello`"},
      {"= text", "bad.ftl:1: expected a message id, found `= text`"},
      {"  stray = x", "bad.ftl:1: indented text outside a message"},
      {"-7 = x", "bad.ftl:1: expected a term id after `-`, found `-7 = x`"},
      {"a = { $name", "bad.ftl:1: a `{` without its closing `}`"},
      {"a =\n    fine\n    bad }", "bad.ftl:3: a `}` without its `{`; write `{ \"}\" }` for a literal brace"},
      {"a = { $ }", "bad.ftl:1: expected an argument name after `$`"},
      {"a = { $n -> [one] x *[other] y }", "bad.ftl:1: selectors (`->`) are not supported; write one message per form"},
      {"a =\n    *[other] y", "bad.ftl:2: variant lines (`[key]`, `*[key]`) are not supported; write one message per form"},
      {"a = { NUMBER($n) }", "bad.ftl:1: function calls are not supported"},
      {"a = { -brand.case }", "bad.ftl:1: a term's attribute cannot be shown as text"},
      {"a = { { $x } }", "bad.ftl:1: a placeable inside a placeable is not supported"},
      {"a = { ? }", "bad.ftl:1: unexpected `?` in a placeable"},
      {"a = { $x y }", "bad.ftl:1: expected `}` to close the placeable, found `y`"},
      {"a = { \"open }", "bad.ftl:1: a string literal without its closing `\"`"},
      {"a = { \"\\q\" }", "bad.ftl:1: unknown escape `\\q` in a string literal"},
      {"a = { \"\\u12\" }", "bad.ftl:1: `\\u` needs 4 hexadecimal digits of a character"},
      {"a =", "bad.ftl:1: the message `a` has neither a value nor attributes"},
      {"-t =\n    .x = y", "bad.ftl:1: the term `-t` has no value"},
      {"a = one\n\na = two", "bad.ftl:3: the message `a` is already defined on line 1"},
      {"a = x\n    .t = 1\n    .t = 2", "bad.ftl:3: the attribute `.t` is already defined"},
      {"a = x\n    .t =", "bad.ftl:2: the attribute `.t` has no text"},
      {"a = x\n    . = y", "bad.ftl:2: expected an attribute name after `.`"},
      {"a = x\n    .t y", "bad.ftl:2: expected `=` after the attribute name `.t`"},
      {"#comment", "bad.ftl:1: a comment needs a blank after its `#`"},
      {"#### four", "bad.ftl:1: a comment begins with one, two or three `#`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto resource = read_ftl(c.text, "bad.ftl");
    ASSERT_FALSE(resource.has_value());
    EXPECT_EQ(resource.error().message, c.error);
  }
}

TEST(FtlReaderTest, ErrorsWithoutOriginNameTheLineOnly) {
  const auto resource = read_ftl("a = ok\nb c", "");
  ASSERT_FALSE(resource.has_value());
  EXPECT_EQ(resource.error().message, "line 2: expected `=` after the message id `b`");
}

TEST(FtlReaderTest, VariableNamesAreListedOnceInOrderOfUse) {
  const auto resource = read_ftl("a = { $who } sent { $count } to { $who } via { other }", "a.ftl");
  ASSERT_TRUE(resource.has_value()) << resource.error().message;
  EXPECT_EQ(variable_names(*resource->messages[0].value), (std::vector<std::string>{"who", "count"}));
}

}  // namespace
}  // namespace zelt::i18n
