// The small client that the terminal's server commands share: where the `serve` of this data
// directory listens (the bind file, else the launch record, else the default address) and its
// admin token (`tokens.env`), the check that it answers, one read (GET) and one action (POST)
// request, the texts of the commands by message id, and the printing of JSON replies and of
// environment lines. Neither the address nor the token is read from the environment. The token
// leaves the process only in `X-Auth` to that address (no proxy, no redirect followed), and is
// printed only masked. The client never starts a server. Blocking; the main thread.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/error.hpp"

namespace zelt::commands {

// The catalogue text of "agent-admin-cli-admin-cli-" + `ending`: in the preference language of
// `app.json` (zh-cn, else English) under the built-in locales, else in the catalogue locale.
std::string admin_text(std::string_view ending);

// The address the commands talk to: "{scheme}://{bind}" of the resolved bind, trailing "/" cut,
// followed by `path` (which begins with "/").
std::string admin_request_url(std::string_view path);

// Nothing when the server answers GET /health on the resolved bind (either scheme), else the
// hint "zelt-agent serve 未运行（{bind}）。请先执行: zelt-agent serve --detach" (its English twin
// under an English preference).
Result<void> require_running_serve();

// GET `path`: the JSON body of a 2xx answer (its `ok` not looked at). Errors: the request-failed
// text and the client's error; the failed-to-parse-response text and the parser's message;
// "HTTP {status} {reason}" for any other status. 10 s in all.
Result<nlohmann::json> admin_get_json(std::string_view path);

// POST `body` (a JSON object) to `path`: the JSON body whatever the status, unless its `ok` is the
// boolean false, which fails with its `error` string (else the operation-failed text). Send and
// parse errors as for GET.
Result<nlohmann::json> admin_post_json(std::string_view path, const nlohmann::json& body);

// Writes `value` on standard output, keys in byte order, two blanks a level and a line break
// (the compact form should that fail).
void print_json(const nlohmann::json& value);

// "{first min(4,n) characters}…{last min(4,n) characters}" of a value of n characters.
std::string masked_value(std::string_view value);

// "  {name}={value}\n", an empty value shown as the not-set text.
void print_env_value(std::string_view name, std::string_view value);
// "  {name}={masked} ({length text}, {bytes})\n", an empty value shown as the not-set text.
void print_masked_env(std::string_view name, std::string_view value);

}  // namespace zelt::commands
