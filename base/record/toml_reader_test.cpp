// TOML input on the held road: document order, date-times, surplus elements, JSON values, and
// the located report with its gutter, column and caret rules.
#include "base/record/toml_reader.hpp"

#include <map>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/record/record.hpp"

namespace zelt::record::toml_fixtures {

struct Pair {
  std::string left;
  std::uint32_t right = 0;
  bool operator==(const Pair&) const = default;
};
constexpr auto record_fields(of<Pair>) {
  return describe<Pair>("Pair", field("left", &Pair::left), field("right", &Pair::right, default_value));
}

struct Doc {
  std::optional<std::string> b;
  std::optional<std::string> a;
  std::vector<Pair> pairs;
  std::map<std::string, Pair> named;
  std::optional<nlohmann::json> extra;
};
constexpr auto record_fields(of<Doc>) {
  return describe<Doc>("Doc", field("b", &Doc::b), field("a", &Doc::a), field("pairs", &Doc::pairs, default_value),
                       field("named", &Doc::named, default_value), field("extra", &Doc::extra));
}

struct Strict {
  std::optional<std::string> only;
};
constexpr auto record_fields(of<Strict>) {
  return describe<Strict>("Strict", field("only", &Strict::only)).with(UnknownKeys::reject);
}

}  // namespace zelt::record::toml_fixtures

namespace zelt::record {
namespace {

using namespace toml_fixtures;

TEST(Toml, EntriesAreTakenInDocumentOrder) {
  // The parser sorts keys; the first fault written is the one reported.
  auto r = read_toml_record<Doc>("b = 1\na = 2\n");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().key_path, std::vector<std::string>{"b"});
  auto s = read_toml_record<Doc>("a = 2\nb = 1\n");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().key_path, std::vector<std::string>{"a"});
}

TEST(Toml, SurplusElementsOfRecordsAreDroppedUnreadAtAnyDepth) {
  auto r = read_toml_record<Doc>(
      "pairs = [[\"x\", 1, \"surplus\", [true]], [\"y\"], { left = \"z\", right = 3, other = 1.5 }]\n"
      "[named]\none = [\"o\", 2, 3]\n");
  ASSERT_TRUE(r) << r.error().report();
  EXPECT_EQ(r->pairs, (std::vector<Pair>{{"x", 1}, {"y", 0}, {"z", 3}}));
  EXPECT_EQ(r->named.at("one"), (Pair{"o", 2}));
  // A short array still fails: `left` has no default.
  auto e = read_toml_record<Doc>("pairs = [[]]\n");
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().message, "invalid length 0, expected struct Pair with 2 elements");
  EXPECT_EQ(e.error().key_path, std::vector<std::string>{"pairs"});
}

TEST(Toml, DateTimesStandAsTablesWithThePrivateKey) {
  auto r = read_toml_record<Doc>(
      "extra = [1979-05-27T07:32:00.5-07:00, 1979-05-27T07:32:00, 1979-05-27, 07:32:00]\n"
      "[named]\nwhen = 1979-05-27T00:00:00Z\n");
  ASSERT_FALSE(r);  // a Pair needs `left`; the date-time's key is skipped
  EXPECT_EQ(r.error().message, "missing field `left`");
  EXPECT_EQ(r.error().key_path, (std::vector<std::string>{"named", "when"}));

  auto ok = read_toml_record<Doc>("extra = [1979-05-27T07:32:00.5-07:00, 1979-05-27T07:32:00, 1979-05-27, 07:32:00]\n");
  ASSERT_TRUE(ok) << ok.error().report();
  const auto& extra = ok->extra.value();
  ASSERT_EQ(extra.size(), 4u);
  for (const auto& item : extra) {
    ASSERT_TRUE(item.is_object());
    ASSERT_EQ(item.size(), 1u);
    EXPECT_TRUE(item.at("$__toml_private_datetime").is_string());
  }
  EXPECT_EQ(extra[2].at("$__toml_private_datetime"), "1979-05-27");
  EXPECT_EQ(extra[3].at("$__toml_private_datetime"), "07:32:00");

  auto strict = read_toml_record<std::map<std::string, Strict>>("x = 2024-01-01\n");
  ASSERT_FALSE(strict);
  EXPECT_EQ(strict.error().message, "unknown field `$__toml_private_datetime`, expected `only`");
}

