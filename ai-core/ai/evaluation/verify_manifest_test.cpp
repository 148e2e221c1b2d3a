// Verification manifests read from TOML: every key optional at every level, unknown keys skipped,
// exact kinds and ranges, the array form of the nested records, and the reports of bad manifests.
#include "ai/evaluation/verify_manifest.hpp"

#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace zelt::evaluation {
namespace {

using Lists = std::vector<std::string>;

RawVerify read_verify(const std::string& toml) {
  auto r = read_verify_manifest(toml);
  EXPECT_TRUE(r) << r.error().report();
  if (!r || !r->verify) {
    ADD_FAILURE() << "no verify table";
    return {};
  }
  return *r->verify;
}

TEST(VerifyManifest, AbsentStaysDistinctFromEveryValue) {
  auto none = read_verify_manifest("title = \"x\"\n");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->verify);
  EXPECT_EQ(read_verify("[verify]\n"), RawVerify{});

  RawVerify zero;
  zero.enabled = false;
  zero.timeout_secs = 0;
  zero.max_attempts = 4294967295u;
  zero.same_failure_stop = 0;
  zero.static_stage = RawCommand{std::string(), Lists{}, {}, {}};
  zero.app = RawApp{"WEB", {}, {}, {}, Lists{}};
  EXPECT_EQ(read_verify("[verify]\nenabled = false\ntimeout_secs = 0\nmax_attempts = 4294967295\n"
                        "same_failure_stop = 0\nstatic = { program = \"\", args = [] }\n"
                        "app = { kind = \"WEB\", artifact_paths = [] }\n"),
            zero);
}

TEST(VerifyManifest, ReadsEveryStageInEachForm) {
  RawVerify full;
  full.enabled = true;
  full.timeout_secs = 900;
  full.max_attempts = 3;
  full.same_failure_stop = 2;
  full.auto_detect = false;
  full.static_stage = RawCommand{"cargo", Lists{"clippy", "--", "-D", "warnings"}, 120, true};
  full.test = RawCommand{"cargo", Lists{"test"}, 600, true};
  full.app = RawApp{"cli", "./target/debug/app", Lists{"--help"}, 30, Lists{"out/log.txt", "out/shot.png"}};

  const char* tables = R"(
[verify]
enabled = true
timeout_secs = 900
max_attempts = 3
same_failure_stop = 2
auto_detect = false

[verify.static]
program = "cargo"
args = ["clippy", "--", "-D", "warnings"]
timeout_secs = 120
required = true

[verify.test]
program = "cargo"
args = ["test"]
timeout_secs = 600
required = true

[verify.app]
kind = "cli"
program = "./target/debug/app"
args = ["--help"]
timeout_secs = 30
artifact_paths = ["out/log.txt", "out/shot.png"]
)";
  const char* inline_and_arrays = R"(
[verify]
app = ["cli", "./target/debug/app", ["--help"], 30, ["out/log.txt", "out/shot.png"], "dropped"]
test = ["cargo", ["test"], 600, true, { dropped = 1 }]
static = { program = "cargo", args = ["clippy", "--", "-D", "warnings"], timeout_secs = 120, required = true }
auto_detect = false
same_failure_stop = 2
max_attempts = 3
timeout_secs = 900
enabled = true
)";
  const char* dotted = R"(
verify.enabled = true
verify.timeout_secs = 900
verify.max_attempts = 3
verify.same_failure_stop = 2
verify.auto_detect = false
verify.static.program = "cargo"
verify.static.args = ["clippy", "--", "-D", "warnings"]
verify.static.timeout_secs = 120
verify.static.required = true
verify.test = ["cargo", ["test"], 600, true]
verify.app = { kind = "cli", program = "./target/debug/app", args = ["--help"], timeout_secs = 30, artifact_paths = ["out/log.txt", "out/shot.png"] }
)";
  const char* array_verify = R"(
verify = [true, 900, 3, 2, false,
  ["cargo", ["clippy", "--", "-D", "warnings"], 120, true],
  { program = "cargo", args = ["test"], timeout_secs = 600, required = true },
  { kind = "cli", program = "./target/debug/app", args = ["--help"], timeout_secs = 30, artifact_paths = ["out/log.txt", "out/shot.png"] }]
)";
  for (const char* toml : {tables, inline_and_arrays, dotted, array_verify}) {
    SCOPED_TRACE(toml);
    EXPECT_EQ(read_verify(toml), full);
  }
}

TEST(VerifyManifest, SkipsUnknownKeysAndDateTimesWhateverTheyHold) {
  EXPECT_EQ(read_verify(R"(
[verify]
timeout = "soon"
Enabled = 1
[verify.lint]
program = 5
args = [[1], { a = true }]
[verify.test]
Program = "make"
when = 1979-05-27T07:32:00
)"),
            (RawVerify{{}, {}, {}, {}, {}, {}, RawCommand{}, {}}));
  EXPECT_EQ(read_verify("verify = 1979-05-27T07:32:00Z\n"), RawVerify{});
  auto root = read_verify_manifest("verify = 1979-05-27\n");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->verify, RawVerify{});
}

