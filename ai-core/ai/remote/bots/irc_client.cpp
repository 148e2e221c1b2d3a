#include "ai/remote/bots/irc_client.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <expected>
#include <memory>
#include <mutex>
#include <system_error>

#include "ai/remote/chat_routes.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::remote {
namespace {

constexpr std::string_view kIrcTarget = "irc";
constexpr std::size_t kIrcReadBufferBytes = 8192;
constexpr auto kIrcPollSlice = std::chrono::milliseconds(100);

// The operating system's text for `error` (std::error_code's, which is safe on any thread).
std::string irc_system_text(int error) { return std::error_code(error, std::generic_category()).message(); }

// The connection the read loop has open, shared with the turn workers that write replies into it:
// a worker whose connection was lost writes into the one open then, or nowhere.
struct IrcWriter {
  std::mutex mu;
  int fd = -1;  // guarded by mu

  // True when every byte went out.
  bool write(std::string_view bytes) {
    const std::lock_guard lock(mu);
    while (fd >= 0 && !bytes.empty()) {
      const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR) continue;
      if (sent <= 0) return false;  // a broken connection shows itself at the next read
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return bytes.empty();
  }
  void open(int socket) {
    const std::lock_guard lock(mu);
    fd = socket;
  }
  void close() {
    const std::lock_guard lock(mu);
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// Waits for a non-blocking connect to finish within `timeout`; 0 or the error number.
int irc_finish_connect(int fd, std::chrono::milliseconds timeout) {
  pollfd waiting{fd, POLLOUT, 0};
  const int ready = ::poll(&waiting, 1, static_cast<int>(timeout.count()));
  if (ready == 0) return ETIMEDOUT;
  if (ready < 0) return errno;
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

// A connected blocking socket to `server`:`port`; a host name is resolved, every address tried.
std::expected<int, std::string> connect_irc(std::string_view server, std::uint16_t port,
                                            std::chrono::milliseconds timeout) {
  std::string host(server);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  addrinfo hints{};  // any address family
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int error = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); error != 0)
    return std::unexpected(std::string(::gai_strerror(error)));
  const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, &::freeaddrinfo);
  std::string last_error = "no address";
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) {
      last_error = irc_system_text(errno);
      continue;
    }
    int error = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
    if (error == EINPROGRESS) error = irc_finish_connect(fd, timeout);
    if (error == 0) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      // Writes wait at most as long as a connect may: a stuck peer never holds a worker for ever.
      timeval limit{static_cast<time_t>(timeout.count() / 1000), static_cast<suseconds_t>((timeout.count() % 1000) * 1000)};
      (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
      return fd;
    }
    last_error = irc_system_text(error);
    ::close(fd);
  }
  return std::unexpected(last_error);
}

enum class LineRead { Line, Ended, Stopped };

