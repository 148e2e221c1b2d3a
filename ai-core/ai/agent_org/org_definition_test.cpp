// The organisation kind against its stored words, and as the organisation commands print it.
#include "ai/agent_org/org_definition.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/testing/enumeration_words.hpp"

namespace zelt::agent_org {
namespace {

TEST(OrgKind, ReadsExactlyItsStoredWordsInOrder) { zelt::testing::expect_enumeration_words<OrgKind>({"team", "program"}); }

TEST(OrgKind, PrintedAsAMemberOfTheIndentedRecord) {
  const auto printed = [](OrgKind kind, bool after_id, bool nested) {
    record::TextWriter out(record::Layout::pretty);
    out.begin_object();
    if (nested) {
      out.key("org");
      out.begin_object();
    }
    if (after_id) {
      out.key("id");
      out.string("t1");
    }
    write_org_kind_member(out, kind, "kind");
    if (nested) out.end_object();
    out.end_object();
    return out.take();
  };
  const struct {
    const char* name;
    std::string text;
    const char* expected;
  } cases[] = {
      {"an ordinary organisation alone", printed(OrgKind::Team, false, false), "{\n  \"kind\": \"team\"\n}"},
      {"a program after another member", printed(OrgKind::Program, true, false),
       "{\n  \"id\": \"t1\",\n  \"kind\": \"program\"\n}"},
      {"one level deeper", printed(OrgKind::Program, true, true),
       "{\n  \"org\": {\n    \"id\": \"t1\",\n    \"kind\": \"program\"\n  }\n}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.text, c.expected);
  }
}

}  // namespace
}  // namespace zelt::agent_org
