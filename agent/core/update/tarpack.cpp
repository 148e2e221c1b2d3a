#include "agent/core/update/tarpack.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

#include "agent/core/update/file_write.hpp"
#include "agent/core/update/unsigned_text.hpp"
#include "base/debug_text.hpp"
#include "base/utf8.hpp"

namespace zelt::core {

namespace {

constexpr std::size_t kBlock = 512;

// The text of a header field up to its first NUL; invalid UTF-8 replaced.
std::string field_text(std::string_view header, std::size_t offset, std::size_t length) {
  std::string_view field = header.substr(offset, length);
  if (const auto nul = field.find('\0'); nul != std::string_view::npos) field = field.substr(0, nul);
  return base::decode_utf8_lossy(field);
}

bool is_separator(char c) { return c == '/' || c == '\\'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The entry path as a relative path under the destination, read by the rules of the strictest
// platform: '/' and '\' both separate, so a name valid on one system cannot escape on another.
Result<std::filesystem::path> safe_relative_path(const std::string& entry) {
  const std::string_view text(entry);
  const bool unc = text.size() >= 2 && is_separator(text[0]) && is_separator(text[1]);
  const bool drive_root = text.size() >= 3 && is_ascii_letter(text[0]) && text[1] == ':' && is_separator(text[2]);
  if (unc || drive_root) return std::unexpected(Error::format("拒绝绝对路径条目: {}", entry));
  if (text.size() >= 2 && is_ascii_letter(text[0]) && text[1] == ':')
    return std::unexpected(Error::format("拒绝越界路径条目: {}", entry));
  if (!text.empty() && is_separator(text[0])) return std::unexpected(Error::format("拒绝越界路径条目: {}", entry));

  std::filesystem::path relative;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = at;
    while (end < text.size() && !is_separator(text[end])) ++end;
    const std::string_view component = text.substr(at, end - at);
    if (component == "..") return std::unexpected(Error::format("拒绝越界路径条目: {}", entry));
    if (!component.empty() && component != ".") relative /= std::string(component);
    at = end + 1;
  }
  if (relative.empty()) return std::unexpected(Error("空路径条目"));
  return relative;
}

Error io_error(const std::error_code& ec) { return Error(ec.message()); }

Result<void> write_file(const std::filesystem::path& target, std::string_view data) {
  std::error_code ec;
  std::filesystem::create_directories(target.parent_path(), ec);
  if (ec) return std::unexpected(io_error(ec));
  return write_whole_file(target, data);
}

std::uint64_t round_up_to_block(std::uint64_t size) { return (size + kBlock - 1) / kBlock * kBlock; }

}  // namespace

Result<std::uint64_t> parse_tar_octal(std::string_view field) {
  if (const auto nul = field.find('\0'); nul != std::string_view::npos) field = field.substr(0, nul);
  const std::string text = base::decode_utf8_lossy(field);
  const std::string_view trimmed = base::trim_unicode_space(text);
  if (trimmed.empty()) return 0;
  const auto value = parse_unsigned_text(trimmed, 8);
  if (!value) return std::unexpected(Error::format("tar 八进制字段无效: {}: {}", base::debug_quoted(trimmed), value.error()));
  return *value;
}

Result<void> read_ustar_pack(std::string_view archive, const std::filesystem::path& destination) {
  std::size_t offset = 0;
  while (archive.size() - offset >= kBlock) {
    const std::string_view header = archive.substr(offset, kBlock);
    if (std::all_of(header.begin(), header.end(), [](char c) { return c == '\0'; })) return {};
    if (header.substr(257, 5) != "ustar") return std::unexpected(Error("不是 USTAR 包（或已损坏）"));

    const std::string name = field_text(header, 0, 100);
    const std::string prefix = field_text(header, 345, 155);
    const std::string entry = prefix.empty() ? name : prefix + "/" + name;
    const std::uint64_t size = ZELT_TRY(parse_tar_octal(header.substr(124, 12)));
    ZELT_TRY(parse_tar_octal(header.substr(100, 8)));
    const std::filesystem::path target = destination / ZELT_TRY(safe_relative_path(entry));

    const char flag = header[156];
    const std::size_t data_begin = offset + kBlock;
    if (flag == '\0' || flag == '0') {
      if (size > archive.size() - data_begin) return std::unexpected(Error("tar 数据被截断"));
      ZELT_TRY(write_file(target, archive.substr(data_begin, static_cast<std::size_t>(size))));
    } else if (flag == '5') {
      std::error_code ec;
      std::filesystem::create_directories(target, ec);
      if (ec) return std::unexpected(io_error(ec));
    } else if (flag == '2') {
      std::error_code ec;
      std::filesystem::create_directories(target.parent_path(), ec);
      if (ec) return std::unexpected(io_error(ec));
      return std::unexpected(Error("当前平台不支持符号链接解包"));
    } else {
      return std::unexpected(Error::format("不支持的 tar 条目类型: {}", static_cast<int>(static_cast<unsigned char>(flag))));
    }
    if (size > archive.size() - data_begin) return {};
    const std::uint64_t advance = round_up_to_block(size);
    if (advance > archive.size() - data_begin) return {};
    offset = data_begin + static_cast<std::size_t>(advance);
  }
  return {};
}

}  // namespace zelt::core
