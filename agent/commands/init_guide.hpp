// `zelt-agent init` (alias `setup`): brings a fresh installation to a minimal working state in
// one pass — the listen address, HTTPS, the two connection tokens, a running background server,
// the login autostart entry and the way to the web page — either as a dialogue on the terminal
// or directly from the options. Main thread.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace zelt::commands {

enum class TlsChoice { Unspecified, On, Off };

struct InitOptions {
  std::optional<std::string> bind;  // blank counts as not given
  std::string token;                // empty: not given
  std::string admin_token;          // empty: not given
  bool generate_tokens = false;
  TlsChoice tls = TlsChoice::Unspecified;
  bool no_tls = false;
  bool generate_tls = false;
  std::optional<std::string> tls_cert, tls_key;  // blank counts as not given
  bool open = false;
  bool autostart = false;
  bool interactive = false;
  bool no_interactive = false;
};

// Where the dialogue's questions read their answers (standard input by default).
struct InitInput {
  std::FILE* in = stdin;
  bool is_terminal = false;
};

// The question, "[Y/n]: " or "[y/N]: " after it; "y"/"yes" and "n"/"no" (trimmed, any case),
// empty for the default; anything else asks again. End of input or a read error: the default.
bool ask_yes_no(std::string_view question, bool default_yes, std::FILE* in = stdin);

// The question with "[default]: " or ": "; a trimmed non-empty answer, else the default. Without
// a default an empty answer asks again, except at the end of input, which gives the empty text
// (the dialogue then goes on with nothing given, rather than asking forever).
std::string ask_text(std::string_view question, std::string_view default_text, std::FILE* in = stdin);

// The dialogue when asked for (or when no option was given on a terminal), then the steps.
Result<void> run_init(InitOptions options, const InitInput& input = {});

// The steps themselves.
Result<void> run_init_with_options(const InitOptions& options);

}  // namespace zelt::commands
