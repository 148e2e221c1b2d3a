// The project permission file read from TOML text, and its `auto` record on the JSON roads.
#include "ai/permissions/permission_file.hpp"

#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zelt::permissions {
namespace {

using Lists = std::vector<std::string>;

std::string report(std::string_view text) {
  auto r = read_permission_file(text);
  return r ? "ok" : r.error().report();
}

TEST(PermissionFile, ReadsTheAutoTableInEachTomlForm) {
  const RawAuto full{Lists{"src", "docs/"}, Lists{"cargo test"}, Lists{}, Lists{".git"}};
  const struct {
    const char* name;
    const char* toml;
    std::optional<RawAuto> expected;
  } cases[] = {
      {"empty document", "", std::nullopt},
      {"only comments", "# nothing here\n", std::nullopt},
      {"empty section", "[auto]\n", RawAuto{}},
      {"empty list stays present", "[auto]\nallowed_paths = []\n", RawAuto{Lists{}, {}, {}, {}}},
      {"section", "[auto]\nallowed_paths = [\"src\", \"docs/\"]\nallowed_commands = [\"cargo test\"]\n"
                  "network_domains = []\nprotected_paths = ['.git']\n",
       full},
      {"inline table", "auto = { protected_paths = [\".git\"], allowed_commands = [\"cargo test\"], "
                       "allowed_paths = [\"src\", \"docs/\"], network_domains = [] }\n",
       full},
      {"dotted keys", "auto.allowed_paths = [\"src\", \"docs/\"]\nauto.allowed_commands = [\"cargo test\"]\n"
                      "auto.network_domains = []\nauto.protected_paths = [\".git\"]\n",
       full},
      {"array form, surplus dropped unread",
       "auto = [[\"src\", \"docs/\"], [\"cargo test\"], [], [\".git\"], [1, true], 5]\n", full},
      {"texts kept as written", "[auto]\nallowed_paths = [\" Src \", \"\\u00e9\"]\n", RawAuto{Lists{" Src ", "é"}, {}, {}, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = read_permission_file(c.toml);
    ASSERT_TRUE(r) << r.error().report();
    EXPECT_EQ(r->automatic, c.expected);
  }
}

TEST(PermissionFile, ReportsABadFileWithItsPlace) {
  const struct {
    const char* toml;
    const char* report;
  } cases[] = {
      {"[auto]\nallowed_paths = \"src\"\n",
       "TOML parse error at line 2, column 17\n"
       "  |\n"
       "2 | allowed_paths = \"src\"\n"
       "  |                 ^^^^^\n"
       "invalid type: string \"src\", expected a sequence\n"},
      {"[auto]\nallowed_paths = [\"a\", 1]\n",
       "TOML parse error at line 2, column 23\n"
       "  |\n"
       "2 | allowed_paths = [\"a\", 1]\n"
       "  |                       ^\n"
       "invalid type: integer `1`, expected a string\n"},
      {"version = 1\n",
       "TOML parse error at line 1, column 1\n"
       "  |\n"
       "1 | version = 1\n"
       "  | ^^^^^^^\n"
       "unknown field `version`, expected `auto`\n"},
      {"[auto]\nAllowed_Paths = []\n",
       "TOML parse error at line 2, column 1\n"
       "  |\n"
       "2 | Allowed_Paths = []\n"
       "  | ^^^^^^^^^^^^^\n"
       "unknown field `Allowed_Paths`, expected one of `allowed_paths`, `allowed_commands`, `network_domains`, "
       "`protected_paths`\n"},
      {"auto = [[\"a\"], [\"b\"], [\"c\"]]\n",
       "TOML parse error at line 1, column 8\n"
       "  |\n"
       "1 | auto = [[\"a\"], [\"b\"], [\"c\"]]\n"
       "  |        ^^^^^^^^^^^^^^^^^^^^^\n"
       "invalid length 3, expected struct RawAuto with 4 elements\n"},
      {"auto = true\n",
       "TOML parse error at line 1, column 8\n"
       "  |\n"
       "1 | auto = true\n"
       "  |        ^^^^\n"
       "invalid type: boolean `true`, expected struct RawAuto\n"},
      {"auto = 2.5\n",
       "TOML parse error at line 1, column 8\n"
       "  |\n"
       "1 | auto = 2.5\n"
       "  |        ^^^\n"
       "invalid type: floating point `2.5`, expected struct RawAuto\n"},
      {"auto = 1979-05-27\n",
       "TOML parse error at line 1, column 8\n"
       "  |\n"
       "1 | auto = 1979-05-27\n"
       "  |        ^^^^^^^^^^\n"
       "unknown field `$__toml_private_datetime`, expected one of `allowed_paths`, `allowed_commands`, "
       "`network_domains`, `protected_paths`\n"},
      // A character the TOML parser cannot test for white space, refused before it runs.
      {"[auto]\nallowed_paths = [\"src\"] \uFE30\n",
       "TOML parse error at line 2, column 25\n"
       "  |\n"
       "2 | allowed_paths = [\"src\"] \uFE30\n"
       "  |                         ^^^\n"
       "the character U+FE30 cannot be read here; write it inside a quoted string\n"},
      {"[[auto]]\nallowed_paths = []\n",
       "TOML parse error at line 1, column 1\n"
       "  |\n"
       "1 | [[auto]]\n"
       "  | ^^^^^^^^\n"
       "invalid type: map, expected a sequence\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.toml);
    EXPECT_EQ(report(c.toml), c.report);
  }
}

TEST(PermissionFile, ErrorsCarryTheKeyPathWithoutIndices) {
  auto r = read_permission_file("[auto]\nnetwork_domains = [\"a\", [\"b\"]]\n");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().key_path, (std::vector<std::string>{"auto", "network_domains"}));
  EXPECT_EQ(r.error().message, "invalid type: sequence, expected a string");
  // Without the document the report names the place by its keys.
  record::TomlReadError bare = r.error();
  bare.document.reset();
  EXPECT_EQ(bare.report(), "invalid type: sequence, expected a string\nin `auto.network_domains`\n");
}

TEST(PermissionFile, AKeyTwiceFailsInTheParserBeforeAnyRecordIsRead) {
  auto r = read_permission_file("[auto]\nallowed_paths = []\nallowed_paths = [\"x\"]\n");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().key_path.empty());
  EXPECT_TRUE(r.error().report().starts_with("TOML parse error at line 3, column ")) << r.error().report();
}

TEST(PermissionFile, AutoReadsByItsValueReader) {
  auto doc = record::TomlDocument::parse("[auto]\nallowed_commands = [\"make\"]\nprotected_paths = 3\n");
  ASSERT_TRUE(doc);
  auto value = doc->root().get("auto");
  ASSERT_TRUE(value);
  auto r = raw_auto_from_toml(*value);
  ASSERT_FALSE(r);
  // The path is relative to the value read; the position is in the document.
  EXPECT_EQ(r.error().key_path, (std::vector<std::string>{"protected_paths"}));
  ASSERT_TRUE(r.error().position);
  EXPECT_EQ(doc->text().substr(r.error().position->begin, 1), "3");

  auto whole = permission_file_from_toml(doc->root());
  ASSERT_FALSE(whole);
  EXPECT_EQ(whole.error().key_path, (std::vector<std::string>{"auto", "protected_paths"}));
}

TEST(PermissionFile, AFileThatDoesNotExistReadsAsOneWithoutAuto) {
  const auto dir = std::filesystem::path(::testing::TempDir()) / "permission_file_test";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / ".zelt-agent");
  auto missing = load_permission_file(dir / kSharedPermissionFile);
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->automatic);

