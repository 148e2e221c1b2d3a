#include "ai/repo_map/repo_map_build.hpp"

#include <clocale>
#include <cwctype>
#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "ai/provider/token_estimate.hpp"
#include "base/utf8.hpp"

namespace zelt::repo_map {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kHotListSize = 20;
constexpr std::size_t kHotListShown = 12;
constexpr std::size_t kMaxSymbolFiles = 24;
constexpr std::size_t kMaxSymbolsPerFile = 5;
constexpr std::uintmax_t kMaxSymbolFileBytes = 200000;
constexpr std::size_t kFolderSummarySize = 12;
constexpr std::uint64_t kTokenBudget = 2000;
constexpr auto kGitLogTimeout = std::chrono::milliseconds(900);
constexpr auto kGitHeadTimeout = std::chrono::milliseconds(500);

constexpr std::array<std::string_view, 29> kSourceExtensions = {
    "c",    "h",    "rs",  "py",   "js",   "ts",   "go",   "kt",   "cc",   "cs",
    "rb",   "md",   "sh",  "jsx",  "tsx",  "kts",  "cpp",  "hpp",  "php",  "yml",
    "ps1",  "sql",  "lua", "java", "toml", "yaml", "json", "swift", "scala"};

constexpr std::array<std::string_view, 6> kSkippedFolders = {"dist", "venv", "build", "target", "__pycache__",
                                                             "node_modules"};

constexpr std::array<std::string_view, 9> kKeyFiles = {"Cargo.toml", "package.json", "pyproject.toml",
                                                       "go.mod",     "src/main.rs",  "src/lib.rs",
                                                       "main.py",    "index.js",     "index.ts"};

struct DeclarationPattern {
  std::string_view prefix;
  std::string_view label;
};

constexpr DeclarationPattern kRustPatterns[] = {
    {"pub(crate) fn ", "fn"}, {"pub async fn ", "fn"}, {"pub fn ", "fn"},         {"async fn ", "fn"},
    {"fn ", "fn"},            {"pub struct ", "struct"}, {"struct ", "struct"},   {"pub enum ", "enum"},
    {"enum ", "enum"},        {"pub trait ", "trait"},   {"trait ", "trait"},     {"macro_rules! ", "macro"}};
constexpr DeclarationPattern kPythonPatterns[] = {{"async def ", "def"}, {"def ", "def"}, {"class ", "class"}};
constexpr DeclarationPattern kScriptPatterns[] = {
    {"export async function ", "fn"}, {"export function ", "fn"},       {"export default function ", "fn"},
    {"export class ", "class"},       {"export interface ", "interface"}, {"export type ", "type"},
    {"function ", "fn"},              {"class ", "class"},              {"interface ", "interface"},
    {"type ", "type"}};
constexpr DeclarationPattern kGoPatterns[] = {{"func ", "fn"}, {"type ", "type"}};
constexpr DeclarationPattern kJvmPatterns[] = {
    {"public class ", "class"}, {"public interface ", "interface"}, {"public enum ", "enum"},
    {"class ", "class"},        {"interface ", "interface"},        {"enum ", "enum"}};
constexpr DeclarationPattern kCPatterns[] = {{"struct ", "struct"}, {"class ", "class"}};

std::span<const DeclarationPattern> patterns_for(std::string_view extension) {
  const auto is = [&](std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), extension) != names.end();
  };
  if (extension == "rs") return kRustPatterns;
  if (extension == "py") return kPythonPatterns;
  if (is({"js", "ts", "jsx", "tsx"})) return kScriptPatterns;
  if (extension == "go") return kGoPatterns;
  if (is({"kt", "kts", "cs", "java"})) return kJvmPatterns;
  if (is({"c", "h", "cc", "cpp", "hpp"})) return kCPatterns;
  return {};
}

// The text after the last dot of a file name; none without a dot.
std::string_view extension_of(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  return name.substr(dot + 1);
}

// Letters and digits in the Unicode sense, read through the C.UTF-8 character classes so the
// user's locale plays no part.
bool is_unicode_alphanumeric(char32_t code_point) {
  if (code_point < 0x80) return std::isalnum(static_cast<int>(code_point)) != 0;
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (utf8 == static_cast<locale_t>(0)) return true;
  return iswalnum_l(static_cast<wint_t>(code_point), utf8) != 0;
}

