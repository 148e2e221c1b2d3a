// The database tools through the dispatcher, with a fake IDE extension recording what it is sent.
#include "ai/builtin_tools/database_tools.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ai/builtin_tools/builtin_testing.hpp"

namespace zelt::tools::builtin {
namespace {

using nlohmann::json;

class DatabaseToolsTest : public testing::BuiltinBodiesTest {
 protected:
  void SetUp() override {
    BuiltinBodiesTest::SetUp();
    config_->permissions.file.write = true;  // both database operations count as file writing
    answer_ = "id\n1";
    DispatchServices services;
    services.invoke_extension = [this](std::string_view extension, std::string_view action)
        -> std::expected<std::string, std::string> {
      sent_.push_back(std::string(extension) + "|" + std::string(action));
      if (fail_) return std::unexpected(std::string("连接已断开"));
      return answer_;
    };
    install_dispatch_services(std::move(services));
  }
  auto run(const char* action, json arguments) { return call_text("database", std::move(arguments), action); }

  std::vector<std::string> sent_;
  std::string answer_;
  bool fail_ = false;
};

TEST_F(DatabaseToolsTest, QueriesAreSentAsTheExtensionActionAndBounded) {
  EXPECT_EQ(run("query", {{"sql", "  select 1"}}), "id\n1");
  EXPECT_EQ(run("query", {{"sql", "SELECT 2"}, {"connection", "main"}}), "id\n1");
  EXPECT_EQ(run("query", {{"sql", "SELECT 3"}, {"connection", "  "}}), "id\n1");
  EXPECT_EQ(sent_, (std::vector<std::string>{"database|execute_query:  select 1", "database|execute_conn:main\nSELECT 2",
                                             "database|execute_query:SELECT 3"}));
  answer_ = "a\r\nb\r\nc";
  EXPECT_EQ(run("query", {{"sql", "SELECT 1"}, {"limit", 3}}), "a\nb\nc");
  EXPECT_EQ(run("query", {{"sql", "SELECT 1"}, {"limit", 2}}), "a\nb\n… (截断至 2 行)");
  EXPECT_EQ(run("query", {{"sql", "SELECT 1"}, {"limit", 0}}), "\n… (截断至 0 行)");
  EXPECT_EQ(run("query", {{"sql", "SELECT 1"}, {"limit", "1"}}), "a\nb\nc");
  EXPECT_EQ(run("query", json::object()), std::unexpected(std::string("缺少 `sql`")));
}

TEST_F(DatabaseToolsTest, AQueryMustBeOneReadingStatement) {
  for (const char* sql : {"DELETE FROM t", "SELECT 1; DROP TABLE t", "select 1 ;\n select 2",
                          "WITH x AS (DELETE FROM t RETURNING *) SELECT * FROM x",
                          "with x as (select 1) insert into t select * from x"}) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(run("query", {{"sql", sql}}), std::unexpected(std::string("仅允许 SELECT 查询")));
  }
  EXPECT_TRUE(sent_.empty());
  for (const char* sql : {"SELECT ';' AS semi;", "SELECT 1 -- ; drop\n", "SELECT /* ; */ 1 ;  ",
                          "WITH updated_rows AS (SELECT 'delete' AS w) SELECT * FROM updated_rows"}) {
    SCOPED_TRACE(sql);
    EXPECT_TRUE(run("query", {{"sql", sql}}));
  }
  EXPECT_EQ(sent_.size(), 4u);
}

TEST_F(DatabaseToolsTest, ExecuteNeedsAReasonAndAcknowledgesDestruction) {
  const json reason = {{"reason", "clean-up"}};
  auto with = [&](json extra) {
    json arguments = reason;
    arguments.update(extra);
    return arguments;
  };
  EXPECT_EQ(run("execute", {{"sql", "  DELETE FROM t  "}, {"reason", "   "}}),
            std::unexpected(std::string("请提供 `reason`（执行原因，展示给用户确认）")));
  EXPECT_EQ(run("execute", {{"sql", " "}}), std::unexpected(std::string("缺少参数 `sql`")));
  EXPECT_EQ(run("execute", with({{"sql", "  select 1"}})), std::unexpected(std::string("这是只读查询，请改用 query_database")));
  const std::string destructive = "DROP/TRUNCATE/FLUSH 等属破坏性操作：确认影响后请设置 acknowledge_risk=true 并附 reason 重试";
  EXPECT_EQ(run("execute", with({{"sql", "drop table t"}})), std::unexpected(destructive));
  EXPECT_EQ(run("execute", with({{"sql", "drop table t"}, {"acknowledge_risk", "true"}})), std::unexpected(destructive));
  EXPECT_EQ(run("execute", with({{"sql", "db.users.DropDatabase()"}})), std::unexpected(destructive));
  EXPECT_TRUE(sent_.empty());
  EXPECT_EQ(run("execute", with({{"sql", " drop table t "}, {"acknowledge_risk", true}})), "id\n1");
  EXPECT_EQ(run("execute", with({{"sql", " DELETE FROM t "}, {"connection", "c"}})), "id\n1");
  EXPECT_EQ(sent_, (std::vector<std::string>{"database|execute_query:drop table t", "database|execute_conn:c\nDELETE FROM t"}));
  config_->prompt_language = config::PromptLanguage::En;
  EXPECT_EQ(run("execute", with({{"sql", "WITH x AS (SELECT 1) SELECT 1"}})),
            std::unexpected(std::string("This is a read-only query; use query_database instead")));
}

TEST_F(DatabaseToolsTest, ExtensionFailuresAndAMissingIdeAreToldByName) {
  fail_ = true;
  EXPECT_EQ(run("query", {{"sql", "SELECT 1"}}), std::unexpected(std::string("工具 `database` 错误: 连接已断开")));
  install_dispatch_services({});
  EXPECT_EQ(run("query", {{"sql", "SELECT 1"}}),
            std::unexpected(std::string("工具 `database` 错误: 工具 database 需要 IDE 连接（pelora-zelt）")));
}

TEST(StatementClasses, FollowTheUpperCasedStart) {
  EXPECT_EQ(classify_statement(" with x"), StatementClass::ReadOnly);
  EXPECT_EQ(classify_statement("TRUNCATE t"), StatementClass::Destructive);
  EXPECT_EQ(classify_statement("flushall"), StatementClass::Destructive);
  EXPECT_EQ(classify_statement("db.c.drop_collection()"), StatementClass::Destructive);
  EXPECT_EQ(classify_statement("delete from t"), StatementClass::Other);
  EXPECT_EQ(classify_statement("ALTER TABLE t"), StatementClass::Other);
}

}  // namespace
}  // namespace zelt::tools::builtin
