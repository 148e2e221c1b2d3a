// Documents (PDF, Word, Excel, PowerPoint, HTML, CSV, EPUB and the like) turned into Markdown or
// plain text by outside programs: for PDF files three text extractors first (pdftotext, a short
// PyMuPDF script, Ghostscript's text device), then the MarkItDown converter. The body of the
// `convert_to_markdown` tool and the conversion step of remote attachments.
//
// Every program runs from its argument list (no shell), with standard input on the null device,
// in a session of its own that is killed as a whole when its time is up. The Python programs run
// in the root folder with PYTHONSAFEPATH set, so a `markitdown.py` or `fitz.py` lying in the
// folder the agent was started from is never imported; PYTHONPATH is honoured.
//
// Thread-safety: conversions may run at the same time on different threads; the only shared
// state is the MarkItDown availability cache, locked only to read or replace its entry.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace zelt::attachments {

// Output of MarkItDown and of the PDF extractors is bounded at 2 MiB.
inline constexpr std::size_t kConversionOutputCap = 2097152;
// What is kept of MarkItDown's standard error.
inline constexpr std::size_t kConversionStderrCap = 16384;
// An availability probe result is reused while it is younger than this.
inline constexpr std::chrono::seconds kAvailabilityLifetime{300};

inline constexpr std::string_view kMarkitdownMissing =
    "未检测到 MarkItDown（微软 MIT）。请安装 Python 3.10+ 后执行：pip install 'markitdown[all]'"
    "（支持 PDF/Word/Excel/PPT/图片 OCR/音频/HTML/CSV/JSON/EPUB 等）";

using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;

// Whether MarkItDown can be run, probed at most once per kAvailabilityLifetime.
class MarkitdownAvailabilityCache {
 public:
  struct Entry {
    bool available = false;
    std::string message;
    std::chrono::steady_clock::time_point checked_at;
  };
  std::optional<Entry> fresh(std::chrono::steady_clock::time_point now) const;
  void replace(Entry entry);

 private:
  mutable std::mutex mutex_;
  std::optional<Entry> entry_;
};

// The process-wide cache.
MarkitdownAvailabilityCache& process_markitdown_cache();

struct ConversionSettings {
  // MarkItDown's whole run (the failure text states 120 s whatever this is).
  std::chrono::milliseconds markitdown_timeout{std::chrono::seconds(120)};
  // Each PDF extractor's run.
  std::chrono::milliseconds extractor_timeout{std::chrono::seconds(120)};
  // Each of the two availability probes.
  std::chrono::milliseconds probe_timeout{std::chrono::seconds(30)};
  SteadyNow now = [] { return std::chrono::steady_clock::now(); };
  // Null: the process-wide cache.
  MarkitdownAvailabilityCache* cache = nullptr;
};

// The text of the file at `path`, or one user-facing message. Blocking.
std::expected<std::string, std::string> convert_document_markitdown(const std::filesystem::path& path,
                                                                     const ConversionSettings& settings = {});

// The first non-blank, trimmed output of the PDF extractors in order; nothing when all fail.
std::optional<std::string> extract_pdf_text_fallback(const std::filesystem::path& path,
                                                     const ConversionSettings& settings = {});

struct MarkitdownAvailability {
  bool available = false;
  std::string message;
};
MarkitdownAvailability markitdown_availability(const ConversionSettings& settings = {});

// The final extension of the file name, ASCII lower-cased; empty for none, for a name that is a
// leading dot plus text, and for an extension that is not valid UTF-8.
std::string lower_file_extension(const std::filesystem::path& path);

}  // namespace zelt::attachments
