#include "ai/provider/failover/reasoning_diagnostics.hpp"

#include <ctime>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/provider/openai/openai_request.hpp"
#include "ai/provider/provider_log.hpp"
#include "ai/provider/text_case.hpp"
#include "base/atomic_write.hpp"
#include "base/paths.hpp"
#include "log/secret_hooks.hpp"

namespace zelt::provider {

namespace {

constexpr std::size_t kMaxSavedBodyBytes = 400000;

std::string local_file_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

}  // namespace

std::string describe_outbound_messages(const nlohmann::json& messages) {
  if (!messages.is_array()) return "(messages 不是数组)";
  std::string out;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const nlohmann::json& m = messages[i];
    const auto get = [&](const char* key) -> const nlohmann::json* {
      if (!m.is_object()) return nullptr;
      const auto it = m.find(key);
      return it == m.end() ? nullptr : &*it;
    };
    const auto* role = get("role");
    const auto* calls = get("tool_calls");
    const auto* reasoning = get("reasoning_content");
    const auto* content = get("content");
    std::string reasoning_mark = "缺失";
    if (reasoning != nullptr) {
      if (!reasoning->is_string())
        reasoning_mark = "非字符串";
      else if (reasoning->get_ref<const std::string&>().empty())
        reasoning_mark = "空串";
      else
        reasoning_mark = fmt::format("len={}", char_count(reasoning->get_ref<const std::string&>()));
    }
    std::string content_mark = "无";
    if (content != nullptr && content->is_string())
      content_mark = content->get_ref<const std::string&>().empty() ? "空串" : "有";
    out += fmt::format("#{} {} tools={} reasoning={} content={}; ", i,
                       role && role->is_string() ? role->get<std::string>() : "?",
                       calls && calls->is_array() ? calls->size() : 0, reasoning_mark, content_mark);
  }
  return out;
}

void log_reasoning_diagnostics(const nlohmann::json& body, std::string_view error_text) {
  if (unicode_lower(error_text).find("reasoning") == std::string::npos) return;
  const nlohmann::json empty;
  const auto messages = body.is_object() && body.contains("messages") ? body.at("messages") : empty;
  provider_warn(kLogProvider,
                fmt::format("[reasoning 诊断] 出站消息形状：{}", describe_outbound_messages(messages)));

  const std::filesystem::path folder = base::data_dir() / "ai" / "debug";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return;
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, ec);
  // The body holds the whole conversation: secrets are masked, and the file is the owner's only.
  const std::string text = log::redact_secrets_in_text(body_text(body));
  const std::filesystem::path path = folder / fmt::format("reasoning_400_{}.json", local_file_stamp());
  if (auto written = base::atomic_write_owner_only(path, utf8_prefix(text, kMaxSavedBodyBytes)))
    provider_warn(kLogProvider, fmt::format("[reasoning 诊断] 完整请求体已存: {}", path.string()));
  else
    provider_warn(kLogProvider, fmt::format("请求体落盘失败: {}", written.error().message));
}

}  // namespace zelt::provider
