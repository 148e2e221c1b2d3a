#include "base/record/state_file.hpp"

#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/paths.hpp"
#include "base/record/record.hpp"
#include "base/testing/early_log_capture.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::record {
namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using zelt::testing::EarlyLogCapture;
using zelt::testing::ScopedEnv;
using zelt::testing::ScopedTempDir;

struct Settings {
  std::string name = "default";
  int limit = 10;
  bool operator==(const Settings&) const = default;
};

Result<Settings> decode_settings(const nlohmann::json& j) {
  if (!j.is_object()) return std::unexpected(Error("invalid type: expected struct Settings"));
  Settings s;
  if (auto it = j.find("name"); it != j.end()) {
    if (!it->is_string()) return std::unexpected(Error("invalid type for `name`"));
    s.name = it->get<std::string>();
  }
  if (auto it = j.find("limit"); it != j.end()) {
    if (!it->is_number_integer()) return std::unexpected(Error("invalid type for `limit`"));
    s.limit = it->get<int>();
  }
  return s;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const fs::path& p, std::string_view content) {
  std::ofstream(p, std::ios::binary) << content;
}

class StateFileTest : public ::testing::Test {
 protected:
  void SetUp() override { EarlyLogCapture::instance().clear(); }

  StateRead<Settings> read() { return read_state<Settings>(file_, decode_settings); }
  std::vector<base::EarlyLogEntry> log() const { return EarlyLogCapture::instance().entries(); }

  ScopedTempDir dir_;
  ScopedEnv data_dir_{"ZELT_DATA_DIR", dir_.path().string()};
  fs::path file_ = base::data_path("ai/settings.json");
};

TEST_F(StateFileTest, MissingFileGivesDefaultsQuietly) {
  auto r = read_state<Settings>(file_, decode_settings, Settings{"given", 3});
  EXPECT_EQ(r.load, StateLoad::Missing);
  EXPECT_EQ(r.value, (Settings{"given", 3}));
  EXPECT_FALSE(fs::exists(corrupt_backup_path(file_)));
  EXPECT_TRUE(log().empty());
}

