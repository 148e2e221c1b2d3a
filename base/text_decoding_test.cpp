#include "base/text_decoding.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace zelt::base {
namespace {

// Byte fixtures of real texts in their legacy encodings.
const std::string kGbkChinese = "\xD6\xD0\xCE\xC4\xB2\xE2\xCA\xD4";  // 中文测试
const std::string kBig5Traditional = "\xC1\x63\xC5\xE9\xA4\xA4\xA4\xE5";  // 繁體中文
const std::string kGbkGreeting = "\xC4\xE3\xBA\xC3\xA3\xAC\xCA\xC0\xBD\xE7";  // 你好，世界

std::string hex(std::string_view s) {
  std::string out;
  for (unsigned char c : s) out += fmt::format("{:02x} ", c);
  return out;
}

TEST(TextDecodingTest, DecodersFollowTheStandardsReplacementRules) {
  const struct {
    TextEncoding encoding;
    std::string bytes;
    std::string text;
  } cases[] = {
      // gb18030: one- two- and four-byte forms, and which bytes an error consumes.
      {TextEncoding::Gb18030, "a\xD6\xD0z", "a中z"},
      {TextEncoding::Gb18030, "\x80", "€"},
      {TextEncoding::Gb18030, "\xFF", "\uFFFD"},
      {TextEncoding::Gb18030, "\xD6", "\uFFFD"},
      {TextEncoding::Gb18030, "\xD6\x20", "\uFFFD "},
      {TextEncoding::Gb18030, "\xD6\xFF", "\uFFFD"},
      {TextEncoding::Gb18030, "\x81\x30\x81\x30", "\u0080"},
      {TextEncoding::Gb18030, "\x84\x31\xA4\x39", "\uFFFF"},
      {TextEncoding::Gb18030, "\x90\x30\x81\x30", "\U00010000"},
      {TextEncoding::Gb18030, "\xE3\x32\x9A\x35", "\U0010FFFF"},
      {TextEncoding::Gb18030, "\x84\x31\xA5\x30", "\uFFFD"},  // between the BMP and U+10000
      {TextEncoding::Gb18030, "\xE3\x32\x9A\x36", "\uFFFD"},  // beyond U+10FFFF
      {TextEncoding::Gb18030, "\x81\x30", "\uFFFD"},
      {TextEncoding::Gb18030, "\x81\x30\x81", "\uFFFD"},
      {TextEncoding::Gb18030, "\x81\x30\x20", "\uFFFD0 "},
      {TextEncoding::Gb18030, "\x81\x30\x81\x20", "\uFFFD0\uFFFD "},
      {TextEncoding::Gbk, kGbkChinese, "中文测试"},
      // Big5, with the pointers that stand for two code points.
      {TextEncoding::Big5, kBig5Traditional, "繁體中文"},
      {TextEncoding::Big5, "\x88\x62\x88\xA5", "\u00CA\u0304\u00EA\u030C"},
      {TextEncoding::Big5, "\x80", "\uFFFD"},
      {TextEncoding::Big5, "\xA4", "\uFFFD"},
      {TextEncoding::Big5, "\xA4\x20", "\uFFFD "},
      {TextEncoding::Big5, "\x81\x40", "\uFFFD@"},  // unmapped, ASCII second byte read again
      // UTF-16 with surrogates.
      {TextEncoding::Utf16Le, std::string("a\0\x3D\xD8\x00\xDE", 6), "a😀"},
      {TextEncoding::Utf16Be, std::string("\xD8\x3D\x00\x62", 4), "\uFFFDb"},
      {TextEncoding::Utf16Le, std::string("\x00\xDC", 2), "\uFFFD"},
      {TextEncoding::Utf16Le, std::string("a\0b", 3), "a\uFFFD"},
      // UTF-8: one replacement per maximal ill-formed part.
      {TextEncoding::Utf8, "\xE4\xB8", "\uFFFD"},
      {TextEncoding::Utf8, "\xC0\x80", "\uFFFD\uFFFD"},
      {TextEncoding::Utf8, "\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(display_name(c.encoding)) + ": " + hex(c.bytes));
    bool malformed = false;
    EXPECT_EQ(decode_with_bom_sniffing(c.bytes, c.encoding, &malformed), c.text);
    EXPECT_EQ(malformed, c.text.find("\uFFFD") != std::string::npos);
  }
}

TEST(TextDecodingTest, AutomaticDecodingPicksTheEncoding) {
  const std::string window_filler(2048, ' ');
  const struct {
    const char* name;
    std::string bytes;
    std::string text;
    TextEncoding encoding;
  } cases[] = {
      {"empty", "", "", TextEncoding::Utf8},
      {"UTF-8 mark", "\xEF\xBB\xBF" "abc", "abc", TextEncoding::Utf8},
      {"UTF-16LE mark", std::string("\xFF\xFE" "a\0b\0", 6), "ab", TextEncoding::Utf16Le},
      {"UTF-16BE mark", std::string("\xFE\xFF\0a\0b", 6), "ab", TextEncoding::Utf16Be},
      {"UTF-8 mark then UTF-16LE mark", std::string("\xEF\xBB\xBF\xFF\xFE" "a\0", 7), "a",
       TextEncoding::Utf8},
      {"declared gbk", "charset=gbk\n" + kGbkChinese, "charset=gbk\n中文测试",
       TextEncoding::Gb18030},
      {"declared big5", "<meta charset=\"big5\">" + kBig5Traditional,
       "<meta charset=\"big5\">繁體中文", TextEncoding::Big5},
      {"declaration beyond the window", window_filler + "charset=big5 " + kGbkChinese,
       window_filler + "charset=big5 中文测试", TextEncoding::Gb18030},
      {"declared UTF-8 holding GBK", "charset=utf-8 " + kGbkGreeting, "charset=utf-8 你好，世界",
       TextEncoding::Gb18030},
      {"plain UTF-8", "你好 plain", "你好 plain", TextEncoding::Utf8},
      {"declared UTF-8 and UTF-8", "# coding: utf-8\n你好", "# coding: utf-8\n你好",
       TextEncoding::Utf8},
      // "中文" in UTF-8 read as gb18030: the declaration wins over valid UTF-8.
      {"UTF-8 declaring gb2312", "charset=gb2312 中文", "charset=gb2312 涓\uE15F枃",
       TextEncoding::Gb18030},
      // Undeclared Big5: gb18030 decodes it cleanly too, but into fewer CJK characters.
      {"undeclared Big5", kBig5Traditional, "繁體中文", TextEncoding::Big5},
      // A gb18030 four-byte character is malformed Big5: fewer replacements win.
      {"undeclared four-byte gb18030", "x\x81\x30\x81\x30y", "x\u0080y", TextEncoding::Gb18030},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DecodedText d = decode_text_auto(c.bytes);
    EXPECT_EQ(d.text, c.text);
    EXPECT_EQ(d.encoding, c.encoding) << display_name(d.encoding);
  }
}

TEST(TextDecodingTest, DeclaredEncodingIsFoundByItsMarkers) {
  const struct {
    std::string bytes;
    std::optional<TextEncoding> encoding;
  } cases[] = {
      {"# -*- coding: gbk -*-", TextEncoding::Gb18030},
      {"#coding=utf8", TextEncoding::Utf8},
      {"<meta CHARSET='Big-5'>", TextEncoding::Big5},
      {"<?xml version=\"1.0\" encoding=\"gb2312\"?>", TextEncoding::Gb18030},
      {"Content-Type: text/plain; charset=UTF-16BE", TextEncoding::Utf16Be},
      {"charset=utf-16", TextEncoding::Utf16Le},
      {"charset=cp950", TextEncoding::Big5},
      {"coding: latin-1, charset=cp936", TextEncoding::Gb18030},
      {"coding: utf-8.", std::nullopt},  // a dot belongs to the name after "coding"
      {"charset=shift_jis", std::nullopt},
      {"charset=", std::nullopt},
      {std::string(2040, ' ') + "charset=gbk", std::nullopt},
      {"no declaration at all", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.substr(0, 60));
    EXPECT_EQ(sniff_declared_encoding(c.bytes), c.encoding);
  }
  EXPECT_EQ(declared_encoding_name("charset=gbk"), "GB18030");
  EXPECT_EQ(declared_encoding_name("plain"), std::nullopt);
}

TEST(TextDecodingTest, ProcessOutputIsUtf8OrElseGb18030) {
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"", ""},
      {"ok 完成\n", "ok 完成\n"},
      {kGbkGreeting + "\r\n", "你好，世界\r\n"},
      // A UTF-8 mark selects UTF-8, even for the GBK bytes after it.
      {"\xEF\xBB\xBF" + kGbkChinese, "\uFFFD\uFFFD\uFFFD\u0132\uFFFD\uFFFD\uFFFD"},
      {kGbkChinese + "\xFF", "中文测试\uFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(hex(c.bytes));
    EXPECT_EQ(decode_process_output(c.bytes), c.text);
  }
}

}  // namespace
}  // namespace zelt::base
