// libFuzzer target of the replies the chat bots poll for: the first byte picks a reader, the rest
// is the reply's body. Telegram's getUpdates, Matrix's sync, Slack's conversation list and history
// (after a stored position given before the first line feed) and the iLink gateway's poll reply,
// each through the reader its poll loop calls. Built by `make fuzz`.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ai/remote/bots/matrix_sync.hpp"
#include "ai/remote/bots/slack_poll.hpp"
#include "ai/remote/http/telegram_poll.hpp"
#include "ai/remote/ilink_client.hpp"

namespace {

using namespace zelt;

nlohmann::json parsed(std::string_view text) { return nlohmann::json::parse(text, nullptr, false); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0: {
      // The updates point into the reply, which outlives them as it does in the poll loop.
      const nlohmann::json reply = parsed(input);
      for (const auto& update : remote_http::read_telegram_updates(reply))
        if (update.message) (void)update.message->dump();
      break;
    }
    case 1:
      (void)remote::read_matrix_sync_reply(parsed(input), "@zelt:example.org");
      break;
    case 2: {
      const auto end = input.find('\n');
      const std::string_view last_seen = end == std::string_view::npos ? std::string_view() : input.substr(0, end);
      const nlohmann::json reply = parsed(end == std::string_view::npos ? input : input.substr(end + 1));
      for (const std::string& id : remote::slack_conversation_ids(reply))
        (void)remote::slack_history_messages(reply, id, last_seen);
      (void)remote::slack_history_messages(reply, "C1", last_seen);
      break;
    }
    default:
      (void)remote::read_ilink_poll_reply(std::string(input));
      break;
  }
  return 0;
}