TEST_F(StateFileTest, WrittenStateReadsBack) {
  ASSERT_TRUE(write_state_file(file_, nlohmann::json{{"name", "写入"}, {"limit", 7}}).has_value());
  EXPECT_EQ(read_file(file_), "{\n  \"limit\": 7,\n  \"name\": \"写入\"\n}");
  auto r = read();
  EXPECT_EQ(r.load, StateLoad::Loaded);
  EXPECT_EQ(r.value, (Settings{"写入", 7}));

  nlohmann::ordered_json ordered;
  ordered["name"] = "z";
  ordered["limit"] = 1;
  ASSERT_TRUE(write_state_file(file_, ordered, JsonLayout::Compact).has_value());
  EXPECT_EQ(read_file(file_), R"({"name":"z","limit":1})");
  EXPECT_EQ(std::distance(fs::directory_iterator(file_.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(StateFileTest, UnreadableFileIsCopiedAsideWarnedOnceAndGivesDefaults) {
  const struct {
    const char* name;
    std::string content;
    const char* reason;  // part of the warning
  } cases[] = {
      // The record engine's reader: the program's wording with line and column.
      {"not JSON", "{\"name\": \"cut off", "（EOF while parsing a string at line 1 column 17）"},
      {"empty", "", "（EOF while parsing a value at line 1 column 0）"},
      {"wrong shape", "[1, 2]", "expected struct Settings"},
      {"wrong field type", R"({"limit": "many"})", "invalid type for `limit`"},
  };
  fs::create_directories(file_.parent_path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EarlyLogCapture::instance().clear();
    write_file(file_, c.content);

    auto r = read();
    EXPECT_EQ(r.load, StateLoad::Unreadable);
    EXPECT_EQ(r.value, Settings{});
    EXPECT_EQ(read_file(corrupt_backup_path(file_)), c.content);
    EXPECT_EQ(read_file(file_), c.content);  // the original stays until a save replaces it

    read();  // unchanged file: neither copied nor reported again
    auto entries = log();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, "WARN");
    EXPECT_EQ(entries[0].target, "state_file");
    EXPECT_THAT(entries[0].message, HasSubstr(file_.string()));
    EXPECT_THAT(entries[0].message, HasSubstr(corrupt_backup_path(file_).string()));
    EXPECT_THAT(entries[0].message, HasSubstr(c.reason));
  }
  EXPECT_EQ(corrupt_backup_path(file_).filename(), "settings.json.corrupt.bak");
}

TEST_F(StateFileTest, FileThatBreaksAgainAfterRecoveringIsReportedAgain) {
  fs::create_directories(file_.parent_path());
  write_file(file_, "garbage");
  read();
  write_file(file_, R"({"limit": 2})");
  EXPECT_EQ(read().load, StateLoad::Loaded);
  write_file(file_, "garbage");
  read();
  EXPECT_EQ(log().size(), 2u);
}

TEST_F(StateFileTest, FolderInPlaceOfTheFileIsUnreadableAndSaysThatItsCopyFailed) {
  fs::create_directories(file_);
  auto r = read();
  EXPECT_EQ(r.load, StateLoad::Unreadable);
  auto entries = log();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_THAT(entries[0].message, HasSubstr("Is a directory"));
  EXPECT_THAT(entries[0].message, HasSubstr("失败"));
}

TEST_F(StateFileTest, TextThatIsNotUtf8IsNotWritten) {
  ASSERT_TRUE(write_state_file(file_, nlohmann::json{{"name", "ok"}}).has_value());
  auto r = write_state_file(file_, nlohmann::json{{"name", std::string("bad\xff")}});
  ASSERT_FALSE(r.has_value());
  EXPECT_THAT(r.error().message, HasSubstr("UTF-8"));
  EXPECT_EQ(read().value.name, "ok");
}

// A declared record, read from the file's text by its own text entry.
struct StateProbe {
  std::string name = "default";
  std::uint32_t limit = 10;
  bool operator==(const StateProbe&) const = default;
};
constexpr auto record_fields(of<StateProbe>) {
  return describe<StateProbe>("StateProbe", defaults, field("name", &StateProbe::name), field("limit", &StateProbe::limit));
}

TEST_F(StateFileTest, TextFormReadsTheRecordFromTheWholeTextInOnePass) {
  const auto read_probe = [&] {
    return read_state_text<StateProbe>(file_, [](std::string_view text) { return from_text<StateProbe>(text); });
  };
  fs::create_directories(file_.parent_path());
  write_file(file_, "{\n  \"name\": \"n\",\n  \"limit\": 3\n}\n");
  auto r = read_probe();
  EXPECT_EQ(r.load, StateLoad::Loaded);
  EXPECT_EQ(r.value, (StateProbe{"n", 3}));

  const struct {
    std::string content;
    const char* reason;
  } broken[] = {
      // A parsed value would keep the last `limit`; the text reader refuses the second.
      {"{\"limit\": 1,\n \"limit\": 2}", "（duplicate field `limit` at line 2 column 8）"},
      {"{\"limit\": 1} {\"limit\": 2}", "（trailing characters at line 1 column 14）"},
      {"{\"limit\": -1}", "（invalid value: integer `-1`, expected u32 at line 1 column 12）"},
  };
  for (const auto& c : broken) {
    SCOPED_TRACE(c.content);
    EarlyLogCapture::instance().clear();
    write_file(file_, c.content);
    auto bad = read_probe();
    EXPECT_EQ(bad.load, StateLoad::Unreadable);
    EXPECT_EQ(bad.value, StateProbe{});
    EXPECT_EQ(read_file(corrupt_backup_path(file_)), c.content);
    ASSERT_EQ(log().size(), 1u);
    EXPECT_THAT(log()[0].message, HasSubstr(c.reason));
  }
  fs::remove(file_);
  EXPECT_EQ(read_state_text_or_default<StateProbe>(file_, [](std::string_view text) { return from_text<StateProbe>(text); },
                                                   StateProbe{"given", 1}),
            (StateProbe{"given", 1}));
}

}  // namespace
}  // namespace zelt::record
