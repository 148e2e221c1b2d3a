#include "ai/tools/execute/extension_invocation.hpp"

#include <memory>
#include <mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/tools/execute/ide_tool_executor.hpp"

namespace zelt::tools {

namespace {

constexpr std::string_view kEmailUnavailable = "邮件扩展（email）在此构建中不可用";

struct EmailSlot {
  std::mutex mu;
  std::shared_ptr<const EmailExtensionAction> action = std::make_shared<const EmailExtensionAction>();  // guarded by mu
};

EmailSlot& email_slot() {
  static auto* slot = new EmailSlot;  // outlives every thread that may still call it at exit
  return *slot;
}

std::shared_ptr<const EmailExtensionAction> email_action() {
  auto& slot = email_slot();
  std::lock_guard lock(slot.mu);
  return slot.action;
}

}  // namespace

void install_email_extension(EmailExtensionAction action) {
  auto held = std::make_shared<const EmailExtensionAction>(std::move(action));
  auto& slot = email_slot();
  std::lock_guard lock(slot.mu);
  slot.action = std::move(held);
}

std::expected<std::pair<std::string, std::string>, std::string> invoke_extension_tool(std::string_view extension_id,
                                                                                      std::string_view action) {
  std::string id(extension_id);
  if (extension_id == kEmailExtensionId) {
    const auto email = email_action();
    if (!*email) return std::unexpected(std::string(kEmailUnavailable));
    auto output = (*email)(action);
    if (!output) return std::unexpected(std::move(output.error()));
    return std::pair{std::move(id), std::move(*output)};
  }
  const nlohmann::json arguments{{"extension_id", id}, {"action", std::string(action)}};
  auto outcome = run_via_ide_tool_executor("invoke_extension", arguments);
  switch (outcome.kind) {
    case IdeToolOutcome::Kind::Output:
      return std::pair{std::move(id), std::move(outcome.text)};
    case IdeToolOutcome::Kind::Failure:
      return std::unexpected(std::move(outcome.text));
    case IdeToolOutcome::Kind::NotHandled:
      break;
  }
  auto note = fmt::format("工具 {} 需要 IDE 连接（pelora-zelt）", id);
  return std::pair{std::move(id), std::move(note)};
}

}  // namespace zelt::tools
