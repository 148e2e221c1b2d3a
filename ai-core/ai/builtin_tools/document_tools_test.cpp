// The document tools through the dispatcher, over an injected current document.
#include "ai/builtin_tools/document_tools.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "ai/builtin_tools/builtin_testing.hpp"
#include "base/file_bytes.hpp"

namespace zelt::tools::builtin {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using nlohmann::json;

class DocumentToolsTest : public testing::BuiltinBodiesTest {
 protected:
  void SetUp() override {
    BuiltinBodiesTest::SetUp();
    config_->permissions.app.control = true;  // the export is application control
  }
  void open_document(std::string text, std::optional<std::filesystem::path> path = std::nullopt) {
    context_.editor_buffer = std::move(text);
    if (path) context_.editor_buffer_path = path->string();
  }
  std::string written(const std::filesystem::path& path) { return base::read_file_bytes(path)->value_or("<none>"); }
};

const char* const kHeadings = "# Intro\n## Set up\nplain\n####### deep\n#x\n# #tag\n";

TEST_F(DocumentToolsTest, CountWordsCountsTheTextOrTheDocument) {
  EXPECT_EQ(call_text("document_tools", {{"text", "Hello world\n\n你好"}}, "count_words"),
            "字数统计:\n- 总字符数: 15\n- 不含空格字符: 12\n- 中文字符: 2\n- 英文词数: 3\n- 估算总词数: 5\n- 段落数: 2\n"
            "- 行数: 3\n- 预估阅读时间: 1 分钟");
  EXPECT_EQ(call_text("document_tools", json::object(), "count_words"),
            "字数统计:\n- 总字符数: 0\n- 不含空格字符: 0\n- 中文字符: 0\n- 英文词数: 0\n- 估算总词数: 0\n- 段落数: 0\n"
            "- 行数: 0\n- 预估阅读时间: 0 分钟");
  open_document("one two\n");
  EXPECT_THAT(*call_text("document_tools", json::object(), "count_words"), HasSubstr("- 英文词数: 2\n- 估算总词数: 2\n- 段落数: 1\n- 行数: 1\n"));
}

TEST_F(DocumentToolsTest, TocAndOutlineListTheHeadings) {
  EXPECT_EQ(call_text("document_tools", json::object(), "toc"), "当前文档为空");
  EXPECT_EQ(call_text("document_tools", json::object(), "outline"), "（空文档，无大纲）");
  open_document(kHeadings);
  EXPECT_EQ(call_text("document_tools", json::object(), "toc"), "## 目录\n\n- [Intro](#intro)\n  - [Set up](#set-up)\n");
  EXPECT_EQ(call_text("document_tools", json::object(), "outline"),
            "## 文档大纲\n\nH1:    Intro\n  H2:    Set up\nH1:    #tag\n\n共 3 个标题");
  EXPECT_EQ(call_text("document_tools", {{"max_depth", 1}}, "outline"), "## 文档大纲\n\nH1:    Intro\nH1:    #tag\n\n共 2 个标题");
  EXPECT_EQ(call_text("document_tools", {{"max_depth", 0}}, "outline"),
            "文档未找到 Markdown 标题。以 `# ` 开头的行会自动识别为标题。");
  EXPECT_EQ(call_text("document_tools", {{"max_depth", "2"}}, "outline"), call_text("document_tools", json::object(), "outline"));
  EXPECT_THAT(*call_text("document_tools", {{"max_depth", 9}}, "outline"), HasSubstr("\n            H6:    deep\n"));
  open_document("plain\n#x\n");
  EXPECT_EQ(call_text("document_tools", json::object(), "toc"), "文档中未找到 Markdown 标题（# 开头的行）");
  open_document("# Ünïcode Straße 2 ok!\n");
  EXPECT_EQ(call_text("document_tools", json::object(), "toc"), "## 目录\n\n- [Ünïcode Straße 2 ok!](#ünïcode-straße-2-ok)\n");
}

TEST_F(DocumentToolsTest, ListSymbolsReadsTheFileOrTheDocument) {
  EXPECT_EQ(call_text("list_symbols", json::object()), "（空文件，无符号）");
  std::ofstream(dir_.path() / "a.rs") << "fn main() {}\n";
  EXPECT_EQ(call_text("list_symbols", {{"file", "a.rs"}}), "未识别到符号定义（支持 Rust/Python/JS/TS/C/C++/Java/Go）");
  const auto missing = call_text("list_symbols", {{"file", "gone.rs"}});
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error(), StartsWith("无法读取 " + (dir_.path() / "gone.rs").string() + ": "));
}

