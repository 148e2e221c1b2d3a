#include "ai/builtin_tools/email_tools.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "ai/agents/agent_resolution.hpp"
#include "ai/config_store/config_store.hpp"
#include "ai/tool_catalog/execute/work_root.hpp"
#include "base/utf8.hpp"
#include "mail/email_extension.hpp"
#include "mail/email_reading.hpp"
#include "mail/email_send.hpp"
#include "mail/email_settings_check.hpp"

namespace zelt::tools::builtin {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kScheduledMailMinimumChars = 280;

std::mutex check_mu;
ScheduledMailBodyCheck installed_check;  // guarded by check_mu

std::string str_or_empty(const nlohmann::json& arguments, std::string_view key) {
  return optional_str_arg(arguments, key).value_or("");
}

// A UID reaches an IMAP command: only digits (after trimming) may pass; a blank one is left to
// the operation (a search, or its missing-UID text).
std::optional<std::string> invalid_uid(std::string_view uid) {
  const std::string_view wanted = base::trim_unicode_space(uid);
  if (wanted.empty() || wanted.find_first_not_of("0123456789") == std::string_view::npos) return std::nullopt;
  return fmt::format("无效的邮件 UID: {}", uid);
}

// The sender with the display name of the call's agent, unless the text names one already.
std::string sender_with_name(std::string_view address, const ToolContext& context) {
  const std::string bare = base::trimmed_unicode_space(address);
  if (bare.find('<') != std::string::npos) return bare;
  const config::AiConfig& config = context_config(context);
  const auto profile =
      agents::resolve_agent_profile(effective_agent_id(context), config.custom_agents, config.prompt_language);
  if (profile && !base::is_unicode_blank(profile->name))
    return fmt::format("{} <{}>", base::trim_unicode_space(profile->name), bare);
  return bare;
}

std::expected<std::vector<fs::path>, std::string> attachment_paths(std::string_view list, const ToolContext& context) {
  std::vector<fs::path> paths;
  while (!list.empty()) {
    const std::size_t cut = list.find_first_of(",;");
    const std::string_view piece = base::trim_unicode_space(list.substr(0, cut));
    list = cut == std::string_view::npos ? std::string_view() : list.substr(cut + 1);
    if (piece.empty()) continue;
    auto path = admit_tool_path(piece, context);
    if (!path) return std::unexpected(std::move(path.error()));
    std::error_code ignored;
    if (!fs::is_regular_file(*path, ignored)) return std::unexpected("附件不存在或不是文件: " + path->string());
    paths.push_back(std::move(*path));
  }
  return paths;
}

std::expected<mail::MailAccount, std::string> imap_account_of(const ToolContext& context,
                                                              std::string_view no_host_text) {
  const config::AiConfig& config = context_config(context);
  if (config.email.imap_host.empty()) return std::unexpected(std::string(no_host_text));
  std::string password = config_store::imap_password_plain(config);
  if (config.email.imap_user.empty() || password.empty()) return std::unexpected(std::string("IMAP 用户名或密码未配置"));
  return mail::imap_account(config.email, std::move(password));
}

}  // namespace

void install_scheduled_mail_body_check(ScheduledMailBodyCheck check) {
  std::lock_guard lock(check_mu);
  installed_check = std::move(check);
}

std::expected<std::string, std::string> send_email(const nlohmann::json& arguments, const ToolContext& context) {
  auto to = required_str_arg(arguments, "to");
  if (!to) return std::unexpected(std::move(to.error()));
  mail::OutgoingMail outgoing;
  outgoing.to = base::trimmed_unicode_space(*to);
  outgoing.cc = base::trimmed_unicode_space(str_or_empty(arguments, "cc"));
  outgoing.bcc = base::trimmed_unicode_space(str_or_empty(arguments, "bcc"));
  outgoing.subject = str_or_empty(arguments, "subject");
  auto bodies = mail::gather_email_bodies(arguments, [&](std::string_view, std::string_view text) {
    return admit_tool_path(text, context);
  });
  if (!bodies) return std::unexpected(std::move(bodies.error()));

  const config::AiConfig& config = context_config(context);
  const auto given_from = optional_str_arg(arguments, "from");
  const std::string from = given_from && !given_from->empty() ? *given_from : config.email.smtp_from;
  if (base::is_unicode_blank(from))
    return std::unexpected(std::string("缺少发件人地址。请在 AI 初始化 → 远程中设置发件人邮箱，或通过 from 参数指定"));
  outgoing.from = sender_with_name(from, context);

  auto attachments = attachment_paths(str_or_empty(arguments, "attachments"), context);
  if (!attachments) return std::unexpected(std::move(attachments.error()));
  outgoing.attachments = std::move(*attachments);

  if (context.scheduled_task) {
    ScheduledMailBodyCheck check;
    {
      std::lock_guard lock(check_mu);
      check = installed_check;
    }
    if (!check) return std::unexpected(std::string("定时任务发信检查在此构建中不可用"));
    if (check(*bodies))
      return std::unexpected(fmt::format("定时任务发信被拒绝：邮件正文过短（至少 {} 字）、仅为「已发送/请查收」宣告，或仍为进度话术。"
                                         "请先在 body 中写入完整简报（含标题与全部新闻条目摘要），再调用 send_email。",
                                         kScheduledMailMinimumChars));
  }
  if (base::is_unicode_blank(config.email.smtp_host))
    return std::unexpected(std::string("未配置 SMTP 服务器。请在 AI 设置 → 电子邮件填写 SMTP 后再发信（Windows 不支持 sendmail 回退）"));
  std::string password = config_store::smtp_password_plain(config);
  if (auto refused = mail::validate_smtp_settings(config.email, password, outgoing.from)) return std::unexpected(*refused);
  outgoing.body = std::move(bodies->body);
  outgoing.html_body = std::move(bodies->html_body);
  auto sent = mail::send_email_message(mail::smtp_account(config.email, std::move(password)), outgoing);
  if (!sent) return std::unexpected(std::move(sent.error()));
  return fmt::format("✅ {}\n（已通过配置的 SMTP 发送；请勿用相同参数再次调用 send_email。）", *sent);
}

