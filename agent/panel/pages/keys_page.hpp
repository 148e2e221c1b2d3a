// The Keys page: the five switches of a key generation, the certificate's host names, the generate
// button, the outcome line and the generated set's description (folder and tokens) in a read-only
// box the user may copy from. The tokens are shown because the user asked for them; they are never
// logged nor written into the panel's settings. GUI thread only; the request blocks the frame.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace zelt::panel {

struct AgentClient;

struct KeysPageState {
  bool keys_api_token_only = false;
  bool keys_tokens_only = false;
  bool keys_tls_only = false;
  bool keys_mtls = false;
  bool keys_force = false;
  std::string keys_hosts = "127.0.0.1,localhost";
  std::string keys_status;  // outcome of the last generation, drawn also when empty
  std::string key_result;   // the generated set's lines; the box is drawn only when not empty
};

// The host names of a hosts text: split at commas, each piece trimmed, empty pieces dropped.
std::vector<std::string> split_key_hosts(std::string_view text);

// The lines of a generation's reply: the folder line (an empty path without a text `dir`), then
// "ZELT_AGENT_TOKEN=…" when `api_token` is a text, then "ZELT_AGENT_ADMIN_TOKEN=…" when
// `admin_token` is a text that is not empty; joined with line feeds.
std::string key_result_text(bool english, const nlohmann::json& reply);

// Draws the page; true when a generation succeeded in this frame, after which the caller renews the
// agent client and forgets every page's cached reply.
bool draw_keys_page(const AgentClient& client, bool english, KeysPageState& state);

}  // namespace zelt::panel