TEST_F(DocumentToolsTest, ExportMarksPdfForTheResultStage) {
  const auto notes = dir_.path() / "data" / "notes";
  std::filesystem::create_directories(notes);
  EXPECT_EQ(call_text("export_document", json::object()).error(), "当前文档为空，无法导出");
  open_document("# Plan\nbody", notes / "plan.md");
  EXPECT_EQ(call_text("export_document", json::object()),
            "__PENDING_EXPORT_PDF__\nplan.pdf\nplan\n" + notes.string() + "\n---\n# Plan\nbody");
  EXPECT_FALSE(std::filesystem::exists(notes / "plan.pdf"));
  EXPECT_EQ(call_text("export_document", {{"format", "HTML"}}),
            std::unexpected(std::string("不支持的导出格式: HTML，可用 pdf/html/plain_text")));
  EXPECT_EQ(call_text("export_document", {{"format", "plain_text"}}), "已导出纯文本到 plan.txt");
  EXPECT_EQ(written(notes / "plan.txt"), "# Plan\nbody");
  EXPECT_EQ(call_text("export_document", {{"format", "html"}, {"path", "out/p.html"}}),
            std::unexpected(std::string("导出写入失败: No such file or directory")));
  std::filesystem::create_directories(notes / "out");
  config_->prompt_language = config::PromptLanguage::En;
  EXPECT_EQ(call_text("export_document", {{"format", "html"}, {"path", "out/p.html"}}), "Exported HTML to out/p.html");
  EXPECT_THAT(written(notes / "out" / "p.html"), StartsWith("<!DOCTYPE html>\n<html lang=\"zh\">\n"));

  const std::string outside = "/tmp/zelt-outside-export.html";
  EXPECT_EQ(call_text("export_document", {{"format", "html"}, {"path", outside}}),
            std::unexpected("导出路径 " + outside + " 不在授权目录内。请导出到项目目录或已授权的目录"));
  EXPECT_FALSE(std::filesystem::exists(outside));
}

TEST_F(DocumentToolsTest, HtmlExportWritesHeadingsListsAndFences) {
  const auto doc = dir_.path() / "a\"<b>.md";
  open_document("## Plan & goals\n#x\n####### deep\n- a\n* b\ntext\n\n```cpp\n<b>x</b>\n```\n```\nopen", doc);
  ASSERT_TRUE(call_text("export_document", {{"format", "html"}, {"path", "o.html"}}));
  EXPECT_EQ(written(dir_.path() / "o.html"),
            "<!DOCTYPE html>\n<html lang=\"zh\">\n<head><meta charset=\"UTF-8\"><title>" +
                html_escape(doc.string()) +
                "</title></head>\n<body>\n"
                "<h2>Plan &amp; goals</h2>\n<h1>x</h1>\n<h6>deep</h6>\n<ul>\n<li>a</li>\n<li>b</li>\n</ul>\n<p>text</p>\n\n"
                "<pre><code>&lt;b&gt;x&lt;/b&gt;\n</code></pre>\n<pre><code>open\n</code></pre>\n"
                "\n</body>\n</html>");
  EXPECT_THAT(html_escape(doc.string()), HasSubstr("a&quot;&lt;b&gt;.md"));
  EXPECT_EQ(html_escape("it's"), "it's");
}

}  // namespace
}  // namespace zelt::tools::builtin