// One row per bad manifest: where the report points, and the message.
TEST(VerifyManifest, ReportsABadManifest) {
  const struct {
    const char* toml;
    std::size_t line;
    std::size_t column;
    std::size_t carets;
    const char* message;
  } cases[] = {
      {"[verify]\nmax_attempts = 4294967296\n", 2, 16, 10, "invalid value: integer `4294967296`, expected u32"},
      {"[verify]\nmax_attempts = -1\n", 2, 16, 2, "invalid value: integer `-1`, expected u32"},
      {"[verify]\nsame_failure_stop = -1\n", 2, 21, 2, "invalid value: integer `-1`, expected u32"},
      {"[verify]\ntimeout_secs = -1\n", 2, 16, 2, "invalid value: integer `-1`, expected u64"},
      {"[verify]\ntimeout_secs = \"30\"\n", 2, 16, 4, "invalid type: string \"30\", expected u64"},
      {"[verify]\ntimeout_secs = 30.0\n", 2, 16, 4, "invalid type: floating point `30.0`, expected u64"},
      {"[verify]\nenabled = \"true\"\n", 2, 11, 6, "invalid type: string \"true\", expected a boolean"},
      {"[verify]\nenabled = 1\n", 2, 11, 1, "invalid type: integer `1`, expected a boolean"},
      {"[verify.test]\nargs = \"--all\"\n", 2, 8, 7, "invalid type: string \"--all\", expected a sequence"},
      {"[verify.test]\nargs = [\"a\", 1]\n", 2, 14, 1, "invalid type: integer `1`, expected a string"},
      {"[verify.app]\nartifact_paths = [true]\n", 2, 19, 4, "invalid type: boolean `true`, expected a string"},
      {"[verify]\ntest = [\"cargo\", [\"test\"], 600]\n", 2, 8, 24,
       "invalid length 3, expected struct RawCommand with 4 elements"},
      {"verify = [true, 1, 2, 3, false, {}, {}]\n", 1, 10, 30, "invalid length 7, expected struct RawVerify with 8 elements"},
      {"verify = \"on\"\n", 1, 10, 4, "invalid type: string \"on\", expected struct RawVerify"},
      {"[verify]\nstatic = 5\n", 2, 10, 1, "invalid type: integer `5`, expected struct RawCommand"},
      {"[[verify.app]]\nkind = \"web\"\n", 1, 1, 14, "invalid type: map, expected a string"},
      {"[verify]\nprogram = \"x\"\n[verify.test]\nrequired = \"yes\"\n", 4, 12, 5,
       "invalid type: string \"yes\", expected a boolean"},
      // Multi-byte text before the fault: the column counts characters.
      {"[verify.test]\nprogram = \"é\"\nargs = [\"é\", 2]\n", 3, 14, 1, "invalid type: integer `2`, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.toml);
    auto r = read_verify_manifest(c.toml);
    ASSERT_FALSE(r);
    std::string_view text = c.toml;
    std::size_t start = 0;
    for (std::size_t l = 1; l < c.line; ++l) start = text.find('\n', start) + 1;
    const std::string_view line = text.substr(start, text.find('\n', start) - start);
    const std::string expected = fmt::format("TOML parse error at line {}, column {}\n  |\n{} | {}\n  |{}{}\n{}\n", c.line,
                                             c.column, c.line, line, std::string(c.column, ' '), std::string(c.carets, '^'),
                                             c.message);
    EXPECT_EQ(r.error().report(), expected);
  }
}

TEST(VerifyManifest, ADeepErrorNamesTheKeysOnItsWay) {
  auto r = read_verify_manifest("[verify.test]\nargs = [\"ok\", [\"nested\"]]\n");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().key_path, (Lists{"verify", "test", "args"}));

  // The value readers of nested records: paths relative to the value read.
  auto doc = record::TomlDocument::parse("[verify.app]\nkind = \"web\"\ntimeout_secs = -5\n");
  ASSERT_TRUE(doc);
  auto verify = doc->root().get("verify");
  ASSERT_TRUE(verify);
  auto app = verify->get("app");
  ASSERT_TRUE(app);
  auto a = raw_app_from_toml(*app);
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().key_path, (Lists{"timeout_secs"}));
  auto v = raw_verify_from_toml(*verify);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().key_path, (Lists{"app", "timeout_secs"}));
  EXPECT_EQ(v.error().message, "invalid value: integer `-5`, expected u64");
}

TEST(VerifyManifest, LoadsTheSharedManifestAndTheLocalOverride) {
  const auto project = std::filesystem::path(::testing::TempDir()) / "verify_manifest_test";
  std::filesystem::remove_all(project);
  std::filesystem::create_directories(project / ".zelt-agent");
  std::ofstream(project / kVerifyManifestFile) << "[verify]\nenabled = true\n";
  auto shared = load_verify_manifest(project / kVerifyManifestFile);
  ASSERT_TRUE(shared) << shared.error().report();
  ASSERT_TRUE(*shared);
  EXPECT_EQ((*shared)->verify->enabled, true);
  auto local = load_verify_manifest(project / kLocalVerifyManifestFile);
  ASSERT_TRUE(local);
  EXPECT_FALSE(*local);
  std::ofstream(project / kLocalVerifyManifestFile) << "[verify]\nenabled = 0\n";
  auto bad = load_verify_manifest(project / kLocalVerifyManifestFile);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().report().starts_with("TOML parse error at line 2, column 11\n")) << bad.error().report();
  std::filesystem::remove_all(project);
}

}  // namespace
}  // namespace zelt::evaluation
