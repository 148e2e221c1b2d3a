#include "ai/scheduled_task/digest_mail.hpp"

#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "ai/config/ai_config.hpp"
#include "ai/config/folder_authorisation.hpp"
#include "ai/config_store/config_store.hpp"
#include "ai/session/task_continuation_texts.hpp"
#include "base/text_truncate.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "mail/email_address.hpp"
#include "mail/email_bodies.hpp"
#include "mail/email_send.hpp"
#include "mail/email_settings_check.hpp"

namespace zelt::scheduled_task {

namespace {

constexpr std::string_view kAgentFolderMark = ".zelt-agent/";
constexpr std::size_t kDirectMailMinChars = 120;

// A byte range of a text.
struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// The byte ranges of the delimiters of `text` in order: Unicode white space and the ASCII
// characters of `ascii`.
std::vector<Span> delimiters_of(std::string_view text, std::string_view ascii) {
  std::vector<Span> found;
  for (std::size_t at = 0; at < text.size();) {
    const base::Utf8Step step = base::decode_utf8_at(text, at);
    const bool ascii_delimiter = step.code_point < 0x80 && ascii.find(static_cast<char>(step.code_point)) != ascii.npos;
    if (ascii_delimiter || (step.valid && base::is_unicode_space(step.code_point)))
      found.push_back({at, at + step.length});
    at += step.length;
  }
  return found;
}

// The token around byte `at` (not itself a delimiter): from the end of the nearest delimiter
// before it to the start of the nearest one after it.
std::string_view token_around(std::string_view text, const std::vector<Span>& delimiters, std::size_t at) {
  std::size_t begin = 0, end = text.size();
  for (const Span& d : delimiters) {
    if (d.end <= at) begin = d.end;
    if (d.begin >= at) {
      end = d.begin;
      break;
    }
  }
  return text.substr(begin, end - begin);
}

constexpr std::string_view kPathDelimiters = "\"'`()[]{}<>,;";
constexpr std::string_view kAddressDelimiters = "(),;<>[]";
constexpr std::string_view kWordEdges = ",;()[]<>\"'`";

bool holds_at_and_dot(std::string_view address) {
  return address.find('@') != address.npos && address.find('.') != address.npos;
}

std::string_view strip_word_edges(std::string_view word) {
  while (!word.empty() && kWordEdges.find(word.front()) != kWordEdges.npos) word.remove_prefix(1);
  while (!word.empty() && kWordEdges.find(word.back()) != kWordEdges.npos) word.remove_suffix(1);
  return word;
}

// Steps of the system's own mailing: the settings check, the sender address, the SMTP send.
std::optional<std::string> send_digest_mail(const config::AiConfig& config, std::string to, std::string subject,
                                            std::string body) {
  std::string password = config_store::smtp_password_plain(config);
  if (auto refused = mail::validate_smtp_settings(config.email, password)) return refused;
  if (base::is_unicode_blank(config.email.smtp_from)) return std::string("未配置 SMTP 发件人");
  mail::OutgoingMail outgoing;
  outgoing.to = std::move(to);
  outgoing.subject = std::move(subject);
  outgoing.body = std::move(body);
  auto sent = mail::send_with_settings(config.email, std::move(password), std::move(outgoing));
  if (!sent) return std::move(sent.error());
  return std::nullopt;
}

}  // namespace

std::optional<std::string> find_agent_markdown_path(std::string_view text) {
  std::optional<std::vector<Span>> delimiters;
  for (std::size_t at = text.find(kAgentFolderMark); at != text.npos; at = text.find(kAgentFolderMark, at + 1)) {
    if (!delimiters) delimiters = delimiters_of(text, kPathDelimiters);
    const std::string_view token = token_around(text, *delimiters, at);
    if (token.size() > 2 && token.ends_with(".md")) return std::string(token);
  }
  return std::nullopt;
}

std::string digest_file_path(std::string_view prompt) {
  return find_agent_markdown_path(prompt).value_or(std::string(session::kDefaultDigestPath));
}

std::optional<std::string> find_recipient_email(std::string_view prompt,
                                                const std::optional<std::string>& notify_target) {
  if (notify_target && notify_target->find('@') != std::string::npos) {
    std::string address = mail::extract_email_address(*notify_target);
    if (!address.empty()) return address;
  }
  for (std::string_view word : base::split_unicode_space(prompt)) {
    word = strip_word_edges(word);
    if (word.find('@') == word.npos) continue;
    std::string address = mail::extract_email_address(word);
    if (holds_at_and_dot(address)) return address;
  }
  std::optional<std::vector<Span>> delimiters;
  for (std::size_t at = prompt.find('@'); at != prompt.npos; at = prompt.find('@', at + 1)) {
    if (!delimiters) delimiters = delimiters_of(prompt, kAddressDelimiters);
    std::string address = mail::extract_email_address(token_around(prompt, *delimiters, at));
    if (holds_at_and_dot(address)) return address;
  }
  return std::nullopt;
}

std::optional<std::string> send_digest_file_directly(const config::AiConfig& config, std::string_view task_name,
                                                     std::string_view prompt,
                                                     const std::optional<std::string>& notify_target,
                                                     std::chrono::system_clock::time_point now) {
  std::error_code error;
  const auto root = config::resolve_workspace_root(config);
  if (!root || !std::filesystem::is_directory(*root, error))
    return std::string("无项目根目录，无法读取简报文件");
  std::filesystem::path path = *root / session::kDefaultDigestPath;
  if (auto token = find_agent_markdown_path(prompt)) {
    const std::filesystem::path named(*token);
    path = named.is_absolute() ? named : *root / named;
  }
  if (!std::filesystem::is_regular_file(path, error)) return fmt::format("简报文件不存在: {}", path.string());
  auto content = mail::read_utf8_text(path);
  if (!content) return std::move(content.error());
  if (base::is_unicode_blank(*content)) return std::string("简报文件为空");
  if (const std::size_t chars = base::count_chars(*content); chars < kDirectMailMinChars)
    return fmt::format("简报过短（{} 字），不足自动发信", chars);
  auto to = find_recipient_email(prompt, notify_target);
  if (!to) return std::string("未在 Prompt 或 notify_target 中找到收件邮箱");
  return send_digest_mail(config, std::move(*to),
                          fmt::format("[{}] {}", task_name, base::local_time_text(now, "%Y-%m-%d")), std::move(*content));
}

}  // namespace zelt::scheduled_task
