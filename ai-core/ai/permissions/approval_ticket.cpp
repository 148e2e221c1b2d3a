#include "ai/permissions/approval_ticket.hpp"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

#include "base/ascii_name.hpp"
#include "base/atomic_write.hpp"
#include "base/file_bytes.hpp"
#include "base/hash.hpp"
#include "base/text_case.hpp"
#include "base/text_truncate.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"

namespace zelt::permissions {

namespace {

constexpr std::size_t kMaxTicketIdChars = 96;
constexpr std::size_t kMaxTargetChars = 240;
constexpr std::size_t kMaxPreviewChars = 4000;
constexpr std::size_t kQueryKeepPerOrg = 500;
constexpr std::size_t kMaxPage = 200;
constexpr std::size_t kDefaultPage = 50;

bool is_name_char(char c) { return base::is_ascii_name_char(c); }

ApprovalTicket transition(ApprovalTicket ticket, std::string_view status, std::optional<std::string> ApprovalTicket::*stamp,
                          std::string_view note) {
  ticket.status = std::string(status);
  ticket.*stamp = base::now_local_timestamp();
  if (const auto trimmed = base::trim_unicode_space(note); !trimmed.empty()) ticket.note = std::string(trimmed);
  return ticket;
}

std::optional<std::string> blank_to_null(std::string_view text) {
  const auto trimmed = base::trim_unicode_space(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

bool newer_first(const ApprovalTicket& a, const ApprovalTicket& b) {
  if (a.created_at != b.created_at) return a.created_at > b.created_at;
  return a.id > b.id;
}

bool older_first(const ApprovalTicket& a, const ApprovalTicket& b) {
  if (a.created_at != b.created_at) return a.created_at < b.created_at;
  return a.id < b.id;
}

std::filesystem::path tickets_folder(const std::filesystem::path& org_folder) { return org_folder / "tickets"; }

std::string missing_org_text(std::string_view org_id) {
  return fmt::format("组织 `{}` 不存在（可先用 agent_org 创建组织）", org_id);
}

}  // namespace

ApprovalTicket approve_ticket(ApprovalTicket ticket, std::string_view note) {
  return transition(std::move(ticket), "approved", &ApprovalTicket::approved_at, note);
}

ApprovalTicket mark_ticket_executed(ApprovalTicket ticket, std::string_view note) {
  return transition(std::move(ticket), "executed", &ApprovalTicket::executed_at, note);
}

ApprovalTicket reject_ticket(ApprovalTicket ticket, std::string_view note) {
  return transition(std::move(ticket), "rejected", &ApprovalTicket::rejected_at, note);
}

std::expected<std::filesystem::path, std::string> approval_ticket_path(const std::filesystem::path& project_root,
                                                                       std::string_view org_id,
                                                                       std::string_view ticket_id) {
  const auto id = base::trim_unicode_space(ticket_id);
  if (id.empty() || id.size() > kMaxTicketIdChars || !std::ranges::all_of(id, is_name_char))
    return std::unexpected(fmt::format("非法票据 id `{}`", id));
  auto folder = org_dir(project_root, org_id);
  if (!folder) return std::unexpected(std::move(folder.error()));
  return tickets_folder(*folder) / fmt::format("{}.json", id);
}

std::string canonical_json_text(const nlohmann::json& value) {
  if (value.is_array()) {
    std::string out = "[";
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i > 0) out += ',';
      out += canonical_json_text(value[i]);
    }
    return out + "]";
  }
  if (value.is_object()) {
    // nlohmann::json keeps object members in ascending byte order of their keys.
    std::string out = "{";
    bool first = true;
    for (const auto& [key, member] : value.items()) {
      if (!first) out += ',';
      first = false;
      out += nlohmann::json(key).dump();
      out += ':';
      out += canonical_json_text(member);
    }
    return out + "}";
  }
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string approval_args_hash(const nlohmann::json& arguments) {
  return base::sha256_hex_full(canonical_json_text(arguments));
}

std::string approval_ticket_target(const nlohmann::json& arguments) {
  if (arguments.is_object()) {
    for (const char* key : {"path", "command", "url", "query", "sql", "title", "to"}) {
      const auto it = arguments.find(key);
      if (it == arguments.end() || !it->is_string()) continue;
      const auto head = base::prefix_chars(it->get_ref<const std::string&>(), kMaxTargetChars);
      if (!base::is_unicode_blank(head)) return std::string(head);
    }
  }
  return "(no explicit target)";
}

std::string new_approval_ticket_id() {
  return fmt::format("ticket-{}-{}", base::local_time_text(std::chrono::system_clock::now(), "%Y%m%d-%H%M%S"),
                     base::uuid_v4().substr(0, 6));
}

std::expected<ApprovalTicket, std::string> issue_approval_ticket(const std::filesystem::path& project_root,
                                                                 const TicketRequest& request) {
  ApprovalTicket ticket;
  ticket.id = new_approval_ticket_id();
  ticket.org_id = request.org_id;
  ticket.session_id = blank_to_null(request.session_id);
  ticket.agent_id = blank_to_null(request.agent_id);
  ticket.call_id = blank_to_null(request.call_id);
  ticket.action = std::string(base::trim_unicode_space(request.action));
  ticket.target = std::string(base::prefix_chars(request.target, kMaxTargetChars));
  ticket.args_hash = approval_args_hash(request.arguments);
  ticket.exact_preview = std::string(base::prefix_chars(request.preview, kMaxPreviewChars));
  ticket.created_at = base::now_local_timestamp();
  ticket.status = "pending";
  if (auto saved = save_approval_ticket(project_root, ticket); !saved) return std::unexpected(std::move(saved.error()));
  return ticket;
}

std::expected<void, std::string> save_approval_ticket(const std::filesystem::path& project_root,
                                                      const ApprovalTicket& ticket) {
  auto path = approval_ticket_path(project_root, ticket.org_id, ticket.id);
  if (!path) return std::unexpected(std::move(path.error()));
  const auto folder = path->parent_path();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(fmt::format("创建票据目录失败 {}: {}", folder.string(), ec.message()));
  if (auto written = base::atomic_write_str(*path, record::to_text_pretty(ticket)); !written)
    return std::unexpected(written.error().message);
  return {};
}

std::expected<ApprovalTicket, std::string> read_approval_ticket(const std::filesystem::path& project_root,
                                                                std::string_view org_id, std::string_view ticket_id) {
  auto path = approval_ticket_path(project_root, org_id, ticket_id);
  if (!path) return std::unexpected(std::move(path.error()));
  auto bytes = base::read_file_bytes(*path);
  if (!bytes) return std::unexpected(fmt::format("读取票据 {} 失败: {}", path->string(), bytes.error().message));
  if (!*bytes) return std::unexpected(fmt::format("读取票据 {} 失败: {}", path->string(), "文件不存在"));
  auto ticket = record::from_text<ApprovalTicket>(**bytes);
  if (!ticket) return std::unexpected(fmt::format("解析票据 {} 失败: {}", path->string(), ticket.error().message));
  return std::move(*ticket);
}

std::expected<std::vector<ApprovalTicket>, std::string> load_approval_tickets(const std::filesystem::path& project_root,
                                                                              std::string_view org_id) {
  auto org = org_dir(project_root, org_id);
  if (!org) return std::unexpected(std::move(org.error()));
  const auto folder = tickets_folder(*org);
  std::vector<ApprovalTicket> tickets;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory) return tickets;
    return std::unexpected(fmt::format("读取票据目录 {} 失败: {}", folder.string(), ec.message()));
  }
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    if (it->path().extension() != ".json") continue;
    auto bytes = base::read_file_bytes(it->path());
    if (!bytes || !*bytes) continue;
    if (auto ticket = record::from_text<ApprovalTicket>(**bytes)) tickets.push_back(std::move(*ticket));
  }
  return tickets;
}