// The leading run of letters, digits, "_" and ":" of `text`, with ":" trimmed from both ends.
std::string_view declared_name(std::string_view text) {
  std::size_t end = 0;
  while (end < text.size()) {
    const auto byte = static_cast<unsigned char>(text[end]);
    const std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    if (end + length > text.size()) break;
    const auto piece = text.substr(end, length);
    char32_t code_point = 0;
    base::for_each_code_point(piece, [&](char32_t c) { code_point = c; });
    if (code_point != U'_' && code_point != U':' && !is_unicode_alphanumeric(code_point)) break;
    end += length;
  }
  auto name = text.substr(0, end);
  while (name.starts_with(':')) name.remove_prefix(1);
  while (name.ends_with(':')) name.remove_suffix(1);
  return name;
}

std::string git_stdout(const fs::path& root, const RepoMapEnvironment& environment,
                       std::vector<std::string> arguments, std::chrono::nanoseconds timeout, std::string_view label) {
  auto command = base::hidden_command("git");
  command.arguments = std::move(arguments);
  command.working_dir = root;
  const auto outcome = environment.run_git ? environment.run_git(std::move(command), timeout, label)
                                           : shell::ShellOutcome(std::unexpected(std::string("no git runner")));
  if (!outcome) return {};
  std::string_view text = *outcome;
  constexpr std::string_view kStdout = "stdout:\n";
  constexpr std::string_view kStderr = "\nstderr:";
  const auto from = text.find(kStdout);
  if (from == std::string_view::npos) return {};
  text.remove_prefix(from + kStdout.size());
  if (const auto to = text.rfind(kStderr); to != std::string_view::npos) text = text.substr(0, to);
  return std::string(text);
}

// A path git listed, kept only when it stays under the root: relative and without "..".
bool stays_under_root(std::string_view path) {
  const fs::path p{std::string(path)};
  if (p.is_absolute() || p.has_root_name() || p.has_root_directory()) return false;
  return std::none_of(p.begin(), p.end(), [](const fs::path& part) { return part == ".."; });
}

std::vector<std::string> change_hot_list(const fs::path& root, const RepoMapEnvironment& environment) {
  const auto log = git_stdout(root, environment, {"log", "-n", "200", "--name-only", "--pretty=format:"},
                              kGitLogTimeout, "git log --name-only");
  std::map<std::string, std::uint64_t> counts;
  std::string_view rest = log;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    auto line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = base::trim_unicode_space(line);
    if (line.empty() || !is_source_file_extension(extension_of(line)) || !stays_under_root(line)) continue;
    ++counts[std::string(line)];
  }
  std::vector<std::pair<std::string, std::uint64_t>> ranked(counts.begin(), counts.end());
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<std::string> hot;
  for (auto& [path, count] : ranked) {
    if (hot.size() == kHotListSize) break;
    hot.push_back(std::move(path));
  }
  return hot;
}

