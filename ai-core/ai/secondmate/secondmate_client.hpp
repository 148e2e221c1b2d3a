// The client side of the secondmate protocol: an organisation's secondmates (worker agents on
// other hosts, listed in its `org.json`) are reached under /api/org/secondmate/ of their base
// address. This file derives a secondmate's base address and bearer token, sends every request
// through one routine and answers the health probe. Nothing is kept between calls: each request
// builds its own HTTP client and follows no redirect, so the token only goes to the configured
// address. Blocking, on the caller's thread; errors are the texts shown to the user and the model.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "ai/agent_org/org_definition.hpp"
#include "ai/agent_org/secondmate_job.hpp"

namespace zelt::secondmate {

// The bounds of a whole request: a job submission may wait for the remote side to take the job.
inline constexpr std::chrono::seconds kSecondmateRequestTimeout{10};
inline constexpr std::chrono::seconds kSecondmateSubmitTimeout{15};

// The longest part of an error reply's body quoted in the error text, in characters.
inline constexpr std::size_t kSecondmateErrorBodyChars = 500;

// The entry of `org.secondmates` whose id equals `id` (trimmed) byte for byte: "secondmate_dispatch
// 需要 secondmate_id" for a blank id, "secondmate `{id}` 未在 org `{org}` 注册" when none matches.
std::expected<agent_org::Secondmate, std::string> find_secondmate(const agent_org::OrgDefinition& org,
                                                                  std::string_view id);

// Scheme, "://", host (an IPv6 literal in brackets) and a port other than the scheme's default,
// without a trailing slash: from `endpoint` when it is not blank, else from `host` with http for a
// loopback host and https for any other. Plain http is refused for every host but loopback; a
// path other than "/" is refused; a query or fragment is dropped.
std::expected<std::string, std::string> secondmate_base_url(const agent_org::Secondmate& secondmate);

// Whether `host` (trimmed; bracketed, a host with a port, or a bare IPv6 literal) is "localhost"
// in any letter case, an IPv4 address of 127.0.0.0/8 or ::1. Names are never resolved.
bool is_loopback_host(std::string_view host);

// The bearer token of `secondmate`: the value of the environment variable its `token_env` names
// (empty when unset, blank or not valid text). A blank token is refused unless `base_url` is on a
// loopback host, so a remote secondmate is never called without one. The token is never logged.
std::expected<std::string, std::string> secondmate_token(const agent_org::Secondmate& secondmate,
                                                         std::string_view base_url);

// Sends one request ("GET" or "POST") to `url` and gives the reply's JSON value: with
// "Authorization: Bearer {token}" when the trimmed token is not empty, `body` as JSON, `timeout` as
// the bound of the whole exchange. A status outside 2xx is "secondmate HTTP {code} {reason}:
// {the first 500 characters of the body}"; a time-out's text holds "timed out".
std::expected<nlohmann::json, std::string> secondmate_http_request(std::string_view method, const std::string& url,
                                                                   std::string_view token,
                                                                   const std::optional<nlohmann::json>& body,
                                                                   std::chrono::seconds timeout);

// The four requests of the protocol, relative to `base_url`, each reply decoded as its record
// ("{health|dispatch|status|cancel} 响应格式错误: {reader's message}" when it is JSON but not it).
std::expected<agent_org::SecondmateHealth, std::string> request_secondmate_health(const std::string& base_url,
                                                                                  std::string_view token);
std::expected<agent_org::SecondmateJobStatus, std::string> submit_secondmate_job(
    const std::string& base_url, std::string_view token, const agent_org::SecondmateJobRequest& request);
std::expected<agent_org::SecondmateJobStatus, std::string> request_secondmate_job_status(const std::string& base_url,
                                                                                         std::string_view token,
                                                                                         std::string_view job_id);
std::expected<agent_org::SecondmateJobStatus, std::string> request_secondmate_job_cancel(const std::string& base_url,
                                                                                         std::string_view token,
                                                                                         std::string_view job_id);

// Probes secondmate `secondmate_id` of organisation `org_ref` (blank: the first) with the health
// request: "✅ secondmate `{id}` 可达 · version={v} · capabilities={c} · workspaces={w} · {ms}ms"
// ("-" for what is empty). Refused for a disabled secondmate and when the reply's `ok` is false.
std::expected<std::string, std::string> probe_secondmate(const std::filesystem::path& project_root,
                                                         std::string_view org_ref, std::string_view secondmate_id);

}  // namespace zelt::secondmate
