#include "mail/mail_transport_errors.hpp"

#include <gtest/gtest.h>

namespace zelt::mail {
namespace {

TEST(MailTransportErrors, TextsCarryTheUnderlyingError) {
  EXPECT_EQ(curl_failure_text("No such file or directory"), "curl 执行失败: No such file or directory");
  EXPECT_EQ(curl_failure_text(""), "curl 执行失败: ");
  EXPECT_EQ(attachment_read_failure_text("/tmp/报告.pdf", "Permission denied"),
            "无法读取附件 /tmp/报告.pdf: Permission denied");
}

}  // namespace
}  // namespace zelt::mail