std::expected<std::string, std::string> check_email(const nlohmann::json& arguments, const ToolContext& context) {
  auto account = imap_account_of(context, "未配置 IMAP 服务器。请在 AI 设置 → 远程访问 → 邮件中配置 IMAP");
  if (!account) return std::unexpected(std::move(account.error()));
  std::size_t limit = 10;
  if (const auto found = arguments.find("limit"); found != arguments.end() && found->is_number_integer()) {
    if (found->is_number_unsigned() || found->get<std::int64_t>() >= 0)
      limit = std::clamp<std::uint64_t>(found->get<std::uint64_t>(), 1, 20);
  }
  const auto uid = optional_str_arg(arguments, "uid");
  if (uid)
    if (auto refused = invalid_uid(*uid)) return std::unexpected(std::move(*refused));
  const mail::MailSelection selection =
      true_flag_arg(arguments, "include_read") ? mail::MailSelection::All : mail::MailSelection::Unread;
  return mail::imap_search_curl(*account, limit,
                                uid ? std::optional<std::string_view>(*uid) : std::nullopt, selection);
}

std::expected<std::string, std::string> compose_email(const nlohmann::json& arguments) {
  auto to = required_str_arg(arguments, "to");
  if (!to) return std::unexpected(std::move(to.error()));
  return mail::open_mail_compose(base::trimmed_unicode_space(*to),
                                 base::trimmed_unicode_space(str_or_empty(arguments, "cc")),
                                 str_or_empty(arguments, "subject"), str_or_empty(arguments, "body"));
}

std::expected<std::string, std::string> download_email_attachment(const nlohmann::json& arguments,
                                                                   const ToolContext& context) {
  auto account = imap_account_of(context, "未配置 IMAP 服务器。请在 AI 设置 → 电子邮件中配置 IMAP");
  if (!account) return std::unexpected(std::move(account.error()));
  auto uid = required_str_arg(arguments, "uid");
  if (!uid) return std::unexpected(std::move(uid.error()));
  auto selector = required_str_arg(arguments, "attachment");
  if (!selector) return std::unexpected(std::move(selector.error()));
  if (auto refused = invalid_uid(*uid)) return std::unexpected(std::move(*refused));

  fs::path folder;
  const std::string save_path = str_or_empty(arguments, "save_path");
  if (!save_path.empty()) {
    auto resolved = admit_tool_path(save_path, context);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    std::error_code ignored;
    folder = fs::is_directory(*resolved, ignored) ? *resolved : resolved->parent_path();
    // An attachment lands only where a write may go, like every download.
    if (!folder.empty())
      if (auto refused = check_write_roots(context_config(context), folder)) return std::unexpected(std::move(*refused));
  }
  if (folder.empty()) {
    auto attachments_dir = mail_attachments_dir(context);
    if (!attachments_dir) return std::unexpected(std::move(attachments_dir.error()));
    folder = std::move(*attachments_dir);
  }
  auto saved = mail::fetch_email_attachment(*account, *uid, *selector, folder);
  if (!saved) return std::unexpected(std::move(saved.error()));
  std::string text = fmt::format("✅ 已下载附件: {} ({} 字节, {})\n保存路径: {}\n可用 read_file 读取该路径（文本/CSV/JSON 等）。\n",
                                 saved->file_name, saved->size, saved->content_type, saved->path.string());
  if (saved->preview) text += "\n" + *saved->preview;
  return text;
}

}  // namespace zelt::tools::builtin
