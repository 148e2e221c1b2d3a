#include "agent/server/testing/ide_test_client.hpp"

#include <nlohmann/json.hpp>

#include "agent/server/testing/ide_socket.hpp"

namespace zelt::server::testing {

IdeClient::IdeClient() : IdeClient(std::make_unique<ide_socket::WebSocketOver<ide_socket::tcp::socket>>()) {}
IdeClient::IdeClient(std::unique_ptr<Socket> socket) : socket_(std::move(socket)) {}
IdeClient::~IdeClient() = default;

int IdeClient::connect(std::uint16_t port, const std::string& target,
                       std::vector<std::pair<std::string, std::string>> headers) {
  return socket_->connect(port, target, headers);
}

nlohmann::json IdeClient::read() {
  std::optional<std::string> frame = socket_->read();
  if (!frame) {
    closed_ = true;
    return nullptr;
  }
  return nlohmann::json::parse(*frame);
}

std::vector<nlohmann::json> IdeClient::read_until(std::string_view type) {
  std::vector<nlohmann::json> frames;
  while (true) {
    nlohmann::json frame = read();
    if (frame.is_null()) return frames;
    frames.push_back(frame);
    if (frame["type"] == type) return frames;
  }
}

void IdeClient::send(const std::string& text, bool binary) { socket_->send(text, binary); }
void IdeClient::ping(std::string_view payload) { socket_->ping(payload); }
void IdeClient::close() { socket_->close(); }
const std::vector<std::string>& IdeClient::pongs() const { return socket_->pongs; }
int IdeClient::pings() const { return socket_->pings; }
bool IdeClient::closed() const { return closed_; }

nlohmann::json ide_state(const std::filesystem::path& project, const nlohmann::json& capabilities) {
  using nlohmann::json;
  return {{"active_tab", 0},        {"tab_count", 0},          {"tabs", json::array()},
          {"project_root", project.string()}, {"open_project_roots", {project.string()}},
          {"word_wrap", false},      {"show_console", false},   {"show_database", false},
          {"show_ai_panel", true},   {"recent_files", json::array()}, {"capabilities", capabilities},
          {"has_agent_md", false}};
}

}  // namespace zelt::server::testing
