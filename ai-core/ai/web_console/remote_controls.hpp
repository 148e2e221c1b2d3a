// The remote surface's tests and controls: the model connection test, the e-mail test and the
// restart of the remote channels. Each answers the complete JSON text of its reply, a failure
// inside it ({"error","ok":false}), never by the HTTP status. They wait for network work (a model
// request, the SMTP and IMAP attempts) on the caller's thread, so never on a network thread.
#pragma once

#include <string>

#include "ai/provider/provider_transport.hpp"

namespace zelt::web_console {

// Tests the active API profile (else the first usable one) with one message:
// {"message","ok":true,"usage":{"completion_tokens","prompt_tokens","total_tokens"}}, or
// {"error","ok":false} ("无可用 API" when no profile is usable).
std::string test_api_json(const provider::ProviderTransport& transport = provider::default_provider_transport());

// {"message": the report of SMTP then IMAP, "ok": true}; the report tells whether each works.
std::string test_email_json();

// Starts every enabled channel bot not yet running (never the listener): {"message": summary,
// "ok": true}.
std::string reload_channels_json();

}  // namespace zelt::web_console
