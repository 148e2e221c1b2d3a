// The query records of the routes, read by the server's query reader as the framework reads them
// before a route runs.
#include "agent/server/query_reader.hpp"

#include <gtest/gtest.h>

#include "agent/server/web_api/route_queries.hpp"

namespace zelt::web_api {
namespace {

constexpr const char* kRefused = "Failed to deserialize query string: ";

TEST(ReadQuery, ReadsTheFieldsAndSkipsOtherKeys) {
  const auto tickets = server::read_query<TicketListQuery>("page=3&org=a%20b&limit=%2B20&status=&offset=0&x");
  ASSERT_TRUE(tickets) << tickets.error().body;
  EXPECT_EQ(tickets->org, "a b");
  EXPECT_EQ(tickets->status, "");
  EXPECT_EQ(tickets->limit, 20u);
  EXPECT_EQ(tickets->offset, 0u);

  const auto none = server::read_query<TicketListQuery>("");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->org);
  EXPECT_FALSE(none->limit);

  const auto team = server::read_query<TeamDeleteQuery>("yes=true&force=false");
  ASSERT_TRUE(team);
  EXPECT_EQ(team->yes, true);
  EXPECT_EQ(team->force, false);

  const auto knowledge = server::read_query<KnowledgeListQuery>("limit=5&order=top&project_root=%2Ftmp%2Fp&query=a+b");
  ASSERT_TRUE(knowledge);
  EXPECT_EQ(knowledge->limit, 5u);
  EXPECT_EQ(knowledge->order, "top");
  EXPECT_EQ(knowledge->project_root, "/tmp/p");
  EXPECT_EQ(knowledge->query, "a b");

  const auto bare = server::read_query<KnowledgeListQuery>("");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->query, "");
  EXPECT_EQ(bare->order, "");
  EXPECT_EQ(bare->limit, 100u);
  EXPECT_EQ(bare->offset, 0u);
  EXPECT_FALSE(bare->project_root);
  // Keys match exactly: "Limit" is some other key.
  const auto other = server::read_query<KnowledgeListQuery>("Limit=5&order=&offset=%2B7");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->limit, 100u);
  EXPECT_EQ(other->offset, 7u);

  const auto browse = server::read_query<BrowseQuery>("path=C%3A%5C&mode=dirs");
  ASSERT_TRUE(browse);
  EXPECT_EQ(browse->path, "C:\\");
  EXPECT_EQ(browse->mode, "dirs");

  const auto job = server::read_query<IdQuery>("id=j-1&ID=x");
  ASSERT_TRUE(job);
  EXPECT_EQ(job->id, "j-1");
}

// The refusal of `query` read as the query record T: the plain-text 400 with `reason`.
template <class T>
void expect_query_refused(const std::string& query, const std::string& reason) {
  SCOPED_TRACE(query);
  const auto read = server::read_query<T>(query);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().status, 400);
  EXPECT_EQ(read.error().body, kRefused + reason);
  EXPECT_EQ(*server::header_value(read.error().headers, "content-type"), "text/plain; charset=utf-8");
}

TEST(ReadQuery, RefusesUnreadableQueriesWithThePlainTextReply) {
  const struct {
    std::string query;
    std::string reason;
  } tickets[] = {
      {"org=a&org=b", "duplicate field `org`"},
      {"org=a&limit=x&org=b", "invalid digit found in string"},
      {"org=a&org=b&limit=x", "duplicate field `org`"},
      {"limit=-1", "invalid digit found in string"},
      {"limit=", "cannot parse integer from empty string"},
      {"limit", "cannot parse integer from empty string"},
      {"limit=12a", "invalid digit found in string"},
      {"limit=%2B", "invalid digit found in string"},
      {"offset=18446744073709551616", "number too large to fit in target type"},
  };
  for (const auto& c : tickets) expect_query_refused<TicketListQuery>(c.query, c.reason);
  const struct {
    std::string query;
    std::string reason;
  } knowledge[] = {
      {"limit=abc", "invalid digit found in string"},
      {"limit=", "cannot parse integer from empty string"},
      {"offset=99999999999999999999", "number too large to fit in target type"},
      {"limit=1&limit=2", "duplicate field `limit`"},
      {"query=a&query=b", "duplicate field `query`"},
  };
  for (const auto& c : knowledge) expect_query_refused<KnowledgeListQuery>(c.query, c.reason);
  const auto max = server::read_query<TicketListQuery>("offset=18446744073709551615");
  ASSERT_TRUE(max);
  EXPECT_EQ(max->offset, 18446744073709551615u);

  for (const std::string query : {"yes=1", "yes=True", "yes=", "force=yes"}) {
    SCOPED_TRACE(query);
    const auto read = server::read_query<TeamDeleteQuery>(query);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().body, std::string(kRefused) + "provided string was not `true` or `false`");
  }
  const auto twice = server::read_query<TeamDeleteQuery>("yes=true&yes=true");
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().body, std::string(kRefused) + "duplicate field `yes`");
}