  std::ofstream(dir / kLocalPermissionFile) << "[auto]\nallowed_paths = [\"src\"]\n";
  auto present = load_permission_file(dir / kLocalPermissionFile);
  ASSERT_TRUE(present) << present.error().report();
  EXPECT_EQ(present->automatic, (RawAuto{Lists{"src"}, {}, {}, {}}));

  auto folder = load_permission_file(dir / ".zelt-agent");
  ASSERT_FALSE(folder);
  EXPECT_NE(folder.error().message.find("cannot read"), std::string::npos);
  std::filesystem::remove_all(dir);
}

// The automation section read from JSON refuses unknown keys too, on both roads.
TEST(PermissionFile, RawAutoRefusesUnknownKeysFromJson) {
  const struct {
    const char* json;
    const char* value_error;
    const char* text_error;
  } cases[] = {
      {R"({"allowed_paths":["a"],"allowed_hosts":["x"]})",
       "unknown field `allowed_hosts`, expected one of `allowed_paths`, `allowed_commands`, `network_domains`, "
       "`protected_paths`",
       "unknown field `allowed_hosts`, expected one of `allowed_paths`, `allowed_commands`, `network_domains`, "
       "`protected_paths` at line 1 column 38"},
      {R"({"allowed_paths":["a"],"allowed_paths":[]})", nullptr, "duplicate field `allowed_paths` at line 1 column 38"},
      {R"({"allowed_paths":"a"})", "invalid type: string \"a\", expected a sequence",
       "invalid type: string \"a\", expected a sequence at line 1 column 20"},
      {"7", "invalid type: integer `7`, expected struct RawAuto", "invalid type: integer `7`, expected struct RawAuto at line 1 column 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    if (c.value_error != nullptr) {
      auto v = record::from_json<RawAuto>(nlohmann::json::parse(c.json));
      ASSERT_FALSE(v);
      EXPECT_EQ(v.error().message, c.value_error);
    }
    auto t = record::from_text<RawAuto>(c.json);
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().message, c.text_error);
  }
  auto ok = record::from_text<RawAuto>(R"({"allowed_paths":["a"]})");
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(*ok, (RawAuto{Lists{"a"}, {}, {}, {}}));
  auto empty = record::from_json<RawAuto>(nlohmann::json::object());
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, RawAuto{});
}

}  // namespace
}  // namespace zelt::permissions
