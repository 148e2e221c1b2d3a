#include "agent/server/openai_api/gateway_stream.hpp"

#include <chrono>
#include <memory>

#include "agent/server/openai_api/chat_completion.hpp"
#include "agent/server/openai_api/gateway_reply.hpp"
#include "ai/provider/failover.hpp"
#include "ai/provider/gateway/gateway_wire.hpp"

namespace zelt::openai_api {

namespace {

bool send_event(server::BodySink& sink, std::string_view payload) {
  std::string event = "data: ";
  event += payload;
  event += "\n\n";
  return sink.write(event);
}

}  // namespace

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
      *prepared->config, prepared->system_prompt, prepared->messages,
      gateway_tool_use(*prepared), tools, cancel);
  if (!started) return std::unexpected(provider::api_error_to_gateway_error(started.error()));
  return GatewayStream{std::make_shared<provider::CompletionStream>(std::move(started->stream)), cancel,
                       new_completion_id(), std::move(prepared->model), unix_seconds_now(),
                       services.load_gateway_settings};
}

void gateway_sse_stream(const GatewayStream& stream, server::BodySink& sink, std::chrono::milliseconds keep_alive) {
  auto last_event = std::chrono::steady_clock::now();
  bool ended = false;  // "[DONE]" written
  provider::GatewayStreamOutput out;
  out.send = [&](provider::GatewayStreamItem&& item) {
    last_event = std::chrono::steady_clock::now();
    if (auto* chunk = std::get_if<provider::GatewayStreamItem::Chunk>(&item.value)) return send_event(sink, chunk->json);
    ended = true;
    if (auto* error = std::get_if<provider::GatewayError>(&item.value))
      if (!send_event(sink, provider::gateway_error_body(*error))) return false;
    return send_event(sink, "[DONE]");
  };
  out.idle = [&] {
    if (!sink.client_connected()) return false;
    if (std::chrono::steady_clock::now() - last_event < keep_alive) return true;
    last_event = std::chrono::steady_clock::now();
    return sink.write(":\n\n");
  };
  provider::run_gateway_stream(stream.id, stream.model, stream.created, *stream.events, stream.cancel, out,
                               stream.load_gateway_settings);
  // A stream that ended without its ending (cancelled) still ends for a client that is there.
  if (!ended && sink.client_connected()) send_event(sink, "[DONE]");
  stream.cancel->store(true);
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
