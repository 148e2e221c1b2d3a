#include "ai/permissions/permission_auto_file.hpp"

#include <gtest/gtest.h>

#include "ai/tasks/project_key.hpp"
#include "base/testing/record_reads.hpp"
#include "log/test_support.hpp"

namespace zelt::permissions {
namespace {

using M = PermissionAutoMode;

class PermissionAutoFileTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::remove(permission_auto_file_path()); }
  void TearDown() override { std::filesystem::remove(permission_auto_file_path()); }
  static std::string file_text() { return log::testing::read_file(permission_auto_file_path()); }
  static void write(const std::string& text) {
    std::filesystem::create_directories(permission_auto_file_path().parent_path());
    log::testing::write_file(permission_auto_file_path(), text);
  }
  const std::filesystem::path a_ = "/work/a";
  const std::filesystem::path b_ = "/work/b";
};

TEST_F(PermissionAutoFileTest, StoresModesPerProjectAndOffRemovesTheMember) {
  EXPECT_EQ(permission_auto_mode_for(a_), M::Off);
  ASSERT_TRUE(set_permission_auto_mode(a_, M::Project));
  ASSERT_TRUE(set_permission_auto_mode(b_, M::ReadOnly));
  EXPECT_EQ(permission_auto_mode_for(a_), M::Project);
  EXPECT_EQ(permission_auto_mode_for(b_), M::ReadOnly);
  EXPECT_EQ(permission_auto_mode_for(std::nullopt), M::Off);
  const std::string ka = tasks::project_key(a_), kb = tasks::project_key(b_);
  const std::string first = ka < kb ? ka : kb, second = ka < kb ? kb : ka;
  const char* first_mode = ka < kb ? "project" : "read_only";
  const char* second_mode = ka < kb ? "read_only" : "project";
  EXPECT_EQ(file_text(), "{\n  \"projects\": {\n    \"" + first + "\": \"" + first_mode + "\",\n    \"" + second +
                             "\": \"" + second_mode + "\"\n  }\n}");

  ASSERT_TRUE(set_permission_auto_mode(a_, M::Off));
  EXPECT_EQ(load_permission_auto_file(), (std::map<std::string, M>{{kb, M::ReadOnly}}));
}

TEST_F(PermissionAutoFileTest, OffForAProjectWithoutMemberKeepsTheOthersAndRewrites) {
  const std::string kb = tasks::project_key(b_);
  write("{\"projects\":{\"" + kb + "\":\"remote\"}}");
  ASSERT_TRUE(set_permission_auto_mode(a_, M::Off));
  EXPECT_EQ(file_text(), "{\n  \"projects\": {\n    \"" + kb + "\": \"remote\"\n  }\n}");
}

TEST_F(PermissionAutoFileTest, NoRootChangesNothing) {
  write("{\"projects\":{}}");
  const auto set = set_permission_auto_mode(std::nullopt, M::Project);
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().message, "没有项目根，无法绑定 Permission Auto");
  EXPECT_EQ(file_text(), "{\"projects\":{}}");
}

TEST_F(PermissionAutoFileTest, ABrokenFileCountsAsAllOffAndIsReplacedWhole) {
  const std::string ka = tasks::project_key(a_);
  for (const std::string& broken : {std::string("{not json"), "{\"projects\":{\"" + ka + "\":\"sometimes\"}}",
                                   std::string("[1,2]"), std::string("{}")}) {
    SCOPED_TRACE(broken);
    write(broken);
    EXPECT_TRUE(load_permission_auto_file().empty());
    EXPECT_EQ(permission_auto_mode_for(a_), M::Off);
    EXPECT_EQ(file_text(), broken);  // reading leaves it as it is
  }
  ASSERT_TRUE(set_permission_auto_mode(b_, M::Unattended));
  EXPECT_EQ(load_permission_auto_file(), (std::map<std::string, M>{{tasks::project_key(b_), M::Unattended}}));
}

TEST(PermissionAutoStore, EveryRecordFormAndItsRefusals) {
  const struct {
    const char* text;
    std::optional<Store> expected;
    const char* error;
  } cases[] = {
      {"{}", Store{}, ""},
      {"[]", Store{}, ""},
      {R"([{"p-1": "remote"}])", Store{{{"p-1", M::Remote}}}, ""},
      {R"({"projects": {"p-1": {"unattended": null}, "p-1": "read_only"}})", Store{{{"p-1", M::ReadOnly}}}, ""},
      {R"({"projects": {"p-1": "Remote"}})", std::nullopt,
       "unknown variant `Remote`, expected one of `off`, `read_only`, `project`, `remote`, `unattended` at line 1 "
       "column 29"},
      {R"({"projects": []})", std::nullopt, "invalid type: sequence, expected a map at line 1 column 13"},
      {R"({"projects": null})", std::nullopt, "invalid type: null, expected a map at line 1 column 17"},
      {R"({} x)", std::nullopt, "trailing characters at line 1 column 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    zelt::testing::expect_read_or_refusal(record::from_text<Store>(c.text), c.expected, c.error);
  }
}

TEST_F(PermissionAutoFileTest, ACapitalisedModeMakesEveryProjectOff) {
  const std::string ka = tasks::project_key(a_), kb = tasks::project_key(b_);
  write("{\"projects\":{\"" + ka + "\":\"project\",\"" + kb + "\":\"Remote\"}}");
  EXPECT_EQ(permission_auto_mode_for(a_), M::Off);
  EXPECT_EQ(permission_auto_mode_for(b_), M::Off);
}

}  // namespace
}  // namespace zelt::permissions
