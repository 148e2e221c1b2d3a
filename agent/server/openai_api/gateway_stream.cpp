#include "agent/server/openai_api/gateway_stream.hpp"

#include <fmt/format.h>

#include <atomic>
#include <memory>

#include "agent/server/openai_api/chat_completion.hpp"
#include "agent/server/openai_api/gateway_reply.hpp"
#include "ai/provider/failover.hpp"
#include "ai/provider/gateway/gateway_wire.hpp"
#include "base/reused_threads.hpp"

namespace zelt::openai_api {

namespace {

std::atomic<std::size_t> relays{0};

constexpr std::chrono::milliseconds kPollInterval{100};

bool send_event(server::BodySink& sink, std::string_view payload) {
  std::string event = "data: ";
  event += payload;
  event += "\n\n";
  return sink.write(event);
}

}  // namespace

std::size_t running_gateway_relays() { return relays.load(); }

std::expected<GatewayStream, provider::GatewayError> openai_gateway_stream(
    const provider::ChatCompletionsRequest& request, bool server_mode, const provider::CancelFlag& cancel,
    const provider::GatewayServices& services) {
  if (server_mode)
    return std::unexpected(provider::gateway_invalid_request(
        "streaming is not supported with X-Zelt-Agent-Tool-Execution: server", "stream_not_supported"));
  auto prepared = provider::prepare_gateway_request(request, services);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  const nlohmann::json* tools = prepared->tools ? &*prepared->tools : nullptr;
  auto started = provider::stream_with_failover_gateway(
      prepared->config, prepared->system_prompt, prepared->messages,
      gateway_tool_use(*prepared), tools, cancel);
  if (!started) return std::unexpected(provider::api_error_to_gateway_error(started.error()));

  GatewayStream stream{std::make_shared<provider::GatewayItemChannel>(), cancel};
  ++relays;
  try {
    base::run_detached([id = new_completion_id(), created = unix_seconds_now(), model = prepared->model,
                        events = std::make_shared<provider::CompletionStream>(std::move(started->stream)), cancel,
                        items = stream.items, settings = services.load_gateway_settings]() mutable {
      provider::run_gateway_stream(std::move(id), std::move(model), created, std::move(*events), cancel, items,
                                   std::move(settings));
      items->close();
      --relays;
    });
  } catch (const std::system_error& e) {
    --relays;
    cancel->store(true);
    return std::unexpected(provider::gateway_error(fmt::format("internal error: {}", e.what()), "api_error",
                                                   "internal_error"));
  }
  return stream;
}

void gateway_sse_stream(const GatewayStream& stream, server::BodySink& sink, std::chrono::milliseconds keep_alive) {
  auto last_event = std::chrono::steady_clock::now();
  while (sink.client_connected()) {
    auto item = stream.items->receive_for(kPollInterval);
    if (!item) {
      if (item.error() == base::ReceiveError::Closed) {
        send_event(sink, "[DONE]");
        break;
      }
      if (std::chrono::steady_clock::now() - last_event >= keep_alive) {
        if (!sink.write(":\n\n")) break;
        last_event = std::chrono::steady_clock::now();
      }
      continue;
    }
    last_event = std::chrono::steady_clock::now();
    if (auto* chunk = std::get_if<provider::GatewayStreamItem::Chunk>(&item->value)) {
      if (!send_event(sink, chunk->json)) break;
      continue;
    }
    if (auto* error = std::get_if<provider::GatewayError>(&item->value)) {
      if (send_event(sink, provider::gateway_error_body(*error))) send_event(sink, "[DONE]");
      break;
    }
    send_event(sink, "[DONE]");  // Done
    break;
  }
  stream.cancel->store(true);
  stream.items->close();
}

server::Response openai_chat_stream_response(const provider::ChatCompletionsRequest& request, bool server_mode,
                                             const provider::GatewayServices& services) {
  auto stream = openai_gateway_stream(request, server_mode, provider::make_cancel_flag(), services);
  if (!stream) return gateway_error_reply(stream.error());
  server::HeaderList headers = {{"content-type", "text/event-stream"}, {"cache-control", "no-cache"}};
  return server::Response::streamed(200, std::move(headers),
                                    [stream = std::move(*stream)](server::BodySink& sink) {
                                      gateway_sse_stream(stream, sink);
                                    });
}

}  // namespace zelt::openai_api
