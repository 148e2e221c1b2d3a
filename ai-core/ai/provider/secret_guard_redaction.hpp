// Puts the secret guard between the conversation and every model service: the provider services'
// history redaction (message contents, reasoning texts and tool-call arguments, each under the
// scope of its role) and the failover layer's system-prompt redaction (scope "系统提示"). Both act
// only when the request's configuration has the guard on. Called once at start-up, before the
// first model request; it keeps every other installed service.
#pragma once

namespace zelt::provider {

void install_secret_guard_redaction();

}  // namespace zelt::provider
