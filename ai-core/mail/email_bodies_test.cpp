#include "mail/email_bodies.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::mail {
namespace {

using ::testing::HasSubstr;

class EmailBodiesFixture : public ::testing::Test {
 protected:
  EmailBodiesFixture() { zelt::testing::write_file(root / ".zelt-agent/digest.md", "# 日报\n- 一\n- 二\n"); }
  std::expected<EmailBodies, std::string> gather(const nlohmann::json& arguments) {
    return email_bodies_from_args(arguments, root.path());
  }
  zelt::testing::ScopedTempDir root;
};

TEST_F(EmailBodiesFixture, ABodyAndItsFileAreJoinedByAnEmptyLine) {
  const std::string report = "# 日报\n- 一\n- 二\n";
  const struct {
    nlohmann::json arguments;
    EmailBodies bodies;
  } cases[] = {
      {{{"body", "hi"}, {"body_file", ".zelt-agent/digest.md"}}, {"hi\n\n" + report, ""}},
      // A blank body gives way to the file's text.
      {{{"body", "  \n"}, {"body_file", ".zelt-agent/digest.md"}}, {report, ""}},
      // An HTML body alone is enough; members that are not strings count as absent.
      {{{"body", 42}, {"html_body_file", ".zelt-agent/digest.md"}}, {"", report}},
      {{{"body", "正文"}, {"html_body", "<p>x</p>"}, {"body_file", nullptr}}, {"正文", "<p>x</p>"}},
      // An absolute name is used as it is.
      {{{"body_file", (root / ".zelt-agent/digest.md").string()}}, {report, ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    auto bodies = gather(c.arguments);
    ASSERT_TRUE(bodies) << bodies.error();
    EXPECT_EQ(*bodies, c.bodies);
  }
}

TEST_F(EmailBodiesFixture, MissingUnreadableAndEmptyBodiesFailWithTheirTexts) {
  const std::string missing = (root / "reports/none.md").string();
  EXPECT_EQ(gather({{"body", "x"}, {"body_file", "reports/none.md"}}).error(),
            "body_file 文件不存在: " + missing +
                "。请先调用 write_file 写入该文件（例如 path=\".zelt-agent/digest.md\"），待成功后再 "
                "send_email(body_file=同路径)；勿与 write_file 同批并行。");
  // A folder is no body file either.
  EXPECT_THAT(gather({{"html_body_file", ".zelt-agent"}}).error(), ::testing::StartsWith("html_body_file 文件不存在: "));
  zelt::testing::write_file(root / "bad.md", "\xff\xfe");
  EXPECT_EQ(gather({{"body_file", "bad.md"}}).error(),
            "读取 body_file 失败 (" + (root / "bad.md").string() + "): stream did not contain valid UTF-8");
  EXPECT_EQ(gather({{"body", " "}, {"html_body", "\n"}}).error(),
            "须提供 body 或 body_file（或 html_body / html_body_file）至少一项非空正文");
  zelt::testing::write_file(root / "blank.md", "\n\n");
  EXPECT_EQ(gather({{"body_file", "blank.md"}}).error(),
            "须提供 body 或 body_file（或 html_body / html_body_file）至少一项非空正文");
}

TEST(EmailBodies, WithoutABaseARelativeNameIsTakenAsItIs) {
  auto bodies = email_bodies_from_args({{"body_file", "surely-not-here-7f3a.md"}}, std::nullopt);
  ASSERT_FALSE(bodies);
  EXPECT_THAT(bodies.error(), ::testing::StartsWith("body_file 文件不存在: surely-not-here-7f3a.md。"));
}

// The mail tool resolves names by its own rule, and its refusal ends the gathering.
TEST(EmailBodies, TheResolversRefusalIsTheFailure) {
  auto bodies = gather_email_bodies({{"body", "x"}, {"body_file", "../etc/passwd"}},
                                    [](std::string_view argument, std::string_view text)
                                        -> std::expected<std::filesystem::path, std::string> {
                                      return std::unexpected(std::string(argument) + " 越界: " + std::string(text));
                                    });
  EXPECT_EQ(bodies.error(), "body_file 越界: ../etc/passwd");
}

}  // namespace
}  // namespace zelt::mail