std::expected<std::vector<ApprovalTicket>, std::string> list_approval_tickets(const std::filesystem::path& project_root,
                                                                              std::string_view org_id,
                                                                              std::string_view status,
                                                                              std::size_t limit) {
  auto tickets = load_approval_tickets(project_root, org_id);
  if (!tickets) return tickets;
  const auto wanted = base::ascii_lower(base::trim_unicode_space(status));
  if (!wanted.empty()) std::erase_if(*tickets, [&](const ApprovalTicket& t) { return t.status != wanted; });
  std::ranges::sort(*tickets, newer_first);
  tickets->resize(std::min(tickets->size(), std::clamp<std::size_t>(limit, 1, kMaxPage)));
  return tickets;
}

std::expected<TicketPage, std::string> query_approval_tickets(const std::filesystem::path& project_root,
                                                              const TicketQuery& query) {
  std::optional<std::string> status;
  if (query.status && !base::is_unicode_blank(*query.status)) {
    status = base::ascii_lower(base::trim_unicode_space(*query.status));
    if (*status != "pending" && *status != "approved" && *status != "executed" && *status != "rejected")
      return std::unexpected(
          fmt::format("未知票据状态 `{}`（可用 pending / approved / executed / rejected）", *status));
  }
  std::vector<std::string> orgs;
  if (query.org_id && !base::is_unicode_blank(*query.org_id)) {
    auto id = validate_org_id(*query.org_id);
    if (!id) return std::unexpected(std::move(id.error()));
    if (!existing_org_id(project_root, *id)) return std::unexpected(missing_org_text(*id));
    orgs.push_back(std::move(*id));
  } else {
    orgs = list_project_org_dirs(project_root);
  }
  TicketPage page;
  std::vector<ApprovalTicket> collected;
  for (const auto& org : orgs) {
    auto tickets = load_approval_tickets(project_root, org);
    if (!tickets) return std::unexpected(std::move(tickets.error()));
    std::ranges::sort(*tickets, newer_first);
    if (tickets->size() > kQueryKeepPerOrg) tickets->resize(kQueryKeepPerOrg);
    std::ranges::move(*tickets, std::back_inserter(collected));
  }
  page.collected = collected.size();
  if (status) std::erase_if(collected, [&](const ApprovalTicket& t) { return t.status != *status; });
  page.matched = collected.size();
  if (status == "pending") {
    std::ranges::sort(collected, older_first);
  } else {
    std::ranges::sort(collected, newer_first);
  }
  const std::size_t limit = query.limit == 0 ? kDefaultPage : std::min(query.limit, kMaxPage);
  const std::size_t from = std::min(query.offset, collected.size());
  const std::size_t to = std::min(collected.size(), from + limit);
  page.tickets.assign(std::make_move_iterator(collected.begin() + static_cast<std::ptrdiff_t>(from)),
                      std::make_move_iterator(collected.begin() + static_cast<std::ptrdiff_t>(to)));
  return page;
}

