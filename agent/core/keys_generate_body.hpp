// The body of POST /api/keys/generate: the options of one key generation, as the server reads it
// and the desktop panel writes it. Every field may be left out, so an empty object asks for tokens
// and TLS files in the keys directory; `dir` is written only when set.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/record/record.hpp"

namespace zelt::core {

struct KeysGenerateBody {
  bool api_token_only = false;
  bool tokens_only = false;
  bool tls_only = false;
  bool mtls = false;
  bool force = false;
  std::vector<std::string> hosts;
  std::optional<std::string> dir;  // none: the keys directory
};
constexpr auto record_fields(record::of<KeysGenerateBody>) {
  using B = KeysGenerateBody;
  return record::describe<B>(
      "KeysGenerateBody", record::field("api_token_only", &B::api_token_only, record::default_value),
      record::field("tokens_only", &B::tokens_only, record::default_value),
      record::field("tls_only", &B::tls_only, record::default_value),
      record::field("mtls", &B::mtls, record::default_value), record::field("force", &B::force, record::default_value),
      record::field("hosts", &B::hosts, record::default_value), record::field("dir", &B::dir, record::skip_if_none));
}

}  // namespace zelt::core
