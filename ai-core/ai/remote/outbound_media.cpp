#include "ai/remote/outbound_media.hpp"

#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "ai/config_store/config_store.hpp"
#include "ai/remote/chat_send.hpp"
#include "ai/remote/platform_endpoints.hpp"
#include "ai/remote/progress/channel_progress.hpp"
#include "ai/session/outbound_media_target.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::remote {

namespace {

constexpr std::string_view kMediaLog = "outbound_media";
constexpr std::string_view kTelegramPrefix = "telegram:";

struct KindRow {
  std::string_view name;
  std::string_view field;
};

// By OutboundMediaKind: the name log lines use and Telegram's multipart field (its send method).
constexpr KindRow kKinds[] = {{"Image", "photo"}, {"Audio", "audio"}, {"Video", "video"}, {"Document", "document"}};

const KindRow& kind_row(session::OutboundMediaKind kind) { return kKinds[static_cast<std::size_t>(kind)]; }

std::string telegram_token(const session::RemoteRuntime& runtime) {
  std::string token;
  if (const auto snapshot = session::config_snapshot_ref(runtime))
    token = std::string(base::trim_unicode_space(snapshot->remote.telegram_bot_token));
  if (token.empty())
    token = std::string(base::trim_unicode_space(config_store::current_ai_config().remote.telegram_bot_token));
  return token;
}

}  // namespace

void push_outbound_media(session::OutboundMedia media) {
  const auto source = session::current_outbound_media_target();
  if (!source) return;
  const auto runtime = session::remote_runtime_installed();
  if (!runtime) return;
  std::lock_guard lock(runtime->outbound_media.mu);
  runtime->outbound_media.value[*source].push_back(std::move(media));
}

void flush_outbound_media(session::RemoteRuntime& runtime, std::string_view source) {
  std::vector<session::OutboundMedia> taken;
  {
    std::lock_guard lock(runtime.outbound_media.mu);
    if (auto found = runtime.outbound_media.value.find(source); found != runtime.outbound_media.value.end()) {
      taken = std::move(found->second);
      runtime.outbound_media.value.erase(found);
    }
  }
  deliver_outbound_media(runtime, source, taken);
}

void deliver_outbound_media(session::RemoteRuntime& runtime, std::string_view source,
                            const std::vector<session::OutboundMedia>& media, const MediaPause& pause) {
  if (media.empty()) return;
  if (!source.starts_with(kTelegramPrefix)) {
    log::info(kMediaLog, fmt::format("渠道 {} 暂不支持自动媒体投递（{} 个文件）", source, media.size()));
    return;
  }
  const auto chat_id = parse_telegram_chat_id(source.substr(kTelegramPrefix.size()));
  if (!chat_id) return;
  const std::string token = telegram_token(runtime);
  if (token.empty()) {
    log::warn(kMediaLog, "Telegram token 未配置，跳过媒体投递");
    return;
  }
  http::HttpClientOptions options;
  options.timeout = kOutboundMediaTimeout;
  const http::HttpClient client(options);
  const std::string bot_address = fmt::format("{}/bot{}", telegram_api_base(), token);
  for (const auto& file : media) {
    std::error_code ignored;
    if (!std::filesystem::exists(file.path, ignored)) {
      log::warn(kMediaLog, fmt::format("文件不存在，跳过: {}", file.path));
      continue;
    }
    const KindRow& kind = kind_row(file.kind);
    const std::optional<std::string_view> caption =
        file.caption ? std::optional<std::string_view>(*file.caption) : std::nullopt;
    if (!telegram_send_media(client, bot_address, *chat_id, kind.field, file.path, caption))
      log::warn(kMediaLog, fmt::format("发送失败: {} ({})", file.path, kind.name));
    if (pause) pause(kOutboundMediaPause);
    else std::this_thread::sleep_for(kOutboundMediaPause);
  }
}

}  // namespace zelt::remote
