// plugin.toml read into its record: required, defaulted and optional keys, the JSON value of
// `parameters`, skipped unknown keys and the reports of bad manifests.
#include "ai/mcp/plugin_manifest.hpp"

#include <fstream>

#include <gtest/gtest.h>

namespace zelt::mcp {
namespace {

constexpr const char* kRequired = "name = \"grep\"\ndescription = \"Searches\"\ncommand_template = \"rg {pattern}\"\n";

std::string report(const std::string& text) {
  auto r = read_plugin_manifest(text);
  return r ? "ok" : r.error().report();
}

TEST(PluginManifest, MissingKeysTakeTheirRules) {
  auto r = read_plugin_manifest(std::string(kRequired) + "parameters_json = '{\"type\":\"object\"}'\n");
  ASSERT_TRUE(r) << r.error().report();
  EXPECT_EQ(r->name, "grep");
  EXPECT_EQ(r->description, "Searches");
  EXPECT_EQ(r->command_template, "rg {pattern}");
  EXPECT_EQ(r->version, "");
  EXPECT_EQ(r->publisher, "");
  EXPECT_FALSE(r->parameters);
  EXPECT_EQ(r->parameters_json, "{\"type\":\"object\"}");
  EXPECT_FALSE(r->signature);
}

TEST(PluginManifest, ItsArrayFormNamesTheRecordAndItsFieldCount) {
  const auto r = record::from_text<PluginManifest>("[]");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "invalid length 0, expected struct PluginManifest with 8 elements at line 1 column 2");
}

TEST(PluginManifest, ReadsEveryKeyAndSkipsUnknownOnes) {
  auto r = read_plugin_manifest(R"(Name = 5
homepage = 12
tags = [1, "two", { three = 3 }]
version = "1.2.0"
publisher = "Acme"
signature = "c2ln"
name = "grep"
description = "Searches"
command_template = "rg {pattern}"

[parameters]
type = "object"
required = ["pattern"]
ratio = nan
at = 1979-05-27T07:32:00Z
[parameters.properties.pattern]
type = "string"

[extra.deep]
anything = [[1], { x = "y" }]
)");
  ASSERT_TRUE(r) << r.error().report();
  EXPECT_EQ(r->name, "grep");
  EXPECT_EQ(r->version, "1.2.0");
  EXPECT_EQ(r->publisher, "Acme");
  EXPECT_EQ(r->signature, "c2ln");
  EXPECT_FALSE(r->parameters_json);
  ASSERT_TRUE(r->parameters);
  EXPECT_EQ(*r->parameters, nlohmann::json::parse(R"({
    "type": "object", "required": ["pattern"], "ratio": null,
    "at": {"$__toml_private_datetime": "1979-05-27T07:32:00Z"},
    "properties": {"pattern": {"type": "string"}}})"));
}

TEST(PluginManifest, ParametersTakeAnyTomlValue) {
  const struct {
    const char* value;
    const char* json;
  } cases[] = {
      {"{ type = \"object\" }", R"({"type":"object"})"},
      {"[1, -2, 2.5, true]", "[1, -2, 2.5, true]"},
      {"'{\"a\": 1}'", R"("{\"a\": 1}")"},
      {"nan", "null"},
      {"-inf", "null"},
      {"[inf, [nan]]", "[null, [null]]"},
      {"07:32:00", R"({"$__toml_private_datetime":"07:32:00"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    auto r = read_plugin_manifest(std::string(kRequired) + "parameters = " + c.value + "\n");
    ASSERT_TRUE(r) << r.error().report();
    ASSERT_TRUE(r->parameters);  // present, even when it converts to null
    EXPECT_EQ(*r->parameters, nlohmann::json::parse(c.json));
  }
}

TEST(PluginManifest, ReportsABadManifest) {
  const struct {
    std::string toml;
    const char* report;
  } cases[] = {
      {"name = \"grep\"\ncommand_template = \"rg\"\n", "missing field `description`\n"},
      {"description = \"d\"\n", "missing field `name`\n"},
      {"Name = \"grep\"\ndescription = \"d\"\ncommand_template = \"rg\"\n", "missing field `name`\n"},
      {"name = 5\n",
       "TOML parse error at line 1, column 8\n"
       "  |\n"
       "1 | name = 5\n"
       "  |        ^\n"
       "invalid type: integer `5`, expected a string\n"},
      {std::string(kRequired) + "version = 1.0\n",
       "TOML parse error at line 4, column 11\n"
       "  |\n"
       "4 | version = 1.0\n"
       "  |           ^^^\n"
       "invalid type: floating point `1.0`, expected a string\n"},
      {std::string(kRequired) + "publisher = 1e21\n",
       "TOML parse error at line 4, column 13\n"
       "  |\n"
       "4 | publisher = 1e21\n"
       "  |             ^^^^\n"
       "invalid type: floating point `1000000000000000000000.0`, expected a string\n"},
      {std::string(kRequired) + "signature = [\"x\"]\n",
       "TOML parse error at line 4, column 13\n"
       "  |\n"
       "4 | signature = [\"x\"]\n"
       "  |             ^^^^^\n"
       "invalid type: sequence, expected a string\n"},
      // A parser fault, reported in the same way with the parser's own message.
      {"name = \n",
       "TOML parse error at line 1, column 8\n"
       "  |\n"
       "1 | name = \n"
       "  |        ^\n"
       "Error while parsing key-value pair: expected value, saw '\\n'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.toml);
    EXPECT_EQ(report(c.toml), c.report);
  }
}

TEST(PluginManifest, LoadsFromThePluginFolder) {
  const auto dir = std::filesystem::path(::testing::TempDir()) / "plugin_manifest_test";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  auto none = load_plugin_manifest(dir);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  std::ofstream(dir / kPluginManifestFile) << kRequired;
  auto some = load_plugin_manifest(dir);
  ASSERT_TRUE(some) << some.error().report();
  ASSERT_TRUE(*some);
  EXPECT_EQ((*some)->command_template, "rg {pattern}");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zelt::mcp
