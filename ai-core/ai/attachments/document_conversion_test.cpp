#include "ai/attachments/document_conversion.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

#include "ai/attachments/attachments_testing.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::attachments {
namespace {

using namespace std::chrono_literals;
using testing::make_pdf;
using testing::write_markitdown_stub;
using testing::write_program;
using testing::write_text;
using zelt::testing::ScopedEnv;
using zelt::testing::ScopedTempDir;

constexpr std::string_view kBlank = "转换结果为空（扫描版 PDF 可能无文本层，需 OCR 方案）";

std::string current_path_variable() {
  const char* path = std::getenv("PATH");
  return path ? path : "/usr/bin:/bin";
}

// A folder of stand-in programs put first on PATH, a folder for PYTHONPATH, and a cache and a
// clock of the test's own.
class ConversionTest : public ::testing::Test {
 protected:
  ConversionTest()
      : path_env_("PATH", (dir_ / "bin").string() + ":" + current_path_variable()),
        python_env_("PYTHONPATH", (dir_ / "py").string()) {
    std::filesystem::create_directories(dir_ / "bin");
    std::filesystem::create_directories(dir_ / "py");
    settings_.cache = &cache_;
    settings_.now = [this] { return now_; };
  }

  bool markitdown_imported() const { return std::filesystem::exists(dir_ / "py" / "imported"); }
  std::filesystem::path document(std::string_view name, std::string_view content = "content") {
    write_text(dir_ / "docs" / name, content);
    return dir_ / "docs" / name;
  }

  ScopedTempDir dir_;
  ScopedEnv path_env_;
  ScopedEnv python_env_;
  MarkitdownAvailabilityCache cache_;
  std::chrono::steady_clock::time_point now_{std::chrono::hours(1000)};
  ConversionSettings settings_;
};

TEST_F(ConversionTest, TextPdfComesFromTheExtractorsWithoutMarkitdown) {
  std::filesystem::create_directories(dir_ / "docs");
  const auto pdf = make_pdf(dir_ / "docs", "report.pdf", "Quarterly figures");
  std::filesystem::copy_file(pdf, dir_ / "docs" / "report.PDF");
  std::filesystem::copy_file(pdf, dir_ / "docs" / "report.pdf.txt");

  // MarkItDown missing: a PDF with a text layer needs none of it.
  auto text = convert_document_markitdown(pdf, settings_);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "Quarterly figures");
  auto upper = convert_document_markitdown(dir_ / "docs" / "report.PDF", settings_);
  ASSERT_TRUE(upper) << upper.error();
  EXPECT_EQ(*upper, "Quarterly figures");
  EXPECT_FALSE(markitdown_imported());

  // report.pdf.txt is no PDF: it goes to MarkItDown (here missing).
  auto not_pdf = convert_document_markitdown(dir_ / "docs" / "report.pdf.txt", settings_);
  ASSERT_FALSE(not_pdf);
  EXPECT_EQ(not_pdf.error(), kMarkitdownMissing);
}

TEST_F(ConversionTest, ScannedPdfFallsThroughToMarkitdown) {
  std::filesystem::create_directories(dir_ / "docs");
  const auto pdf = make_pdf(dir_ / "docs", "scan.pdf", "");
  EXPECT_EQ(extract_pdf_text_fallback(pdf, settings_), std::nullopt);

  write_markitdown_stub(dir_ / "py", "print('   ')");
  auto text = convert_document_markitdown(pdf, settings_);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), kBlank);
  EXPECT_TRUE(markitdown_imported());
}

TEST_F(ConversionTest, LongExtractorOutputIsCutOnACharacterBoundary) {
  // 1,000,000 three-byte characters: 2,097,152 splits one.
  write_program(dir_ / "bin", "pdftotext",
                "#!/bin/sh\nexec python3 -c \"import sys; sys.stdout.buffer.write(('中' * 1000000).encode())\"\n");
  const auto pdf = document("long.pdf");
  auto text = convert_document_markitdown(pdf, settings_);
  ASSERT_TRUE(text) << text.error();
  const std::string_view note = "\n…（输出超过 2MB 上限，已截断）";
  ASSERT_TRUE(text->ends_with(note));
  const std::string_view kept = std::string_view(*text).substr(0, text->size() - note.size());
  EXPECT_EQ(kept.size(), 2097152u / 3 * 3);
  EXPECT_EQ(kept.substr(kept.size() - 3), "中");
}

