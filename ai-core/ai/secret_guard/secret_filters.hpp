// Predicates that tell a real literal secret apart from the noise automatic detection finds:
// template placeholders, variable references, documentation samples, dummy words, expressions.
// Also the classification of option and variable names and the value cut out of a shell
// argument. Pure functions of their text; any thread.
#pragma once

#include <string_view>

namespace zelt::secret_guard {

// A template or variable reference: "<name>", "$VAR", "%APPDATA%", "${…}", "{{…}}", "#{…}",
// "@{…}", "$(…)" (quotes and backticks around it do not matter).
bool is_placeholder_value(std::string_view text);

// A placeholder, anything holding a backtick, or a documentation sample ("your-token",
// "changeme", "example", …).
bool is_example_value(std::string_view text);

// A shell or assignment value that is evidently not a literal secret: empty, a placeholder, a
// dummy word, an expression with brackets, or an unquoted dotted reference (a file name, an
// attribute).
bool is_non_secret_shell_value(std::string_view text);

// `is_non_secret_shell_value` without its last rule: a dotted value is kept. This is what a
// value already vaulted by detection is judged by, since a dotted value (a JSON web token, a
// connection string, a quoted password) is often a real secret.
bool is_evident_non_secret_value(std::string_view text);

// Whether a value given inline in a shell command (after a password or token option, in an
// assignment) can be a literal secret: 5 to 256 characters (code points, not bytes), no "$" and
// no "{", and not `is_non_secret_shell_value` (a placeholder or a reference).
bool is_secret_literal_candidate(std::string_view text);

// Whether one of the words of `name` (split at "_", "-", "." and white space, compared in upper
// case) is a secret word such as PASSWORD, TOKEN or KEY. Whole words only.
bool is_secret_name(std::string_view name);

// The value part of the text after "=" or after a flag: up to the closing quote of a quoted
// value, else up to the first shell metacharacter; trailing backslashes dropped, trimmed. A
// slice of `text`.
std::string_view extract_shell_value(std::string_view text);

// Whether a detected value is not worth vaulting: empty, a placeholder, a bare word such as
// "true" or "password", a run of 8 equal characters, or made of dummy words ("your", "todo",
// and, outside addresses, "test", "example", …).
bool is_dummy_secret_value(std::string_view value);

}  // namespace zelt::secret_guard
