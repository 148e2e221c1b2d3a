#include "mail/email_attachment.hpp"

#include <gtest/gtest.h>

namespace zelt::mail {
namespace {

TEST(AttachmentNameMatches, AsciiLettersIgnoreCaseEverythingElseIsExact) {
  const struct {
    const char* wanted;
    const char* file_name;
    bool matches;
  } cases[] = {
      {"report", "Report.PDF", true},
      {"report", "monthly_REPORT_v2.xlsx", true},
      {"report", "report", true},
      {"pdf", "Report.PDF", true},
      {"report.pdf", "Report.PDF", true},
      {"reports", "report", false},          // longer than the name
      {"repor t", "report", false},
      {"rÉsumÉ", "résumé.pdf", false},       // non-ASCII letters must agree in case
      {"résumé", "RÉSUMÉ.pdf", false},
      {"rÉsumÉ", "RÉSUMÉ.pdf", true},
      {"发票", "2026年3月发票.PDF", true},
      {"Report", "Report.PDF", false},       // `wanted` is used as given
      {"", "Report.PDF", true},
      {"", "", true},
      {"a", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.wanted) + " in " + c.file_name);
    EmailAttachment attachment;
    attachment.file_name = c.file_name;
    EXPECT_EQ(attachment_name_matches(c.wanted, attachment), c.matches);
    EXPECT_EQ(attachment.file_name, c.file_name);
  }
}

}  // namespace
}  // namespace zelt::mail
