// The remote transports against the reference MCP server (scripts/setup-mcp-peers.sh), started as
// its own program on a free loopback port, once over server-sent events and once over
// streamable HTTP.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ai/mcp/mcp_client.hpp"
#include "ai/mcp/mcp_testing.hpp"
#include "base/http/testing/closed_port.hpp"
#include "base/process.hpp"

namespace zelt::mcp {
namespace {

bool remote_peer_listens(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// server-everything with `transport` on a free port, killed with the value.
struct RemotePeer {
  std::uint16_t port = http::testing::free_loopback_port();
  std::optional<base::Process> process;

  explicit RemotePeer(const char* transport) {
    base::ProcessCommand command = base::hidden_command("node");
    command.arg(testing::mcp_peer_script("server-everything").string()).arg(transport);
    command.env("PORT", std::to_string(port));
    command.stdout_mode = base::Stdio::null();
    command.stderr_mode = base::Stdio::null();
    auto started = base::Process::start(command);
    if (!started) return;
    process.emplace(std::move(*started));
    // Ready once it accepts connections (node takes a moment to load the package).
    for (int i = 0; i < 400 && !remote_peer_listens(port); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ~RemotePeer() {
    if (!process) return;
    (void)process->kill();
    (void)process->wait();
  }
};

TEST(McpRemotePeers, TheReferenceServerOverBothRemoteTransports) {
  ASSERT_TRUE(std::filesystem::exists(testing::mcp_peer_script("server-everything")))
      << "the MCP peer packages are missing: run scripts/setup-mcp-peers.sh";
  struct Case {
    const char* transport;
    const char* path;
    McpClientKind kind;
  };
  for (const Case c : {Case{"sse", "/sse", McpClientKind::Sse}, Case{"streamableHttp", "/mcp", McpClientKind::Http}}) {
    SCOPED_TRACE(c.transport);
    RemotePeer peer(c.transport);
    ASSERT_TRUE(peer.process && remote_peer_listens(peer.port));
    auto client =
        connect_mcp_server(testing::remote_mcp_entry("everything", fmt::format("http://127.0.0.1:{}{}", peer.port, c.path)));
    ASSERT_TRUE(client) << client.error();
    EXPECT_EQ((*client)->kind(), c.kind);
    EXPECT_TRUE((*client)->alive());
    ASSERT_GE((*client)->tools().size(), 3u);
    EXPECT_EQ((*client)->tools().front().name, "echo");
    if (c.kind == McpClientKind::Sse) {
      // The server names a path with a query; it is resolved against the stream's address.
      EXPECT_TRUE((*client)->sse().endpoint().starts_with(fmt::format("http://127.0.0.1:{}/message?sessionId=", peer.port)))
          << (*client)->sse().endpoint();
    }
    EXPECT_EQ(call_mcp_tool(**client, "echo", {{"message", "你好 MCP"}}), "Echo: 你好 MCP");
    const auto image = call_mcp_tool(**client, "get-tiny-image", nlohmann::json::object());
    ASSERT_TRUE(image) << image.error();
    EXPECT_TRUE(image->starts_with("Here's the image you requested:")) << *image;
    EXPECT_EQ(image->find("iVBORw0KGgo"), std::string::npos) << "only the text items count";
  }
}

}  // namespace
}  // namespace zelt::mcp
