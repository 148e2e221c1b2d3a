#include "ai/tool_catalog/read_window.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/platform/unique_fd.hpp"
#include "base/text_decoding.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::tools {

namespace {

constexpr std::string_view kLogWindow = "read_file.window";

std::mutex g_lookup_mu;
std::shared_ptr<const FileSpillLookup> g_lookup =  // guarded by g_lookup_mu
    std::make_shared<const FileSpillLookup>();

std::shared_ptr<const FileSpillLookup> installed_lookup() {
  std::lock_guard lock(g_lookup_mu);
  return g_lookup;
}

// The operating system's text for an error number, in the form the other file errors take.
Error os_error(int err) { return Error::format("{} (os error {})", std::strerror(err), err); }

std::uint64_t plus(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max()
                                                           : a + b;
}

struct ReadArguments {
  std::uint64_t offset = 0;
  std::optional<std::uint64_t> limit;  // present: line paging
  bool full = false;
  std::optional<std::uint64_t> window_lines;
};

// A non-negative whole number; a negative, fractional or non-numeric value counts as absent.
std::optional<std::uint64_t> count_argument(const nlohmann::json& arguments, const char* key) {
  if (!arguments.is_object()) return std::nullopt;
  const auto it = arguments.find(key);
  if (it == arguments.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return std::nullopt;
}

ReadArguments read_arguments(const nlohmann::json& arguments) {
  ReadArguments a;
  a.offset = count_argument(arguments, "offset").value_or(0);
  if (const auto limit = count_argument(arguments, "limit"))
    a.limit = std::min<std::uint64_t>(*limit, kReadPageMaxLines);
  if (arguments.is_object())
    if (const auto it = arguments.find("full"); it != arguments.end() && it->is_boolean())
      a.full = it->get<bool>();
  if (const auto v = count_argument(arguments, "window_lines"))
    a.window_lines = std::clamp<std::uint64_t>(*v, kWindowMinLines, kWindowMaxLines);
  return a;
}

struct FileMetadata {
  std::uint64_t size = 0;
  std::optional<std::int64_t> mtime_ns;  // none before the Unix epoch
};

Result<FileMetadata> read_metadata(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(os_error(errno));
  FileMetadata m;
  m.size = static_cast<std::uint64_t>(st.st_size);
  if (st.st_mtim.tv_sec >= 0)
    m.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  return m;
}

Result<platform::UniqueFd> open_file(const std::filesystem::path& path) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::unexpected(os_error(errno));
  return fd;
}

// Reads up to `limit` bytes into `out`; fewer only at the end of the file.
Result<void> read_up_to(int fd, std::string& out, std::size_t limit) {
  char buffer[kLargeFileBufferBytes];
  while (out.size() < limit) {
    const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, limit - out.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error(errno));
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return {};
}

Result<std::string> read_whole(const std::filesystem::path& path) {
  auto file = ZELT_TRY(open_file(path));
  std::string bytes;
  ZELT_TRY(read_up_to(file.get(), bytes, std::numeric_limits<std::size_t>::max()));
  return bytes;
}

// The label the first bytes of the file declare; a read failure counts as none.
std::optional<std::string_view> declared_label(const std::filesystem::path& path) {
  auto file = open_file(path);
  if (!file) return std::nullopt;
  std::string head;
  if (!read_up_to(file->get(), head, kDeclaredEncodingProbeBytes)) return std::nullopt;
  return base::declared_encoding_name(head);
}

// Lines end at "\n" or "\r\n"; a final line end starts no further line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::size_t stop = end;
    if (stop > start && text[stop - 1] == '\r') --stop;
    lines.push_back(text.substr(start, stop - start));
    start = end + 1;
  }
  return lines;
}

template <class It>
std::string join_lines(It first, It last) {
  std::string out;
  for (It it = first; it != last; ++it) {
    if (it != first) out += '\n';
    out.append(*it);
  }
  return out;
}

std::string path_text(const std::filesystem::path& path) {
  return base::decode_utf8_lossy(path.native());
}

std::string cached_copy_reply(const std::filesystem::path& path, std::uint64_t size,
                              const std::string& copy) {
  const std::size_t lines = split_lines(copy).size();
  std::string encoding;
  if (const auto label = declared_label(path)) encoding = fmt::format(" · 声明编码 {}", *label);
  const std::string_view partial =
      copy.size() < size ? "\n⚠️ 该缓存的只是文件的一部分（外置时被截断）；需要完整内容请用 offset/limit 分段读。"
                         : "";
  const std::string header =
      fmt::format("[已缓存副本 · 文件 {} 字节 · 副本 {} 行{}]{}", size, lines, encoding, partial);
  return fmt::format(
      "{}\n💡 这份副本无需重复读取；需要其它区段请用 offset/limit（分页读取不走缓存）。\n\n{}", header,
      copy);
}