// Reads the next line (without its "\n") into `line` from `fd` through `buffer`; Ended on an
// error, the end of the stream, or `timeout` without any data.
LineRead read_irc_line(int fd, std::string& buffer, std::string& line, std::chrono::milliseconds timeout,
                       const std::stop_token& stop) {
  line.clear();
  auto quiet = std::chrono::milliseconds(0);
  char chunk[kIrcReadBufferBytes];
  for (;;) {
    if (const auto end = buffer.find('\n'); end != std::string::npos) {
      line = buffer.substr(0, end);
      buffer.erase(0, end + 1);
      return LineRead::Line;
    }
    if (stop.stop_requested()) return LineRead::Stopped;
    if (quiet >= timeout) return LineRead::Ended;
    pollfd waiting{fd, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(kIrcPollSlice.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return LineRead::Ended;
    if (ready == 0) {
      quiet += kIrcPollSlice;
      continue;
    }
    const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return LineRead::Ended;
    buffer.append(chunk, static_cast<std::size_t>(got));
    quiet = std::chrono::milliseconds(0);
  }
}

std::string irc_joined_channels(const std::vector<std::string>& channels) {
  std::string names;
  for (const std::string& channel : channels) {
    if (!names.empty()) names += ", #";
    names += channel;
  }
  return names;
}

std::string irc_replaced_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace

std::optional<IrcPrivmsg> parse_irc_privmsg(std::string_view line, std::string_view nick) {
  if (line.find("PRIVMSG") == std::string_view::npos) return std::nullopt;
  std::string_view fields[4];
  std::size_t count = 0;
  std::string_view rest = line;
  while (count < 3) {
    const auto space = rest.find(' ');
    if (space == std::string_view::npos) break;
    fields[count++] = rest.substr(0, space);
    rest.remove_prefix(space + 1);
  }
  if (count < 3) return std::nullopt;
  fields[3] = rest;
  std::string_view prefix = fields[0];
  while (prefix.starts_with(':')) prefix.remove_prefix(1);
  const std::string_view sender = prefix.substr(0, prefix.find('!'));
  std::string_view text = fields[3];
  if (text.starts_with(':')) text.remove_prefix(1);
  text = base::trim_unicode_space(text);
  if (text.empty() || nick.empty()) return std::nullopt;

  const std::string mention = "@" + std::string(nick);
  if (text.starts_with(mention)) {
    const std::string spaced = mention + " ";
    while (text.starts_with(spaced)) text.remove_prefix(spaced.size());
    while (text.starts_with(mention)) text.remove_prefix(mention.size());
    return IrcPrivmsg{std::string(sender), std::string(fields[2]), std::string(base::trim_unicode_space(text))};
  }
  // A private message to the bot needs no mention; a channel message does.
  if (fields[2] == nick) return IrcPrivmsg{std::string(sender), std::string(fields[2]), std::string(text)};
  return std::nullopt;
}

std::string irc_reply_target(const IrcPrivmsg& message) {
  const bool channel = !message.target.empty() && (message.target.front() == '#' || message.target.front() == '&' ||
                                                   message.target.front() == '+' || message.target.front() == '!');
  return channel ? message.target : message.sender;
}

std::string irc_reply_lines(std::string_view target, std::string_view reply) {
  std::string lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= reply.size(); ++i) {
    if (i < reply.size() && reply[i] != '\r' && reply[i] != '\n') continue;
    const std::string_view line = reply.substr(start, i - start);
    if (!line.empty()) lines += "PRIVMSG " + std::string(target) + " :" + std::string(line) + "\r\n";
    if (i + 1 < reply.size() && reply[i] == '\r' && reply[i + 1] == '\n') ++i;
    start = i + 1;
  }
  return lines;
}

void run_irc_client(const IrcBotSettings& settings, const BotInbound& inbound, const IrcClientTimings& timings,
                    std::stop_token stop) {
  const auto writer = std::make_shared<IrcWriter>();
  BotWorkers turns(kIrcTarget);
  while (!stop.stop_requested()) {
    auto connected = connect_irc(settings.server, settings.port, timings.connect_timeout);
    if (!connected) {
      log::error(kIrcTarget, "连接失败: " + connected.error() + "，30s 后重试");
      if (!pause_unless_stopped(timings.retry_pause, stop)) break;
      continue;
    }
    const int fd = *connected;
    writer->open(fd);
    writer->write("NICK " + settings.nick + "\r\nUSER " + settings.nick + " 0 * :Zelt Agent Bot\r\n");
    if (!pause_unless_stopped(timings.register_pause, stop)) {
      writer->close();
      break;
    }
    for (const std::string& channel : settings.channels) writer->write("JOIN #" + channel + "\r\n");
    log::info(kIrcTarget, "已加入频道: #" + irc_joined_channels(settings.channels));

    std::string buffer;
    std::string line;
    LineRead read = LineRead::Line;
    while ((read = read_irc_line(fd, buffer, line, timings.read_timeout, stop)) == LineRead::Line) {
      const std::string_view trimmed = base::trim_unicode_space(line);
      if (trimmed.empty()) continue;
      log::info(kIrcTarget, "<< " + std::string(trimmed));
      if (trimmed.starts_with("PING")) {
        writer->write(irc_replaced_all(std::string(trimmed), "PING", "PONG") + "\n");
        continue;
      }
      auto message = parse_irc_privmsg(trimmed, settings.nick);
      if (!message) continue;
      // What the agent says to this sender outside the reply (a question, a queued message's
      // answer) goes where the sender last wrote, through the connection open then.
      register_chat_route("irc:" + message->sender, [writer, target = irc_reply_target(*message)](std::string_view text) {
        return writer->write(irc_reply_lines(target, text));
      });
      (void)turns.start("zelt-irc-turn", [message = std::move(*message), inbound, writer] {
        const std::string reply = inbound("irc:" + message.sender, message.text, std::nullopt);
        if (!reply.empty()) (void)writer->write(irc_reply_lines(irc_reply_target(message), reply));
      });
    }
    writer->close();
    if (read == LineRead::Stopped) break;
    log::warn(kIrcTarget, "连接断开，10s 后重连");
    if (!pause_unless_stopped(timings.reconnect_pause, stop)) break;
  }
  turns.wait_all();
}

void irc_client_loop(IrcBotSettings settings) {
  const std::stop_source never;
  for (;;) run_irc_client(settings, process_bot_inbound(), IrcClientTimings{}, never.get_token());
}

}  // namespace zelt::remote