std::expected<ApprovalTicket, std::string> read_org_approval_ticket(const std::filesystem::path& project_root,
                                                                    std::string_view org_id,
                                                                    std::string_view ticket_id) {
  auto id = validate_org_id(org_id);
  if (!id) return std::unexpected(std::move(id.error()));
  if (!existing_org_id(project_root, *id)) return std::unexpected(missing_org_text(*id));
  return read_approval_ticket(project_root, *id, ticket_id);
}

std::optional<std::string> verify_ticket_for_call(const ApprovalTicket& ticket, std::string_view action,
                                                  const nlohmann::json& arguments) {
  if (!base::ascii_iequals(base::trim_unicode_space(action), ticket.action))
    return fmt::format("票据动作不匹配：票据 `{}` 是 `{}`，本次要执行 `{}`", ticket.id, ticket.action, action);
  const auto actual = approval_args_hash(arguments);
  if (actual != ticket.args_hash)
    return fmt::format("票据参数 hash 不匹配：票据 `{}` 的 args_hash={}，本次实际={}（拒绝执行，防“批准 A 执行 B”）", ticket.id,
                       base::prefix_chars(ticket.args_hash, 12), base::prefix_chars(actual, 12));
  if (ticket.status == "rejected") return fmt::format("票据 `{}` 已被拒绝", ticket.id);
  return std::nullopt;
}

}  // namespace zelt::permissions
