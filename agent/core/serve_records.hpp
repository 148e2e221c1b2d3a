// How every process finds the local agent server: the launch record `zelt-agent.serve.json`
// (how the last server was started), the pid file `zelt-agent.pid` and the bind file
// `zelt-agent.bind` (written by the running server, removed when it shuts down), the address and
// scheme rules, and the health probe. Operations block the caller and keep no state; the files
// are shared between processes without locks (the last complete write wins).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/http/http_message.hpp"
#include "base/record/record.hpp"

namespace zelt::core {

inline constexpr std::string_view kDefaultBind = "127.0.0.1:9876";

struct ServeLaunch {
  std::string bind;
  std::optional<std::string> tls_cert, tls_key, tls_client_ca;
  bool no_openai_gateway = false;
  bool operator==(const ServeLaunch&) const = default;
};
constexpr auto record_fields(record::of<ServeLaunch>) {
  using R = ServeLaunch;
  return record::describe<R>("ServeLaunch", record::defaults, record::field("bind", &R::bind),
                             record::field("tls_cert", &R::tls_cert), record::field("tls_key", &R::tls_key),
                             record::field("tls_client_ca", &R::tls_client_ca),
                             record::field("no_openai_gateway", &R::no_openai_gateway));
}

// The launch record; a missing or unreadable file gives the default record.
ServeLaunch read_serve_launch();
// Writes the launch record (indented, every field, no final line break) atomically; gives its path.
Result<std::filesystem::path> write_serve_launch(const ServeLaunch& launch);

// The bind file's trimmed text when not empty, else the launch record's trimmed bind when not
// empty, else "127.0.0.1:9876".
std::string resolve_serve_bind();
// The trimmed `bind`; when that is empty or exactly the default bind, `resolve_serve_bind`.
std::string normalize_bind_arg(std::string_view bind);

std::filesystem::path pid_file_path();
std::filesystem::path bind_file_path();
// Writes the trimmed bind text (no line break) to the bind file; gives its path.
Result<std::filesystem::path> write_bind_file(std::string_view bind);
// Writes the process id (decimal, no line break) and the bind file; gives the pid file's path.
Result<std::filesystem::path> write_pid_file(std::uint32_t pid, std::string_view bind);
// The process id of the pid file: its trimmed text as an unsigned 32-bit decimal number (one
// leading "+" allowed), or nothing.
std::optional<std::uint32_t> read_pid_file();
// Removes the pid and bind files; missing files are fine. Never fails.
void remove_serve_runtime_files();

// True when the launch record names both a certificate and a key and its trimmed bind is empty
// or equal to the trimmed `bind`.
bool serve_uses_tls(std::string_view bind);
// "{scheme}://{bind}" and that followed by "/admin".
std::string serve_base_url(std::string_view bind);
std::string serve_admin_url(std::string_view bind);

inline constexpr std::chrono::milliseconds kHealthProbeTimeout{2000};

// One GET of `url` without proxy and without any credential, accepting any server certificate
// (the local server's may be self-signed), following at most `max_redirects` redirects, bounded
// by `timeout` as a whole and for the connect. The response, or nothing when none came.
std::optional<http::HttpResponse> probe_get(std::string_view url, std::chrono::milliseconds timeout,
                                            int max_redirects);

// One GET of "{base_url}/health" (trailing "/" of `base_url` dropped) without proxy and without
// any credential, accepting any server certificate; true for a 2xx answer (after redirects)
// within `timeout`. Every failure, a text that is no URL included, gives false. No retry.
bool probe_health_url(std::string_view base_url, std::chrono::milliseconds timeout);

// One GET of "{scheme}://{bind}/health" without proxy and without any credential, accepting any
// server certificate (the local server's may be self-signed); true for a 2xx answer within
// `timeout`. No retry.
bool probe_health(std::string_view bind, bool https, std::chrono::milliseconds timeout = kHealthProbeTimeout);
// The probe with the scheme the launch record suggests, then once with the other.
bool probe_serve_alive(std::string_view bind, std::chrono::milliseconds timeout = kHealthProbeTimeout);

}  // namespace zelt::core