// The console's query records, case by case: what each query reads as, or the reason it is
// refused for.
TEST(ReadQuery, TheConsoleQueryRecords) {
  const auto tail = [](const char* query) -> std::string {
    const auto read = server::read_query<TailQuery>(query);
    if (!read) return read.error().body;
    return read->tail ? std::to_string(*read->tail) : "absent";
  };
  const struct {
    const char* query;
    std::string outcome;
  } tails[] = {
      {"", "absent"},
      {"other=1", "absent"},
      {"tail=20", "20"},
      // The '+' is a blank by the form rules before the number is read; the escaped sign reads.
      {"tail=+20", std::string(kRefused) + "invalid digit found in string"},
      {"tail=%2B20", "20"},
      {"tail=-1", std::string(kRefused) + "invalid digit found in string"},
      {"tail=abc", std::string(kRefused) + "invalid digit found in string"},
      {"tail=", std::string(kRefused) + "cannot parse integer from empty string"},
      {"tail=18446744073709551615", "18446744073709551615"},
      {"tail=18446744073709551616", std::string(kRefused) + "number too large to fit in target type"},
      {"tail=1&tail=1", std::string(kRefused) + "duplicate field `tail`"},
  };
  for (const auto& c : tails) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(tail(c.query), c.outcome);
  }

  const auto twice = server::read_query<PathQuery>("path=a&path=b");
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().status, 400);
  EXPECT_EQ(twice.error().body, std::string(kRefused) + "duplicate field `path`");
  const auto empty = server::read_query<PathQuery>("path=&x=1");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->path, "");
  const auto broken = server::read_query<PathQuery>("path=a%FF%C3");
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->path, "a\xEF\xBF\xBD\xEF\xBF\xBD");

  const auto browse = server::read_query<BrowseQuery>("Path=x&mode=dirs");
  ASSERT_TRUE(browse);
  EXPECT_FALSE(browse->path);
  EXPECT_EQ(browse->mode, "dirs");

  const auto status = server::read_query<ApiIdQuery>("api_id=p%201");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->api_id, "p 1");

  const auto wechat = server::read_query<WechatVerifyQuery>("echostr=x%2By+z&timestamp=0017&nonce=&msg_signature=s");
  ASSERT_TRUE(wechat);
  EXPECT_EQ(wechat->echostr, "x+y z");
  EXPECT_EQ(wechat->timestamp, "0017");
  EXPECT_EQ(wechat->nonce, "");
  EXPECT_EQ(wechat->msg_signature, "s");
  const auto echoed_twice = server::read_query<WechatVerifyQuery>("echostr=a&echostr=b");
  ASSERT_FALSE(echoed_twice);
  EXPECT_EQ(echoed_twice.error().body, std::string(kRefused) + "duplicate field `echostr`");

  const auto id = server::read_query<IdQuery>("id=&id2=x");
  ASSERT_TRUE(id);
  EXPECT_EQ(id->id, "");
}

// A team is deleted only with `yes` true: both switches read false when left out.
TEST(ReadQuery, TeamDeleteSwitchesDefaultToFalse) {
  const struct {
    const char* query;
    bool yes;
    bool force;
  } cases[] = {{"", false, false}, {"yes=false", false, false}, {"force=true", false, true}, {"yes=true", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const auto read = server::read_query<TeamDeleteQuery>(c.query);
    ASSERT_TRUE(read) << read.error().body;
    EXPECT_EQ(read->yes, c.yes);
    EXPECT_EQ(read->force, c.force);
  }
}

TEST(QueryValue, LastValueOfAKeyAndDecoding) {
  EXPECT_EQ(server::query_value("id=1&id=2", "id"), "2");
  EXPECT_EQ(server::query_value("a+b=%41%4", "a b"), "A%4");
  EXPECT_EQ(server::query_value("flag", "flag"), "");
  EXPECT_FALSE(server::query_value("other=1", "id"));
}

}  // namespace
}  // namespace zelt::web_api
