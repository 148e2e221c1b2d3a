#include "ai/slash/pair_command.hpp"

#include <fmt/format.h>

#include "ai/slash/slash_text.hpp"
#include "base/text_case.hpp"

namespace zelt::slash {

namespace {

struct Words {
  std::string_view success;
  std::string_view failure;
};

std::string result_lists(const std::vector<std::string>& done, const std::vector<std::string>& failed, Words words) {
  if (!done.empty() && !failed.empty())
    return fmt::format("✅ {}：\n{}\n⚠️ {}：\n{}", words.success, fmt::join(done, "\n"), words.failure,
                       fmt::join(failed, "\n"));
  if (!done.empty()) return fmt::format("✅ {}：\n{}", words.success, fmt::join(done, "\n"));
  if (!failed.empty()) return fmt::format("⚠️ {}：\n{}", words.failure, fmt::join(failed, "\n"));
  return "⚠️ 无有效目标";
}

// Resolves each token against the pending list read once, and applies `act` to it.
template <class Act>
std::string each_pending(const std::vector<std::string_view>& tokens, SlashServices& services, Words words, Act act) {
  const auto pending = services.pairing_status().pending;
  std::vector<std::string> done, failed;
  for (std::string_view token : tokens) {
    const auto user = resolve_pairing_target(token, pending);
    if (user && act(*user)) done.push_back(*user);
    else failed.emplace_back(token);
  }
  return result_lists(done, failed, words);
}

std::optional<std::size_t> position(std::string_view token) {
  if (token.starts_with('+')) token.remove_prefix(1);
  if (token.empty() || token.size() > 9) return std::nullopt;
  std::size_t n = 0;
  for (char c : token) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  return n;
}

}  // namespace

std::string normalize_pairing_user(std::string_view text) {
  const std::string_view id = detail::trim(text);
  if (id.empty() || id.find(':') != std::string_view::npos) return std::string(id);
  return fmt::format("telegram:{}", id);
}

std::optional<std::string> resolve_pairing_target(std::string_view token, const std::vector<std::string>& pending) {
  token = detail::trim(token);
  if (const auto n = position(token); n && *n >= 1 && *n <= pending.size()) return pending[*n - 1];
  std::string id = normalize_pairing_user(token);
  if (id.empty()) return std::nullopt;
  return id;
}

std::string pending_pairings_text(const std::vector<std::string>& pending) {
  if (pending.empty()) return "暂无待批准会话。";
  std::string out = "待批准：";
  for (std::size_t i = 0; i < pending.size(); ++i) out += fmt::format("\n{}. {}", i + 1, pending[i]);
  return out + "\n批准：/pair 1  或 /pair all";
}

std::string run_pair_command(const PairCommand& command, SlashServices& services) {
  return std::visit(
      [&](const auto& c) -> std::string {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, PairList>) {
          return pending_pairings_text(services.pairing_status().pending);
        } else {
          const auto tokens = detail::tokens(c.text);
          if constexpr (std::is_same_v<C, PairApprove>) {
            if (tokens.empty()) return "⚠️ 用法：/pair <id|序号|all>";
            for (std::string_view t : tokens) {
              if (base::ascii_lower(t) != "all") continue;
              if (const auto count = services.approve_all_pairings()) return fmt::format("✅ 已全部批准 {} 个配对", *count);
              return "⚠️ 暂无待批准配对";
            }
            return each_pending(tokens, services, {"已批准", "无法批准"},
                                [&](const std::string& user) { return services.approve_pairing(user); });
          } else if constexpr (std::is_same_v<C, PairReject>) {
            if (tokens.empty()) return "⚠️ 用法：/pair reject <id|序号>";
            return each_pending(tokens, services, {"已拒绝", "无法拒绝"},
                                [&](const std::string& user) { return services.reject_pairing(user); });
          } else {
            if (tokens.empty()) return "⚠️ 用法：/pair revoke <id>";
            std::vector<std::string> done, failed;
            for (std::string_view token : tokens) {
              const std::string user = normalize_pairing_user(token);
              if (!user.empty() && services.revoke_pairing(user)) done.push_back(user);
              else failed.emplace_back(token);
            }
            return result_lists(done, failed, {"已撤销", "无法撤销"});
          }
        }
      },
      command);
}

}  // namespace zelt::slash
