// libFuzzer target of what the extensions read from servers, downloads and folders: the first byte
// picks a reader, the rest is its input. The event stream of an MCP server (in reads of odd sizes,
// as the transport's thread reads it), the MCP messages it carries (tool descriptors, message ids,
// call results), plugin manifests, plugin settings and trusted signing keys, and a skill folder's
// SKILL.md with its front matter, read from a real file. Built by `make fuzz`.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ai/mcp/http/mcp_http_client.hpp"
#include "ai/mcp/mcp_server_entry.hpp"
#include "ai/mcp/mcp_sse_reader.hpp"
#include "ai/mcp/plugin_manifest.hpp"
#include "ai/mcp/plugins/plugin_settings.hpp"
#include "ai/mcp/plugins/plugin_signature.hpp"
#include "ai/mcp/sse/mcp_sse_client.hpp"
#include "ai/skills/files/skill_file.hpp"
#include "base/channel.hpp"

namespace {

using namespace zelt;

void read_event_stream(std::string_view bytes) {
  auto events = std::make_shared<base::Channel<mcp::SseEvent>>();
  std::size_t step = 1;
  mcp::SseReaderContext context;
  context.stream = [&bytes, &step](char* buffer, std::size_t size) -> std::expected<std::size_t, std::string> {
    const std::size_t n = std::min({size, bytes.size(), step});
    step = step * 3 % 1021 + 1;
    std::copy_n(bytes.data(), n, buffer);
    bytes.remove_prefix(n);
    return n;
  };
  context.stream_url = "http://127.0.0.1:9/mcp/sse";
  context.events = events;
  context.running = std::make_shared<std::atomic<bool>>(true);
  mcp::read_mcp_sse_events(std::move(context));
  while (auto event = events->try_receive())
    if (const auto* message = std::get_if<mcp::SseMessage>(&*event)) (void)mcp::read_mcp_message_id(message->value);
}

// A skill folder of this process, its SKILL.md rewritten for each input.
void read_skill_file(std::string_view text) {
  static const std::filesystem::path folder = [] {
    const auto path = std::filesystem::temp_directory_path() / ("skill-fuzz-" + std::to_string(::getpid())) / "fuzz-skill";
    std::filesystem::create_directories(path);
    return path;
  }();
  std::ofstream(folder / "SKILL.md", std::ios::binary | std::ios::trunc) << text;
  if (const auto file = skills::load_skill_folder(folder)) (void)skills::skill_from_skill_file(*file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 6) {
    case 0:
      read_event_stream(input);
      break;
    case 1: {
      const nlohmann::json value = nlohmann::json::parse(input, nullptr, false);
      (void)mcp::read_mcp_tool_descriptor(value);
      (void)mcp::read_mcp_message_id(value);
      (void)mcp::mcp_call_result_text(value);
      if (value.is_object() && value.contains("tools") && value["tools"].is_array())
        for (const auto& tool : value["tools"]) (void)mcp::read_mcp_tool_descriptor(tool);
      break;
    }
    case 2:
      (void)mcp::read_plugin_manifest(input);
      break;
    case 3:
      (void)mcp::plugin_settings_from_json(input);
      break;
    case 4:
      (void)mcp::parse_trusted_key(input);
      break;
    default:
      read_skill_file(input);
      break;
  }
  return 0;
}