Result<std::string> read_small_file(const std::filesystem::path& path, std::uint64_t size,
                                    const ReadArguments& args, config::ReadFileWindowMode mode) {
  const std::string bytes = ZELT_TRY(read_whole(path));
  const base::DecodedText decoded = base::decode_text_auto(bytes);
  const std::string_view label = base::display_name(decoded.encoding);
  const std::vector<std::string_view> lines = split_lines(decoded.text);
  const std::uint64_t total = lines.size();
  const std::string header = fmt::format("[{} · {} 字节 · {} 行]", label, size, total);

  if (args.limit) {
    const std::uint64_t first = std::min(args.offset, total);
    const std::uint64_t last = std::min(plus(first, *args.limit), total);
    if (first == last && args.offset >= total)
      return fmt::format("{}\n⚠️ offset={} 超出文件总行数 {}", header, args.offset, total);
    const std::string page = join_lines(lines.begin() + static_cast<std::ptrdiff_t>(first),
                                        lines.begin() + static_cast<std::ptrdiff_t>(last));
    return fmt::format("{} · 第 {}-{} 行\n\n{}", header, plus(args.offset, 1),
                       std::min(plus(args.offset, last - first), total), page);
  }

  const auto whole = [&] { return fmt::format("{}\n\n{}", header, decoded.text); };
  if (mode == config::ReadFileWindowMode::Off || args.full || total <= kWholeFileMaxLines)
    return whole();
  std::uint64_t head = kWindowHeadLines;
  std::uint64_t tail = kWindowTailLines;
  if (args.window_lines) {
    head = 2 * *args.window_lines / 3;
    tail = *args.window_lines - head;
  }
  if (total <= head + tail) return whole();
  const std::uint64_t omitted = total - head - tail;
  log::info(kLogWindow, fmt::format("path={} total={} shown={}+{} omitted={} mode=head_tail",
                                    path_text(path), total, head, tail, omitted));
  const std::string window_header =
      fmt::format("[窗口 · {} · {} 字节 · 共 {} 行 · 显示 1-{} + {}-{} · 省略 {} 行]", label, size,
                  total, head, total - tail + 1, total, omitted);
  const auto tail_start = lines.end() - static_cast<std::ptrdiff_t>(tail);
  return fmt::format(
      "{}\n💡 中间内容未显示；用 offset/limit 读指定段，或 full=true 读全文。\n\n{}\n…（省略 {} 行）…\n{}",
      window_header, join_lines(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(head)),
      omitted, join_lines(tail_start, lines.end()));
}

// A page of a large file, read line by line through a small buffer up to the page's last line.
Result<std::string> read_large_file_page(const std::filesystem::path& path, std::uint64_t size,
                                         std::uint64_t offset, std::uint64_t limit) {
  auto file = ZELT_TRY(open_file(path));
  std::vector<std::string> collected;
  std::uint64_t scanned = 0;
  std::string line;
  char buffer[kLargeFileBufferBytes];
  std::size_t at = 0, filled = 0;
  bool end_of_file = false;
  const auto wanted = [&] { return scanned < offset || collected.size() < limit; };
  while (wanted() && !(end_of_file && at == filled)) {
    // The next line: bytes up to and including "\n", or the rest of the file.
    bool complete = false;
    while (!complete) {
      if (at == filled) {
        const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0) {
          if (errno == EINTR) continue;
          return std::unexpected(os_error(errno));
        }
        at = 0;
        filled = static_cast<std::size_t>(n);
        if (n == 0) {
          end_of_file = true;
          break;
        }
      }
      const char* begin = buffer + at;
      const void* newline = std::memchr(begin, '\n', filled - at);
      const std::size_t take =
          newline != nullptr ? static_cast<std::size_t>(static_cast<const char*>(newline) - begin) + 1
                             : filled - at;
      line.append(begin, take);
      at += take;
      complete = newline != nullptr;
    }
    if (!complete && line.empty()) break;
    if (!base::is_valid_utf8(line)) return std::unexpected(Error("stream did not contain valid UTF-8"));
    if (line.ends_with('\n')) line.pop_back();
    if (line.ends_with('\r') && complete) line.pop_back();
    ++scanned;
    if (scanned > offset) collected.push_back(std::move(line));
    line.clear();
  }

  const std::string header = fmt::format("[大文件分页 · {} 字节 · 已扫描至第 {} 行]", size, scanned);
  if (collected.empty())
    return fmt::format("{}\n⚠️ offset={} 超出可读范围（文件约 {} 行）", header, offset, scanned);
  return fmt::format("{} · 第 {}-{} 行\n💡 大文件请继续用 offset/limit 翻页，勿一次读全文。\n\n{}", header,
                     plus(offset, 1), plus(offset, collected.size()),
                     join_lines(collected.begin(), collected.end()));
}

}  // namespace

void install_file_spill_lookup(FileSpillLookup lookup) {
  auto next = std::make_shared<const FileSpillLookup>(std::move(lookup));
  std::lock_guard lock(g_lookup_mu);
  g_lookup = std::move(next);
}

Result<std::string> read_file_windowed(const std::filesystem::path& path,
                                       const nlohmann::json& arguments,
                                       config::ReadFileWindowMode mode) {
  return read_file_windowed(path, arguments, mode, *installed_lookup());
}

Result<std::string> read_file_windowed(const std::filesystem::path& path,
                                       const nlohmann::json& arguments,
                                       config::ReadFileWindowMode mode,
                                       const FileSpillLookup& lookup) {
  const FileMetadata metadata = ZELT_TRY(read_metadata(path));
  const ReadArguments args = read_arguments(arguments);

  // The whole file asked for: an earlier result kept in the memory store spares the read.
  if (args.offset == 0 && !args.limit && (mode == config::ReadFileWindowMode::Off || args.full) &&
      metadata.mtime_ns && lookup) {
    std::optional<std::string> copy;
    try {
      copy = lookup(path_text(path), *metadata.mtime_ns, metadata.size);
    } catch (...) {
      // A store that cannot answer is a store without a copy: the file is read instead.
    }
    if (copy && !(args.full && copy->size() < metadata.size))
      return cached_copy_reply(path, metadata.size, *copy);
  }

  if (metadata.size <= kWholeFileMaxBytes) return read_small_file(path, metadata.size, args, mode);
  if (!args.limit)
    return std::unexpected(Error::format(
        "文件过大（{} > {} 字节）。请用 offset/limit 分段读取。\n示例: offset=0 limit=200", metadata.size,
        kWholeFileMaxBytes));
  return read_large_file_page(path, metadata.size, args.offset, *args.limit);
}

}  // namespace zelt::tools