std::vector<std::string> modification_hot_list(const fs::path& root, const SourceWalk& walk) {
  std::vector<std::pair<std::int64_t, std::string>> timed;
  for (const auto& file : walk.files) {
    const auto seconds = modified_unix_seconds(file);
    if (!seconds) continue;
    timed.emplace_back(*seconds, file.lexically_relative(root).string());
  }
  std::sort(timed.begin(), timed.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  std::vector<std::string> hot;
  for (auto& entry : timed) {
    if (hot.size() == kHotListSize) break;
    hot.push_back(std::move(entry.second));
  }
  return hot;
}

bool is_regular_file_here(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(fs::symlink_status(path, error));
}

std::optional<std::string> read_small_text(const fs::path& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  if (error || size > kMaxSymbolFileBytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad() || text.size() > kMaxSymbolFileBytes || !base::is_valid_utf8(text)) return std::nullopt;
  return text;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

}  // namespace

std::optional<std::int64_t> modified_unix_seconds(const fs::path& path) {
  std::error_code error;
  const auto time = fs::last_write_time(path, error);
  if (error) return std::nullopt;
  return std::chrono::floor<std::chrono::seconds>(std::chrono::file_clock::to_sys(time)).time_since_epoch().count();
}

bool is_source_file_extension(std::string_view extension) {
  return std::find(kSourceExtensions.begin(), kSourceExtensions.end(), extension) != kSourceExtensions.end();
}

void walk_source_files(const fs::path& root, const fs::path& directory, std::chrono::steady_clock::time_point deadline,
                       SourceWalk& walk) {
  const auto must_stop = [&] {
    return walk.files.size() >= kMaxWalkedFiles || std::chrono::steady_clock::now() >= deadline;
  };
  if (must_stop()) return;
  std::error_code error;
  fs::directory_iterator it(directory, error);
  if (error) return;
  for (const fs::directory_iterator end; it != end; it.increment(error)) {
    if (error || must_stop()) return;
    const auto& entry = *it;
    const auto name = entry.path().filename().string();
    if (name.starts_with('.')) continue;
    std::error_code status_error;
    const auto status = entry.symlink_status(status_error);
    if (status_error) continue;
    if (fs::is_directory(status)) {
      if (std::find(kSkippedFolders.begin(), kSkippedFolders.end(), name) != kSkippedFolders.end()) continue;
      walk_source_files(root, entry.path(), deadline, walk);
    } else if (fs::is_regular_file(status) && is_source_file_extension(extension_of(name))) {
      walk.files.push_back(entry.path());
      const auto relative = entry.path().lexically_relative(root);
      ++walk.counts[relative.begin()->string()];
    }
  }
}

std::vector<std::string> file_symbols(std::string_view extension, std::string_view text) {
  const auto patterns = patterns_for(extension);
  std::vector<std::string> symbols;
  if (patterns.empty()) return symbols;
  std::string_view rest = text;
  while (!rest.empty() && symbols.size() < kMaxSymbolsPerFile) {
    const auto end = rest.find('\n');
    auto line = base::trim_unicode_space_end(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (line.empty() || line.starts_with(' ') || line.starts_with('\t')) continue;
    for (const auto& pattern : patterns) {
      if (!line.starts_with(pattern.prefix)) continue;
      const auto name = declared_name(line.substr(pattern.prefix.size()));
      if (name.empty()) continue;
      auto symbol = fmt::format("{} {}", pattern.label, name);
      if (std::find(symbols.begin(), symbols.end(), symbol) == symbols.end()) symbols.push_back(std::move(symbol));
      break;
    }
  }
  return symbols;
}

RepoMap build_repo_map(const fs::path& root, const RepoMapEnvironment& environment) {
  const auto deadline = std::chrono::steady_clock::now() + kWalkDeadline;
  SourceWalk walk;
  walk_source_files(root, root, deadline, walk);
  RepoMap map;
  map.file_count = walk.files.size();

  auto hot = change_hot_list(root, environment);
  if (hot.empty()) hot = modification_hot_list(root, walk);

  std::vector<std::string> candidates;  // relative to root, as displayed
  const auto add_candidate = [&](const std::string& relative) {
    if (std::find(candidates.begin(), candidates.end(), relative) != candidates.end()) return;
    if (is_regular_file_here(root / relative)) candidates.push_back(relative);
  };
  for (const auto& path : hot) add_candidate(path);
  for (const auto key : kKeyFiles) add_candidate(std::string(key));

  std::vector<std::string> blocks;
  for (std::size_t i = 0; i < candidates.size() && i < kMaxSymbolFiles; ++i) {
    if (!blocks.empty() && std::chrono::steady_clock::now() >= deadline) break;
    const auto& relative = candidates[i];
    const auto text = read_small_text(root / relative);
    if (!text) continue;
    const auto symbols = file_symbols(extension_of(fs::path(relative).filename().string()), *text);
    if (!symbols.empty()) blocks.push_back(fmt::format("{}: {}", relative, join(symbols, " · ")));
  }

  std::vector<std::pair<std::string, std::uint64_t>> folders(walk.counts.begin(), walk.counts.end());
  std::stable_sort(folders.begin(), folders.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<std::string> folder_entries;
  for (const auto& [name, count] : folders) {
    if (folder_entries.size() == kFolderSummarySize) break;
    folder_entries.push_back(fmt::format("{}/ ({})", name, count));
  }

  auto& out = map.rendered;
  out = fmt::format("{}\n文件数: {}\n目录: {}\n", kMapHeading, map.file_count, join(folder_entries, " · "));
  if (!hot.empty()) {
    const std::vector<std::string> shown(hot.begin(), hot.begin() + std::min(hot.size(), kHotListShown));
    out += fmt::format("最近改动: {}\n", join(shown, ", "));
  }
  if (!blocks.empty()) {
    out += "关键文件符号:\n";
    for (const auto& block : blocks) {
      const auto line = fmt::format("  {}\n", block);
      if (std::max<std::uint64_t>(provider::estimate_text_tokens(out), 1) +
              std::max<std::uint64_t>(provider::estimate_text_tokens(block), 1) >
          kTokenBudget) {
        out += fmt::format("{}\n", kBudgetCut);
        break;
      }
      out += line;
    }
  }

  const auto head = git_stdout(root, environment, {"rev-parse", "HEAD"}, kGitHeadTimeout, "git rev-parse HEAD");
  auto first_line = std::string_view(head).substr(0, head.find('\n'));
  first_line = base::trim_unicode_space(first_line);
  if (!first_line.empty()) map.head = std::string(first_line);
  return map;
}

}  // namespace zelt::repo_map