TEST_F(ConversionTest, MarkitdownOutputAndExitStatus) {
  struct Case {
    std::string name;
    std::string main;
    std::expected<std::string, std::string> result;
  };
  const std::vector<Case> cases = {
      {"exactly the cap", "sys.stdout.write('a' * 2097152)", std::string(2097152, 'a')},
      {"one byte more", "sys.stdout.write('a' * 2097153)",
       std::unexpected(std::string("转换输出超过 2MB 上限，已中止"))},
      {"exit 1 with text", "print('  partial text'); sys.exit(1)", std::string("  partial text\n")},
      {"exit 1 silent", "sys.stderr.write('boom\\n'); sys.exit(1)", std::unexpected(std::string(kBlank))},
      {"the file's path comes as the argument", "print(open(sys.argv[1]).read())", std::string("content\n")},
  };
  const auto file = document("table.docx");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_markitdown_stub(dir_ / "py", c.main);
    auto text = convert_document_markitdown(file, settings_);
    ASSERT_EQ(text.has_value(), c.result.has_value()) << (text ? text->substr(0, 40) : text.error());
    if (text)
      EXPECT_EQ(*text, *c.result);
    else
      EXPECT_EQ(text.error(), c.result.error());
  }
}

TEST_F(ConversionTest, HangingMarkitdownIsKilledWithItsGroup) {
  write_markitdown_stub(dir_ / "py",
                        "child = subprocess.Popen(['sleep', '60'])\n"
                        "open(os.environ['PIDS_FILE'], 'w').write(f'{os.getpid()} {child.pid}')\n"
                        "time.sleep(60)");
  ScopedEnv pids("PIDS_FILE", (dir_ / "pids").string());
  settings_.markitdown_timeout = 1500ms;
  auto text = convert_document_markitdown(document("slow.docx"), settings_);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), "转换超时（120s），文件可能过大或格式特殊");
  std::ifstream in(dir_ / "pids");
  int parent = 0;
  int child = 0;
  in >> parent >> child;
  ASSERT_GT(parent, 0);
  ASSERT_GT(child, 0);
  EXPECT_FALSE(testing::process_runs(parent));
  EXPECT_FALSE(testing::process_runs(child));
}

TEST_F(ConversionTest, AvailabilityIsProbedOncePerLifetime) {
  const auto file = document("notes.docx");
  auto first = convert_document_markitdown(file, settings_);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), kMarkitdownMissing);

  // Installed now, but the missing answer is reused for 299 seconds: no second probe.
  write_markitdown_stub(dir_ / "py", "print('converted')");
  now_ += 299s;
  auto second = convert_document_markitdown(file, settings_);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), kMarkitdownMissing);
  EXPECT_FALSE(markitdown_imported());

  now_ += 1s;
  auto third = convert_document_markitdown(file, settings_);
  ASSERT_TRUE(third) << third.error();
  EXPECT_EQ(*third, "converted\n");
}

TEST_F(ConversionTest, PythonDoesNotImportFromTheCurrentFolder) {
  // A markitdown package in the folder the agent runs from must not be what runs.
  ScopedEnv no_path("PYTHONPATH", std::nullopt);
  write_markitdown_stub(dir_ / "cwd", "print('from the working folder')");
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(dir_ / "cwd");
  const auto availability = markitdown_availability(settings_);
  std::filesystem::current_path(before);
  EXPECT_FALSE(availability.available);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "cwd" / "imported"));
}

TEST_F(ConversionTest, MissingFilesAndFolders) {
  std::filesystem::create_directories(dir_ / "folder.pdf");
  for (const auto& path : {dir_ / "absent.pdf", dir_ / "folder.pdf"}) {
    SCOPED_TRACE(path.string());
    auto text = convert_document_markitdown(path, settings_);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error(), "文件不存在: " + path.string());
  }
}

TEST(FileExtensionTest, FinalExtensionLowerCased) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"report.PDF", "pdf"}, {"report.pdf.txt", "txt"}, {"README", ""},
      {".pdf", ""},          {"dir.d/file", ""},        {"a.Docx", "docx"},
      {"bad.\xff", ""},
  };
  for (const auto& [name, extension] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(lower_file_extension(name), extension);
  }
}

}  // namespace
}  // namespace zelt::attachments
