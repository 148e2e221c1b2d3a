#include "agent/server/web_api/query_reader.hpp"

#include <gtest/gtest.h>

#include "agent/server/web_api/route_queries.hpp"

namespace zelt::web_api {
namespace {

constexpr const char* kRefused = "Failed to deserialize query string: ";

TEST(ReadQuery, ReadsTheFieldsAndSkipsOtherKeys) {
  const auto tickets = read_query<TicketListQuery>("page=3&org=a%20b&limit=%2B20&status=&offset=0&x");
  ASSERT_TRUE(tickets) << tickets.error().body;
  EXPECT_EQ(tickets->org, "a b");
  EXPECT_EQ(tickets->status, "");
  EXPECT_EQ(tickets->limit, 20u);
  EXPECT_EQ(tickets->offset, 0u);

  const auto none = read_query<TicketListQuery>("");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->org);
  EXPECT_FALSE(none->limit);

  const auto team = read_query<TeamDeleteQuery>("yes=true&force=false");
  ASSERT_TRUE(team);
  EXPECT_EQ(team->yes, true);
  EXPECT_EQ(team->force, false);

  const auto knowledge = read_query<KnowledgeListQuery>("limit=5&order=top&project_root=%2Ftmp%2Fp&query=a+b");
  ASSERT_TRUE(knowledge);
  EXPECT_EQ(knowledge->limit, 5u);
  EXPECT_EQ(knowledge->order, "top");
  EXPECT_EQ(knowledge->project_root, "/tmp/p");
  EXPECT_EQ(knowledge->query, "a b");

  const auto browse = read_query<BrowseQuery>("path=C%3A%5C&mode=dirs");
  ASSERT_TRUE(browse);
  EXPECT_EQ(browse->path, "C:\\");
  EXPECT_EQ(browse->mode, "dirs");

  const auto job = read_query<JobQuery>("id=j-1&ID=x");
  ASSERT_TRUE(job);
  EXPECT_EQ(job->id, "j-1");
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
  for (const auto& c : tickets) {
    SCOPED_TRACE(c.query);
    const auto read = read_query<TicketListQuery>(c.query);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().status, 400);
    EXPECT_EQ(read.error().body, kRefused + c.reason);
    EXPECT_EQ(*server::header_value(read.error().headers, "content-type"), "text/plain; charset=utf-8");
  }
  const auto max = read_query<TicketListQuery>("offset=18446744073709551615");
  ASSERT_TRUE(max);
  EXPECT_EQ(max->offset, 18446744073709551615u);

  for (const std::string query : {"yes=1", "yes=True", "yes=", "force=yes"}) {
    SCOPED_TRACE(query);
    const auto read = read_query<TeamDeleteQuery>(query);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().body, std::string(kRefused) + "provided string was not `true` or `false`");
  }
  const auto twice = read_query<TeamDeleteQuery>("yes=true&yes=true");
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().body, std::string(kRefused) + "duplicate field `yes`");
}

TEST(QueryValue, LastValueOfAKeyAndDecoding) {
  EXPECT_EQ(query_value("id=1&id=2", "id"), "2");
  EXPECT_EQ(query_value("a+b=%41%4", "a b"), "A%4");
  EXPECT_EQ(query_value("flag", "flag"), "");
  EXPECT_FALSE(query_value("other=1", "id"));
}

}  // namespace
}  // namespace zelt::web_api
