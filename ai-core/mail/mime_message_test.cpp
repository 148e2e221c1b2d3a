#include "mail/mime_message.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/utf8.hpp"

namespace zelt::mail {
namespace {

TEST(MimeMessage, HeaderValuesAndEncodedWords) {
  const struct {
    const char* text;
    const char* decoded;
  } words[] = {
      {"=?UTF-8?B?5L2g5aW9?=", "你好"},
      {"=?UTF-8?Q?=E4=BD=A0_a?=", "你 a"},
      {"=?UTF-8?X?abc?=", "=?UTF-8?X?abc?="},
      {"=?UTF-8?B?5L2g?= =?UTF-8?B?5aW9?=", "你 好"},
      {"=?UTF-8?B?5L2g5aW9?= tail", "你好 tail"},
      {"=?UTF-8?B?5L2g5aW?=", "=?UTF-8?B?5L2g5aW?="},  // padding missing: strict decoding refuses
      {"=?UTF-8?B?/w==?=", "=?UTF-8?B?/w==?="},        // not UTF-8
      {"=?gb2312?Q?=3D=zz?=", "==zz"},
      {"plain", "plain"},
      {"=?broken", "=?broken"},
  };
  for (const auto& c : words) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(decode_encoded_words(c.text), c.decoded);
  }
  const std::string message =
      "Subject: first\r\n second\r\nsubject: again\r\n\tfolded\r\ncontent-type: text/plain\r\nX: 1\r\n\r\nSubject: body\r\n";
  EXPECT_EQ(header_value(message, "Subject"), "again folded");
  EXPECT_EQ(header_value(message, "Content-Type"), "text/plain");
  EXPECT_EQ(header_value(message, "Missing"), "");
  EXPECT_EQ(header_value("Subject: first\n second\n\nbody", "SUBJECT"), "first second");
}

constexpr const char* kAlternative =
    "Content-Type: multipart/alternative; boundary=\"b1\"\r\n\r\n--b1\r\nContent-Type: text/plain; "
    "charset=utf-8\r\n\r\nplain words\r\n--b1\r\nContent-Type: text/html\r\n\r\n<p>html <b>words</b></p>\r\n--b1--\r\n";
constexpr const char* kHtmlOnly =
    "Content-Type: multipart/alternative; boundary=b1\r\n\r\n--b1\r\nContent-Type: text/html; "
    "charset=utf-8\r\n\r\n<div>\r\n  only   <i>html</i>\r\n</div>\r\n--b1--\r\n";
constexpr const char* kNested =
    "Content-Type: multipart/mixed; boundary=\"outer\"\r\n\r\nThis is a multi-part message in MIME format.\r\n"
    "--outer\r\nContent-Type: multipart/alternative; boundary=\"inner\"\r\n\r\n--inner\r\nContent-Type: text/plain\r\n\r\n"
    "inner text\r\n--inner\r\nContent-Type: image/png; name=\"pic.png\"\r\nContent-Disposition: attachment; "
    "filename=\"pic.png\"\r\n\r\niVBO\r\n--inner--\r\n\r\n--outer\r\nContent-Type: application/pdf; name=\"a.pdf\"\r\n"
    "Content-Disposition: attachment; filename=\"a.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\nJVBERg==\r\n"
    "--outer\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment\r\n\r\nAAAA\r\n--outer--\r\n";

TEST(MimeMessage, BodiesAndPreviews) {
  std::string long_body = "Content-Type: text/plain\r\n\r\n";
  for (int i = 0; i < 1201; ++i) long_body += "字";
  std::string long_preview;
  for (int i = 0; i < 1200; ++i) long_preview += "字";
  const struct {
    const char* what;
    std::string message;
    std::string preview;
  } cases[] = {
      {"alternative with a plain part", kAlternative, "plain words"},
      {"alternative without a plain part", kHtmlOnly, "only html"},
      {"quoted-printable with soft breaks",
       "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n=E4=BD=\r\n=A0=E5=A5=BD\r\n",
       "你好"},
      {"\"=\" before a bare line feed stays", "Content-Type: text/plain\nContent-Transfer-Encoding: quoted-printable\n\nab=\ncd\n",
       "ab= cd"},
      {"a signature line ends the body", "Content-Type: text/plain\r\n\r\nhello\r\n-- \r\nsig\r\n", "hello"},
      {"no Content-Type at all", "Subject: x\r\n\r\njust text\r\n", "just text"},
      {"only nested text: the preamble", kNested, "This is a multi-part message in MIME format."},
      {"a GB18030 part with its label", "Content-Type: text/plain; charset=\"GB2312\"\r\n\r\n\xC4\xE3\xBA\xC3\r\n", "你好"},
      {"an enclosed message", "Content-Type: message/rfc822\r\n\r\nContent-Type: text/plain\r\n\r\ninside\r\n", "inside"},
      {"1201 characters", long_body, long_preview + "…"},
      {"nothing", "  \r\n ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(preview_text(c.message), c.preview);
  }
  EXPECT_EQ(extract_body_text(kNested), std::nullopt);
  std::string deep = "Content-Type: text/plain\r\n\r\ndeepest\r\n";
  for (int i = 0; i < 9; ++i) deep = "Content-Type: message/rfc822\r\n\r\n" + deep;
  EXPECT_EQ(extract_body_text(deep), std::nullopt);  // nested deeper than the bound
}

TEST(MimeMessage, AttachmentsOneLevelDeep) {
  const auto found = collect_attachments(kNested);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].file_name, "a.pdf");
  EXPECT_EQ(found[0].content_type, "application/pdf; name=\"a.pdf\"");
  EXPECT_EQ(found[0].transfer_encoding, "base64");
  EXPECT_EQ(found[0].body, "JVBERg==");
  const auto star = collect_attachments(
      "Content-Type: application/pdf\r\nContent-Disposition: attachment; filename*=UTF-8''%E6%96%87.pdf\r\n\r\nx\r\n");
  ASSERT_EQ(star.size(), 1u);
  EXPECT_EQ(star[0].file_name, "\u00E6\u0096\u0087.pdf");
  EXPECT_EQ(base::count_code_points(star[0].file_name), 7u);
}