TEST(Toml, ReportRules) {
  const struct {
    const char* name;
    std::string toml;
    const char* report;
  } cases[] = {
      {"two-digit line numbers widen the gutter", std::string(9, '\n') + "a = 5\n",
       "TOML parse error at line 10, column 5\n"
       "   |\n"
       "10 | a = 5\n"
       "   |     ^\n"
       "invalid type: integer `5`, expected a string\n"},
      {"a range over several lines is cut to the line's length", "pairs = [[" + std::string(12, '\n') + "]]\n",
       "TOML parse error at line 1, column 10\n"
       "  |\n"
       "1 | pairs = [[\n"
       "  |          ^^^^^^^^^^\n"
       "invalid length 0, expected struct Pair with 2 elements\n"},
      {"carriage returns stay out of the quoted line", "b = true\r\n",
       "TOML parse error at line 1, column 5\n"
       "  |\n"
       "1 | b = true\n"
       "  |     ^^^^\n"
       "invalid type: boolean `true`, expected a string\n"},
      {"characters before the position count once each", "extra = \"é\"\nb = 1\n",
       "TOML parse error at line 2, column 5\n"
       "  |\n"
       "2 | b = 1\n"
       "  |     ^\n"
       "invalid type: integer `1`, expected a string\n"},
      {"a parser fault at the end of the text", "b = [1",
       "TOML parse error at line 1, column 7\n"
       "  |\n"
       "1 | b = [1\n"
       "  |       ^\n"
       "Error while parsing array: encountered end-of-file\n"},
      {"a missing key points at its table's header", "b = \"x\"\n[named.n]\nright = 1\n",
       "TOML parse error at line 2, column 1\n"
       "  |\n"
       "2 | [named.n]\n"
       "  | ^^^^^^^^^\n"
       "missing field `left`\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = read_toml_record<Doc>(c.toml);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().report(), c.report);
  }

  // The column of a position on a multi-byte character counts bytes.
  TomlReadError multi{"bad", {}, TomlRange{9, 11}, std::string("x = \"é\" é\n")};
  EXPECT_EQ(multi.report(),
            "TOML parse error at line 1, column 10\n"
            "  |\n"
            "1 | x = \"é\" é\n"
            "  |          ^^\n"
            "bad\n");
  // An empty range still shows one caret; no document, no header.
  TomlReadError empty{"bad", {}, TomlRange{0, 0}, std::string("\n")};
  EXPECT_EQ(empty.report(), "TOML parse error at line 1, column 1\n  |\n1 | \n  | ^\nbad\n");
  TomlReadError bare{"bad", {"a", "b"}, TomlRange{0, 1}, std::nullopt};
  EXPECT_EQ(bare.report(), "bad\nin `a.b`\n");
  TomlReadError root{"missing field `left`", {}, std::nullopt, std::string("x = 1\n")};
  EXPECT_EQ(root.report(), "missing field `left`\n");
}

TEST(Toml, FloatsInMessagesArePlainDecimals) {
  const struct {
    const char* value;
    const char* found;
  } cases[] = {{"3.0", "3.0"}, {"1e-7", "0.0000001"}, {"-2.5e3", "-2500.0"}, {"inf", "inf"}, {"-inf", "-inf"}, {"nan", "NaN"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    auto r = read_toml_record<Doc>(std::string("b = ") + c.value + "\n");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, std::string("invalid type: floating point `") + c.found + "`, expected a string");
  }
}

TEST(Toml, JsonValuesConvertEveryKind) {
  auto r = read_toml_record<Doc>(R"(
[extra]
s = 'lit'
i = -9223372036854775808
f = 0.25
t = true
list = [1, [2, "x"], { k = nan }]
[[extra.tables]]
z = 1
[[extra.tables]]
)");
  ASSERT_TRUE(r) << r.error().report();
  EXPECT_EQ(*r->extra, nlohmann::json::parse(R"({"s":"lit","i":-9223372036854775808,"f":0.25,"t":true,
      "list":[1,[2,"x"],{"k":null}],"tables":[{"z":1},{}]})"));
}

TEST(Toml, ValuesInsideTheDocumentReadOnTheirOwn) {
  auto doc = TomlDocument::parse("[named.first]\nleft = \"l\"\n[named.second]\nleft = 4\n");
  ASSERT_TRUE(doc);
  auto named = doc->root().get("named");
  ASSERT_TRUE(named);
  auto first = from_toml<Pair>(*named->get("first"));
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, (Pair{"l", 0}));
  auto second = from_toml<Pair>(*named->get("second"));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().key_path, std::vector<std::string>{"left"});
  EXPECT_FALSE(second.error().document);  // attached only by the document reader
  ASSERT_TRUE(second.error().position);
  EXPECT_EQ(doc->text().substr(second.error().position->begin, 1), "4");
  EXPECT_FALSE(named->get("third"));
}

