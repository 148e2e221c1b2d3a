// The external write guard's path lists: order kept, empty by default, lists of strings only.
#include "ai/config/external_write_guard_settings.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config/feature_records_testing.hpp"

namespace zelt::config {
namespace {

using testing::error_both;
using testing::expect_round_trips;
using testing::read_both;

TEST(ExternalWriteGuardSettings, ListsKeepTheirOrderAndDefaultToEmpty) {
  EXPECT_EQ(read_both<ExternalWriteGuardSettings>("{}"), ExternalWriteGuardSettings{});
  EXPECT_EQ(record::to_text_compact(ExternalWriteGuardSettings{}), R"({"credential_paths":[],"allowed_paths":[]})");
  EXPECT_EQ(record::to_text_pretty(ExternalWriteGuardSettings{}), "{\n  \"credential_paths\": [],\n  \"allowed_paths\": []\n}");

  const auto one = read_both<ExternalWriteGuardSettings>(R"({"allowed_paths": ["D:\\work\\out"]})");
  EXPECT_TRUE(one.credential_paths.empty());
  EXPECT_EQ(one.allowed_paths, std::vector<std::string>{"D:\\work\\out"});
  const auto positional = read_both<ExternalWriteGuardSettings>(R"([["a"]])");
  EXPECT_EQ(positional.credential_paths, std::vector<std::string>{"a"});
  EXPECT_TRUE(positional.allowed_paths.empty());

  const ExternalWriteGuardSettings lists{{"~/.ssh", "~/.aws/credentials", "~/.ssh"}, {"/tmp/b", "/tmp/a"}};
  expect_round_trips(lists);
  const nlohmann::json value = record::to_json(lists);
  EXPECT_EQ(value.begin().key(), "allowed_paths");
  EXPECT_EQ(value["allowed_paths"], nlohmann::json::parse(R"(["/tmp/b", "/tmp/a"])"));

  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"credential_paths": "~/.ssh"})", "invalid type: string \"~/.ssh\", expected a sequence"},
      {R"({"allowed_paths": null})", "invalid type: null, expected a sequence"},
      {R"({"allowed_paths": ["a", 1]})", "invalid type: integer `1`, expected a string"},
      {"null", "invalid type: null, expected struct ExternalWriteGuardSettings"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(error_both<ExternalWriteGuardSettings>(c.text), c.error);
  }
}

}  // namespace
}  // namespace zelt::config
