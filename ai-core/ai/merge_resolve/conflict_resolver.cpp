#include "ai/merge_resolve/conflict_resolver.hpp"

#include <optional>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "ai/chat/chat_message.hpp"
#include "ai/provider/failover.hpp"
#include "ai/provider_error/api_error.hpp"
#include "base/utf8.hpp"

namespace zelt::merge_resolve {

namespace {

using config::MergeConflictResolverMode;

constexpr std::string_view kKeepBothSeparator = "\n\n<!-- merge-resolve: kept both sides (ast) -->\n\n";
constexpr std::string_view kProseExtensions[] = {".md", ".txt", ".ftl", ".toml", ".json", ".yaml", ".yml", ".csv"};
constexpr std::string_view kModelSystemPrompt =
    "你是合并冲突解决助手。只输出解决后的完整文件正文，不要解释，不要用 markdown 代码围栏。保留必要语义；不得留下 "
    "<<<<<<< / ======= / >>>>>>> 标记。";

enum class MarkerKind { None, Ours, Base, Separator, Theirs };

// What one line (without its line feed) is as git writes markers: the seven characters at the
// start, then a blank or the line's end; the separator alone on its line. A carriage return
// before the line feed belongs to the line end.
MarkerKind marker_kind(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (line == "=======") return MarkerKind::Separator;
  const auto opens = [&](std::string_view marker) {
    return line.starts_with(marker) && (line.size() == marker.size() || line[marker.size()] == ' ' || line[marker.size()] == '\t');
  };
  if (opens("<<<<<<<")) return MarkerKind::Ours;
  if (opens(">>>>>>>")) return MarkerKind::Theirs;
  if (opens("|||||||")) return MarkerKind::Base;
  return MarkerKind::None;
}

// One line of a text: where it starts, where its content ends (before the line feed) and where
// the next line starts.
struct Line {
  std::size_t start = 0, content_end = 0, next = 0;
};

Line line_at(std::string_view text, std::size_t at) {
  const auto feed = text.find('\n', at);
  if (feed == std::string_view::npos) return {at, text.size(), text.size()};
  return {at, feed, feed + 1};
}

// The next line at or after `at` of one of the kinds, or none.
std::optional<std::pair<Line, MarkerKind>> next_marker(std::string_view text, std::size_t at,
                                                       std::initializer_list<MarkerKind> kinds) {
  while (at < text.size()) {
    const Line line = line_at(text, at);
    const MarkerKind kind = marker_kind(text.substr(line.start, line.content_end - line.start));
    for (const MarkerKind wanted : kinds)
      if (kind == wanted) return std::pair{line, kind};
    at = line.next;
  }
  return std::nullopt;
}

bool holds_outer_marker(std::string_view text) {
  return next_marker(text, 0, {MarkerKind::Ours, MarkerKind::Theirs}).has_value();
}

bool is_prose_or_data(std::string_view path) {
  std::string lower(path);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const auto extension : kProseExtensions)
    if (lower.ends_with(extension)) return true;
  return false;
}

std::string without_final_feeds(std::string_view text) {
  while (text.ends_with('\n')) text.remove_suffix(1);
  return std::string(text);
}

std::expected<std::vector<ConflictBlock>, std::string> parse_blocks(std::string_view path, std::string_view content) {
  std::vector<ConflictBlock> blocks;
  std::size_t at = 0;
  while (true) {
    const auto open = next_marker(content, at, {MarkerKind::Ours});
    if (!open) break;
    ConflictBlock block;
    block.start = open->first.start;
    const std::size_t ours_start = open->first.next;
    const auto middle = next_marker(content, ours_start, {MarkerKind::Separator, MarkerKind::Base});
    if (middle && middle->second == MarkerKind::Base)
      return std::unexpected(fmt::format("`{}` 的冲突块含 diff3 基线段（|||||||），AST 不自动合并", path));
    if (!middle) return std::unexpected(std::string("冲突标记不成对（缺 =======）"));
    block.ours = std::string(content.substr(ours_start, middle->first.start - ours_start));
    const std::size_t theirs_start = middle->first.next;
    const auto close = next_marker(content, theirs_start, {MarkerKind::Theirs});
    if (!close) return std::unexpected(std::string("冲突标记不成对（缺 >>>>>>>）"));
    block.theirs = std::string(content.substr(theirs_start, close->first.start - theirs_start));
    block.end = close->first.next;
    at = block.end;
    blocks.push_back(std::move(block));
  }
  if (blocks.empty()) return std::unexpected(std::string("未解析到冲突块"));
  return blocks;
}

// The text of a fenced reply without its fence lines.
std::string unfenced(std::string_view reply) {
  if (!reply.starts_with("```")) return std::string(reply);
  const auto first_feed = reply.find('\n');
  if (first_feed == std::string_view::npos) return {};
  std::vector<std::string_view> lines;
  std::string_view rest = reply.substr(first_feed + 1);
  while (true) {
    const auto feed = rest.find('\n');
    lines.push_back(rest.substr(0, feed));
    if (feed == std::string_view::npos) break;
    rest.remove_prefix(feed + 1);
  }
  if (!lines.empty() && base::trim_unicode_space(lines.back()) == "```") lines.pop_back();
  return fmt::format("{}", fmt::join(lines, "\n"));
}

}  // namespace