// Characters whose white-space test is undefined inside the TOML parser are refused before it
// runs, where the parser would test them, with their line and column; in comments and strings
// they read as written.
TEST(Toml, CharactersTheParserCannotTestAreRefusedWhereItWouldTestThem) {
  const struct {
    const char* name;
    std::string text;
    std::optional<std::string> refused_at;  // the report's header, or none when it parses
  } cases[] = {
      {"after a value", "allowed = [\"src\"]\nauto = true \uFE30\n", "line 2, column 13"},
      {"as a key", "\uFE30 = 1\n", "line 1, column 1"},
      {"in a table header", "[a]\n[b.\uFE26]\n", "line 2, column 4"},
      {"the first of the holes", "a = 1 \u00A1", "line 1, column 7"},
      {"the last of the holes", "a = 1 \uFEFE", "line 1, column 7"},
      {"a full stop after a value", "a = 1 \u3002", "line 1, column 7"},
      {"after a backslash in a multi-line string", "a = \"\"\"\\\uFE30\"\"\"", "line 1, column 9"},
      {"skipped by a line-ending backslash", "a = \"\"\"x\\\n  \u3000\uFE30\"\"\"", "line 2, column 6"},
      {"after a closing run of four quotes", "a = \'\'\'x\'\'\'\' \uFE30", "line 1, column 14"},
      {"in a comment", "# \uFE30 \u3002\na = 1\n", std::nullopt},
      {"in strings", "a = \"\uFE30\\\"\uFE30\"\nb = \'\uFE30\'\nc = \"\"\"\uFE30\"\"\"\nd = \'\'\'\\\n\uFE30\'\'\'\n",
       std::nullopt},
      {"next to the holes", "a = \"x\" # \u049A\nb = 1\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = TomlDocument::parse(c.text);
    if (!c.refused_at) {
      EXPECT_TRUE(doc) << doc.error().report();
      continue;
    }
    ASSERT_FALSE(doc);
    const std::string report = doc.error().report();
    EXPECT_TRUE(report.starts_with("TOML parse error at " + *c.refused_at + "\n")) << report;
    EXPECT_NE(report.find("cannot be read here; write it inside a quoted string"), std::string::npos) << report;
  }
  auto doc = TomlDocument::parse("x = 1 \uFE30");
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error().message, "the character U+FE30 cannot be read here; write it inside a quoted string");

  // A malformed value makes the parser read on over the string behind it: the report is its own,
  // found without the quoted character, over the text as written.
  const std::string malformed = "a = 2x\"\uFE30\"\n";
  auto bad = TomlDocument::parse(malformed);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().report().starts_with("TOML parse error at line 1, column ")) << bad.error().report();
  EXPECT_EQ(bad.error().message.find("cannot be read here"), std::string::npos) << bad.error().message;
  EXPECT_EQ(bad.error().document, malformed);
}

}  // namespace
}  // namespace zelt::record