TEST(MimeMessage, ChoosingAndDecodingAnAttachment) {
  std::vector<EmailAttachment> two(2);
  two[0].file_name = "a.pdf";
  two[1].file_name = "b.pdf";
  const struct {
    const char* selector;
    const char* result;
  } cases[] = {
      {"0", "附件序号从 1 开始"},
      {"3", "附件序号 3 不存在（共 2 个）"},
      {"PDF", "多个附件匹配 \"PDF\"，请用序号指定（1-2）"},
      {"  ", "缺少 attachment 参数（附件序号或文件名）"},
      {"zip", "未找到文件名包含 \"zip\" 的附件"},
      {"+2", "b.pdf"},
      {" B.", "b.pdf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selector);
    const auto chosen = select_attachment(two, c.selector);
    EXPECT_EQ(chosen ? chosen->file_name : chosen.error(), c.result);
  }
  two[1].file_name = "b.txt";
  EXPECT_EQ(select_attachment(two, "A.PDF")->file_name, "a.pdf");

  EXPECT_EQ(transfer_decode("aGVs\r\nbG8=", " Base64 ").value(), "hello");
  EXPECT_EQ(transfer_decode("aGVsbG8", "base64").error(), "Base64 解码失败: Invalid padding");
  EXPECT_EQ(transfer_decode("aGV*bG8=", "base64").error(), "Base64 解码失败: Invalid symbol 42, offset 3.");
  EXPECT_EQ(transfer_decode("=41=\r\nB", "quoted-printable").value(), "AB");
  EXPECT_EQ(transfer_decode("=41", "7bit").value(), "=41");
  EXPECT_EQ(safe_filename("dir/报告 1.pdf"), "___1.pdf");
  EXPECT_EQ(safe_filename("x/"), "attachment.bin");
  EXPECT_EQ(safe_filename("a\\b-c_d.e"), "b-c_d.e");
  EXPECT_EQ(text_preview("r.CSV", "application/octet-stream", "a,b").value(), "[UTF-8 · 文本预览]\na,b");
  EXPECT_EQ(text_preview("r.bin", "text/plain", "x").value(), "[UTF-8 · 文本预览]\nx");
  EXPECT_EQ(text_preview("r.bin", "application/pdf", "x"), std::nullopt);
  EXPECT_EQ(one_line("a\r\nb", 10), "a  b");
  EXPECT_EQ(one_line("abcdef", 3), "abc…");
}

TEST(MimeMessage, FetchResponsesAndTheListing) {
  const std::string message = "From: =?UTF-8?B?5L2g5aW9?= <a@b.cc>\r\nSubject: Hi\r\nDate: Mon, 1 Jan 2024\r\n"
                              "Content-Type: text/plain\r\n\r\nbody text\r\n";
  const std::string response = fmt::format("* 5 FETCH (UID 12 BODY[]<0> {{{}}}\r\n{})\r\nA1 OK done\r\n", message.size(), message);
  EXPECT_EQ(fetch_literal(response), message);
  EXPECT_EQ(fetch_literal("* 1 FETCH (X {3}\r\nabc Y {21}\r\nMIME-Version: 1.0\r\n\r\nZ)"), "MIME-Version: 1.0\r\n\r\n");
  EXPECT_EQ(fetch_literal("nothing here"), "");

  const std::string headers = "From: Boss <boss@x.cc>\r\nSubject: Two\r\n\r\n";
  const std::string two = fmt::format(
      "* 1 FETCH (UID 7 BODY[HEADER.FIELDS (FROM SUBJECT DATE)] {{{}}}\r\n{} BODY[]<0> {{{}}}\r\n{})\r\n"
      "* 2 FETCH (BODY[] {{{}}}\r\n{})\r\n",
      headers.size(), headers, message.size(), message, message.size(), message);
  const auto summaries = parse_fetch_response(two);
  ASSERT_EQ(summaries.size(), 2u);
  EXPECT_EQ(summaries[0].uid, "7");
  EXPECT_EQ(summaries[0].from, "Boss <boss@x.cc>");
  EXPECT_EQ(summaries[0].subject, "Two");
  EXPECT_EQ(summaries[0].preview, "body text");
  EXPECT_EQ(summaries[1].uid, "2");  // no UID: the sequence number

  MailSummary summary = message_summary("12", message);
  EXPECT_EQ(summary.from, "你好 <a@b.cc>");
  summary.attachments = {{1, "a.pdf", "application/pdf", 8}};
  EXPECT_EQ(format_listing({summary}, 4, 1, "最近邮件"),
            "📬 最近邮件（共 4 封，显示 1 封）:\n\n--- UID 12 ---\nDate: Mon, 1 Jan 2024\nFrom: 你好 <a@b.cc>\nSubject: Hi\n"
            "正文预览:\nbody text\n附件:\n  [1] a.pdf · 8 字节 (application/pdf) — 下载: download_email_attachment(uid=12, "
            "attachment=1)\n\n");
  summary.preview.clear();
  summary.attachments.clear();
  summary.date = summary.from = summary.subject = "";
  EXPECT_EQ(format_listing({summary}, 1, 1, "UID 12"),
            "📬 UID 12（共 1 封，显示 1 封）:\n\n--- UID 12 ---\n正文预览: （未能解析正文，可能为纯 HTML/附件邮件）\n\n");

  std::vector<MailSummary> many(40, message_summary("1", "Content-Type: text/plain\r\n\r\n" + std::string(300, 'x') + "你好"));
  const std::string listing = format_listing(many, 40, 40, "最近邮件");
  ASSERT_TRUE(listing.ends_with("\n…内容已截断"));
  const std::string kept = listing.substr(0, listing.size() - std::string("\n…内容已截断").size());
  EXPECT_LE(kept.size(), 7999u);
  EXPECT_TRUE(base::is_valid_utf8(kept));
}

}  // namespace
}  // namespace zelt::mail
