#include "ai/attachments/document_conversion.hpp"

#include <array>
#include <system_error>

#include "base/process.hpp"
#include "base/process_command.hpp"
#include "base/text_case.hpp"
#include "base/utf8.hpp"

namespace zelt::attachments {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPymupdfScript =
    "import fitz,sys\nd=fitz.open(sys.argv[1])\nprint('\\n\\n'.join(p.get_text() for p in d))";
constexpr std::string_view kOutputCutNote = "\n…（输出超过 2MB 上限，已截断）";
// The extractors' output is read a little past the cap, so that a cut falls on a character
// boundary after trimming; the rest is drained and dropped.
constexpr std::size_t kExtractorReadLimit = kConversionOutputCap + 4096;

// A program started hidden in a session of its own (killed as a group), standard input null.
base::ProcessCommand outside_command(std::string_view program) {
  base::ProcessCommand command = base::hidden_command(program);
  command.stdin_mode = base::Stdio::null();
  return command;
}

// Python must not pick up modules from the folder the agent runs in: the root folder as the
// working folder (its first import path) and PYTHONSAFEPATH for the interpreters that honour it.
base::ProcessCommand python_command() {
  base::ProcessCommand command = outside_command("python3");
  command.working_dir = fs::path("/");
  command.environment.push_back({"PYTHONSAFEPATH", "1"});
  return command;
}

std::string absolute_text(const fs::path& path) {
  std::error_code error;
  const fs::path absolute = fs::absolute(path, error);
  return (error ? path : absolute).string();
}

// The longest prefix of `text` of at most `limit` bytes that ends on a character boundary.
std::string_view byte_prefix_on_boundary(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

bool run_succeeds(base::ProcessCommand command, std::chrono::milliseconds timeout) {
  command.stderr_mode = base::Stdio::null();
  auto run = base::run_captured(std::move(command), {.input = std::nullopt, .timeout = timeout, .output_limit = 4096});
  return run && !run->timed_out && run->status.success();
}

}  // namespace

std::optional<MarkitdownAvailabilityCache::Entry> MarkitdownAvailabilityCache::fresh(
    std::chrono::steady_clock::time_point now) const {
  std::lock_guard lock(mutex_);
  if (!entry_) return std::nullopt;
  const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - entry_->checked_at);
  if (age < kAvailabilityLifetime) return entry_;
  return std::nullopt;
}

void MarkitdownAvailabilityCache::replace(Entry entry) {
  std::lock_guard lock(mutex_);
  entry_ = std::move(entry);
}

MarkitdownAvailabilityCache& process_markitdown_cache() {
  static MarkitdownAvailabilityCache cache;
  return cache;
}

std::string lower_file_extension(const fs::path& path) {
  const std::string extension = path.filename().extension().string();
  if (extension.size() < 2 || !base::is_valid_utf8(extension)) return {};
  return base::ascii_lower(std::string_view(extension).substr(1));
}

MarkitdownAvailability markitdown_availability(const ConversionSettings& settings) {
  MarkitdownAvailabilityCache& cache = settings.cache ? *settings.cache : process_markitdown_cache();
  if (auto entry = cache.fresh(settings.now())) return {entry->available, entry->message};

  // The probes run outside the lock: callers at the same time may probe at the same time.
  bool available = run_succeeds(python_command().arg("-m").arg("markitdown").arg("--version"), settings.probe_timeout);
  if (!available) available = run_succeeds(python_command().arg("-c").arg("import markitdown"), settings.probe_timeout);
  MarkitdownAvailability result{available, available ? std::string() : std::string(kMarkitdownMissing)};
  cache.replace({result.available, result.message, settings.now()});
  return result;
}

std::optional<std::string> extract_pdf_text_fallback(const fs::path& path, const ConversionSettings& settings) {
  const std::string file = absolute_text(path);
  const std::array<base::ProcessCommand, 3> extractors = {
      outside_command("pdftotext").arg("-layout").arg(file).arg("-"),
      python_command().arg("-c").arg(std::string(kPymupdfScript)).arg(file),
      outside_command("gs").arg("-q").arg("-dNOPAUSE").arg("-dBATCH").arg("-sDEVICE=txtwrite").arg("-sOutputFile=-").arg(
          file),
  };
  for (const auto& extractor : extractors) {
    auto run = base::run_captured(
        extractor, {.input = std::nullopt, .timeout = settings.extractor_timeout, .output_limit = kExtractorReadLimit});
    if (!run || run->timed_out || !run->status.success()) continue;
    const std::string text = base::decode_utf8_lossy(run->out);
    const std::string_view trimmed = base::trim_unicode_space(text);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return std::nullopt;
}

std::expected<std::string, std::string> convert_document_markitdown(const fs::path& path,
                                                                     const ConversionSettings& settings) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return std::unexpected("文件不存在: " + path.string());

  if (lower_file_extension(path) == "pdf") {
    if (auto text = extract_pdf_text_fallback(path, settings)) {
      if (text->size() <= kConversionOutputCap) return std::move(*text);
      std::string cut(byte_prefix_on_boundary(*text, kConversionOutputCap));
      cut += kOutputCutNote;
      return cut;
    }
  }

  const MarkitdownAvailability availability = markitdown_availability(settings);
  if (!availability.available) return std::unexpected(availability.message);

  auto run = base::run_captured(python_command().arg("-m").arg("markitdown").arg(absolute_text(path)),
                                {.input = std::nullopt,
                                 .timeout = settings.markitdown_timeout,
                                 .output_limit = kConversionOutputCap + 1});
  if (!run) return std::unexpected("启动 markitdown 失败: " + run.error().message);
  if (run->timed_out) return std::unexpected(std::string("转换超时（120s），文件可能过大或格式特殊"));
  if (run->out.size() > kConversionOutputCap) return std::unexpected(std::string("转换输出超过 2MB 上限，已中止"));
  std::string text = base::decode_utf8_lossy(run->out);
  if (base::is_unicode_blank(text))
    return std::unexpected(std::string("转换结果为空（扫描版 PDF 可能无文本层，需 OCR 方案）"));
  return text;
}

}  // namespace zelt::attachments