std::string_view resolver_mode_word(MergeConflictResolverMode mode) {
  switch (mode) {
    case MergeConflictResolverMode::Off: return "Off";
    case MergeConflictResolverMode::Ast: return "Ast";
    case MergeConflictResolverMode::Llm: return "Llm";
  }
  return "Off";
}

std::expected<std::string, std::string> resolve_merge_conflicts(std::string_view path, std::string_view content) {
  if (!holds_outer_marker(content)) return std::string(content);
  auto blocks = parse_blocks(path, content);
  if (!blocks) return std::unexpected(std::move(blocks.error()));
  const bool prose = is_prose_or_data(path);
  std::string out;
  std::size_t copied = 0;
  for (const ConflictBlock& block : *blocks) {
    out.append(content.substr(copied, block.start - copied));
    copied = block.end;
    const std::string ours = without_final_feeds(block.ours);
    const std::string theirs = without_final_feeds(block.theirs);
    std::string resolved;
    if (ours.empty())
      resolved = theirs;
    else if (theirs.empty() || base::trim_unicode_space(ours) == base::trim_unicode_space(theirs))
      resolved = ours;
    else if (prose)
      resolved = ours + std::string(kKeepBothSeparator) + theirs;
    else
      return std::unexpected(fmt::format("AST 无法安全自动合并 `{}`（两侧均非空且非散文/数据类）", path));
    if (!resolved.empty() && !resolved.ends_with('\n')) resolved.push_back('\n');
    out += resolved;
  }
  out.append(content.substr(copied));
  if (holds_outer_marker(out)) return std::unexpected(fmt::format("AST 解完后 `{}` 仍含冲突标记", path));
  return out;
}

std::expected<std::string, std::string> resolve_conflicts_with_model(const config::AiConfig& config,
                                                                     std::string_view path, std::string_view content,
                                                                     std::span<const std::string> produces,
                                                                     std::span<const std::string> consumes) {
  if (!holds_outer_marker(content)) return std::string(content);
  if (content.size() > kModelMaxBytes)
    return std::unexpected(fmt::format("冲突文件过大（{} 字符 > {}），拒绝 LLM 自动解", content.size(), kModelMaxBytes));
  std::vector<chat::ChatMessage> messages(1);
  messages[0].role = "user";
  messages[0].content = fmt::format("文件路径：{}\nproduces：{}\nconsumes：{}\n\n带冲突标记的内容：\n{}", path,
                                    fmt::join(produces, ", "), fmt::join(consumes, ", "), content);
  auto answer = provider::complete_with_failover(config, std::nullopt, kModelSystemPrompt, messages, nullptr,
                                                 provider::ToolUse::Off);
  if (!answer) return std::unexpected(fmt::format("LLM 解冲突调用失败：{}", provider::fmt_api_error(answer.error())));
  const std::string reply(base::trim_unicode_space(answer->result.content.value_or("")));
  std::string text = unfenced(reply);
  if (base::is_unicode_blank(text)) return std::unexpected(std::string("LLM 返回空内容"));
  if (holds_outer_marker(text)) return std::unexpected(std::string("LLM 输出仍含冲突标记"));
  return text;
}

std::expected<std::string, std::string> resolve_conflicted_file(MergeConflictResolverMode mode,
                                                                const config::AiConfig& config, std::string_view path,
                                                                std::string_view content,
                                                                std::span<const std::string> produces,
                                                                std::span<const std::string> consumes) {
  if (mode == MergeConflictResolverMode::Off)
    return std::unexpected(std::string("自动解冲突未开启（task.merge_conflict_resolver.mode=off）"));
  auto by_rule = resolve_merge_conflicts(path, content);
  if (by_rule || mode == MergeConflictResolverMode::Ast) return by_rule;
  auto by_model = resolve_conflicts_with_model(config, path, content, produces, consumes);
  if (by_model) return by_model;
  return std::unexpected(fmt::format("AST 失败（{}）；LLM：{}", by_rule.error(), by_model.error()));
}

}  // namespace zelt::merge_resolve
