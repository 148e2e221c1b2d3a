// The diagnostic form over the kinds of declarations the record engine knows: nested records,
// enumerations, externally tagged variants with and without data, optionals of records, lists.
#include "base/record/debug_form.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "base/record/record.hpp"

namespace zelt::record::debug_form_fixtures {

enum class Pace { Slow, LongRunning };
constexpr auto record_words(of<Pace>) { return words<Pace>("Pace", "slow", "long_running"); }

struct Inner {
  std::int8_t delta = 0;
  std::uint8_t level = 0;
  bool operator==(const Inner&) const = default;
};
constexpr auto record_fields(of<Inner>) {
  return describe<Inner>("Inner", field("delta", &Inner::delta), field("level", &Inner::level));
}

struct Outer {
  bool on = false;
  Pace pace = Pace::Slow;
  std::optional<Inner> inner;
  std::filesystem::path where;
  std::optional<std::optional<std::int64_t>> twice;
};
constexpr auto record_fields(of<Outer>) {
  return describe<Outer>("Outer", field("on", &Outer::on), field("pace", &Outer::pace), field("inner", &Outer::inner),
                         field("where", &Outer::where), field("twice", &Outer::twice));
}

struct Said {
  std::string text;
};
struct Idle {};
struct Spoken : std::variant<Said, Inner, Idle> {
  using variant::variant;
};
constexpr auto record_variants(of<Spoken>) {
  return external<Spoken>("Spoken", alt("said_text", &Said::text), alt<Inner>("inner"), alt<Idle>("gone_idle"));
}

namespace {

TEST(DebugFormTest, WalksEveryKindOfDeclaration) {
  Outer full;
  full.on = true;
  full.pace = Pace::LongRunning;
  full.inner = Inner{-128, 255};
  full.where = "/tmp/a \"b\"";
  full.twice = std::optional<std::int64_t>{};
  const struct {
    const char* name;
    std::string form;
    const char* expected;
  } cases[] = {
      {"defaults", debug_form(Outer{}),
       R"(Outer { on: false, pace: Slow, inner: None, where: "", twice: None })"},
      {"every field set", debug_form(full),
       R"(Outer { on: true, pace: LongRunning, inner: Some(Inner { delta: -128, level: 255 }), where: "/tmp/a \"b\"", twice: Some(None) })"},
      {"a variant carrying one value", debug_form(Spoken{Said{"a\tb"}}), R"(SaidText("a\tb"))"},
      {"a variant carrying a record", debug_form(Spoken{Inner{3, 4}}), "Inner { delta: 3, level: 4 }"},
      {"a variant without data", debug_form(Spoken{Idle{}}), "GoneIdle"},
      {"an optional text", debug_form(std::optional<std::string>("第一\n")), R"(Some("第一\n"))"},
      {"an absent number", debug_form(std::optional<std::uint64_t>()), "None"},
      {"a present number", debug_form(std::optional<std::uint64_t>(18446744073709551615u)),
       "Some(18446744073709551615)"},
      {"an empty list", debug_form(std::vector<Pace>{}), "[]"},
      {"a list of records and words", debug_form(std::vector<Spoken>{Inner{1, 2}, Idle{}, Said{"x"}}),
       R"([Inner { delta: 1, level: 2 }, GoneIdle, SaidText("x")])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.form, c.expected);
  }
}

}  // namespace
}  // namespace zelt::record::debug_form_fixtures
