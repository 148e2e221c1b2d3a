// The bodies of an outgoing mail as a `send_email` call gives them: `body` and `html_body` as
// written, each followed by the text of the file its `body_file` / `html_body_file` names. The
// mail tool resolves those names by its own path rule; the task code reads them against the
// project root to see what a run's last mail said. Blocking file reads; any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace zelt::mail {

// The plain and the HTML body of one mail; either may be empty.
struct EmailBodies {
  std::string body;
  std::string html_body;
  bool operator==(const EmailBodies&) const = default;
};

// The path a body-file argument names, or the failure text that ends the gathering. Gets the
// argument's name ("body_file" or "html_body_file") and its text, never empty.
using BodyFileResolver =
    std::function<std::expected<std::filesystem::path, std::string>(std::string_view argument, std::string_view text)>;

// The whole file as UTF-8 text, or the operating system's error text (invalid UTF-8 is an error
// too).
std::expected<std::string, std::string> read_utf8_text(const std::filesystem::path& path);

// Gathers the bodies of `arguments` (a JSON object; members that are not strings count as
// absent): each body, then its file's text after an empty line (the file's text alone when the
// body is blank). A named file that is no regular file, or cannot be read, fails with the text
// that tells the model to write it first; both bodies blank fails with the text that one is
// required.
std::expected<EmailBodies, std::string> gather_email_bodies(const nlohmann::json& arguments,
                                                            const BodyFileResolver& resolve);

// gather_email_bodies for callers outside a tool call: a file name is a path, an absolute one used
// as it is and a relative one joined to `base` when given.
std::expected<EmailBodies, std::string> email_bodies_from_args(const nlohmann::json& arguments,
                                                               const std::optional<std::filesystem::path>& base);

}  // namespace zelt::mail
