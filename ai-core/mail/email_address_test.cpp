#include "mail/email_address.hpp"

#include <gtest/gtest.h>

namespace zelt::mail {
namespace {

TEST(ExtractEmailAddress, BracketsThenTheAddressAroundAnAtThenTheStrippedText) {
  const struct {
    const char* text;
    const char* address;
  } cases[] = {
      {"Name <a@b>", "a@b"},
      {"  \"张三\" < zhang@example.cn >  ", "zhang@example.cn"},
      {"<>", ""},
      {"Old <x@y.z>, New <a@b.cd>", "a@b.cd"},
      // A ">" before the last "<" is no pair: the address around the "@" is taken.
      {"> mail me at boss@corp.com <", "boss@corp.com"},
      {"发送至 team.lead+daily@news-site.org。谢谢", "team.lead+daily@news-site.org"},
      // The first "@" has too short a tail after its last dot; the second qualifies.
      {"a@b.c or c@d.ef", "c@d.ef"},
      {"(\"alice@host\");", "alice@host"},
      {"  nobody  ", "nobody"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(extract_email_address(c.text), c.address);
  }
}

}  // namespace
}  // namespace zelt::mail
