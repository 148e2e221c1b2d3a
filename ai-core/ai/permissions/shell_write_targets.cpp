#include "ai/permissions/shell_write_targets.hpp"

#include <algorithm>
#include <initializer_list>
#include <optional>

#include "base/text_case.hpp"
#include "base/utf8.hpp"
#include "base/text_find.hpp"

namespace zelt::permissions {

namespace {

using Words = std::vector<std::string>;

using base::starts_with;
using base::contains;
bool is_one_of(std::string_view word, std::initializer_list<std::string_view> set) {
  return std::find(set.begin(), set.end(), word) != set.end();
}
template <std::size_t N>
bool is_one_of(std::string_view word, const std::string_view (&set)[N]) {
  return std::find(std::begin(set), std::end(set), word) != std::end(set);
}

std::string trim_word(std::string_view word) {
  while (!word.empty() && contains("<>&();|", std::string_view(&word.back(), 1))) word.remove_suffix(1);
  return std::string(word);
}

std::string_view strip_quotes(std::string_view word) {
  while (!word.empty() && (word.front() == '"' || word.front() == '\'')) word.remove_prefix(1);
  while (!word.empty() && (word.back() == '"' || word.back() == '\'')) word.remove_suffix(1);
  return word;
}

bool harmless_one(std::string_view word) {
  word = strip_quotes(word);
  if (word.empty()) return false;
  if (word.front() == '&' || starts_with(word, "/dev/fd/")) return true;
  return base::ascii_lower(word) == "nul" ||
         is_one_of(word, {"$null", "$Null", "$NULL", "/dev/null", "/dev/stdout", "/dev/stderr"});
}

bool harmless(std::string_view raw, std::string_view trimmed) { return harmless_one(raw) || harmless_one(trimmed); }

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool drive_form(std::string_view word) { return word.size() >= 2 && is_ascii_letter(word[0]) && word[1] == ':'; }
bool colon_not_drive(std::string_view word) { return contains(word, ":") && !drive_form(word); }

// The last path component, every trailing ".exe" removed, ASCII-lowercased.
std::string windows_name(std::string_view word) {
  const auto slash = word.find_last_of("/\\");
  if (slash != std::string_view::npos) word.remove_prefix(slash + 1);
  while (word.size() >= 4 && word.substr(word.size() - 4) == ".exe") word.remove_suffix(4);
  return base::ascii_lower(word);
}

bool dash(std::string_view word) { return !word.empty() && word.front() == '-'; }

enum class Stops { A, B, P };

bool is_stop(std::string_view word, Stops stops) {
  if (stops == Stops::P) return word == "|";
  if (word == ";" || word == "|" || word == "&&") return true;
  return stops == Stops::B && word == ">";
}

// The end (exclusive) of the segment of the command word at `i`.
std::size_t segment_end(const Words& words, std::size_t i, Stops stops) {
  std::size_t j = i + 1;
  while (j < words.size() && !is_stop(words[j], stops)) ++j;
  return j;
}

constexpr std::string_view kWindowsFamily[] = {
    "copy",     "move",       "xcopy",      "robocopy",    "copy-item",   "move-item",  "out-file",
    "new-item", "set-item",   "tee-object", "export-csv",  "set-content", "add-content", "export-clixml"};
constexpr std::string_view kInterpreters[] = {"python", "python3", "py",  "node",
                                                                   "nodejs", "ruby",    "perl"};
constexpr std::string_view kReadOnlyFindCommands[] = {
    "wc",   "rg",   "ls",   "du",   "tr",   "cat",  "cut",    "cmp",    "grep",     "head",    "tail",
    "stat", "file", "uniq", "diff", "md5sum", "shasum", "dirname", "basename", "realpath", "sha256sum"};
constexpr std::string_view kInlineWriteFragments[] = {
    ".write(",     ".write_text(", ".write_bytes(", ".writelines(", "file.write", "fs.writefile", "fs.appendfile",
    "createwritestream", "shutil.copy", "shutil.move", "os.remove", "os.unlink", "os.rename", "os.replace",
    "os.makedirs", "os.mkdir",     "os.system(",   "subprocess.",  "popen(",     "exec(",        "system("};

// A quote directly followed by a writing mode, or a plus sign between two quotes of one kind.
bool has_write_mode(std::string_view lower) {
  for (const char q : {'"', '\''})
    for (const std::string_view mode : {"w", "a", "x", "r+", ">"})
      if (contains(lower, std::string(1, q) + std::string(mode))) return true;
  for (const char q : {'"', '\''}) {
    const auto first = lower.find(q);
    const auto last = lower.rfind(q);
    if (first == std::string_view::npos || first == last) continue;
    const auto plus = lower.find('+', first + 1);
    if (plus != std::string_view::npos && plus < last) return true;
  }
  return false;
}

bool inline_code_writes(std::string_view command) {
  const auto lower = base::ascii_lower(command);
  for (const auto fragment : kInlineWriteFragments)
    if (contains(lower, fragment)) return true;
  return contains(lower, "open(") && has_write_mode(lower);
}

// "-pi", "-i.bak", "-lpi": a single dash, then switches up to "=" or "." that include "i" and are
// all perl's in-place companions.
bool perl_in_place_switch(std::string_view word) {
  if (word.size() < 2 || word[0] != '-' || word[1] == '-') return false;
  auto flags = word.substr(1);
  flags = flags.substr(0, flags.find_first_of("=."));
  return contains(flags, "i") && flags.find_first_not_of("0pewlnisaMD") == std::string_view::npos;
}

class Reader {
 public:
  explicit Reader(std::string_view command) : command_(command), words_(split_shell_write_words(command)) {}

  ShellWriteTargets run() {
    std::size_t i = 0;
    while (i < words_.size()) i = step(i);
    return std::move(out_);
  }

 private:
  void report(std::string target) { out_.targets.push_back(std::move(target)); }
  void unresolved() { out_.unresolved = true; }

  // Handles the word at `i`; gives where the pass goes on.
  std::size_t step(std::size_t i) {
    const auto& word = words_[i];
    if (word == ">" || word == ">>") return redirect(i);
    if (word == "tee") return tee(i);
    const auto win = windows_name(word);
    if (is_one_of(win, kWindowsFamily)) return windows_copy(i);
    if (is_one_of(word, {"rm", "unlink", "shred"})) return remove(i);
    if (is_one_of(word, {"cp", "mv", "install"})) return copy(i);
    if (is_one_of(word, {"scp", "rsync"})) return remote_copy(i);
    if (word == "truncate") return truncate(i);
    if (word == "sed") {
      sed(i);
      return i + 1;
    }
    if (is_one_of(word, kInterpreters)) {
      interpreter(i);
      return i + 1;
    }
    if (word == "find") {
      find(i);
      return i + 1;
    }
    if (word.size() >= 3 && starts_with(word, "of=")) {
      auto target = trim_word(std::string_view(word).substr(3));
      if (!harmless(std::string_view(word).substr(3), target)) report(std::move(target));
    }
    return i + 1;
  }

  std::size_t redirect(std::size_t i) {
    if (i + 1 >= words_.size()) {
      unresolved();
      return i + 1;
    }
    const auto& raw = words_[i + 1];
    auto target = trim_word(raw);
    if (harmless(raw, target)) return i + 2;
    const bool variable =
        starts_with(target, "$") && !starts_with(target, "$HOME/") && !starts_with(target, "${HOME}/");
    if (variable || contains(target, "`") || contains(target, "*") || colon_not_drive(target))
      unresolved();
    else
      report(std::move(target));
    return i + 2;
  }

  std::size_t tee(std::size_t i) {
    const auto end = segment_end(words_, i, Stops::P);
    for (std::size_t j = i + 1; j < end; ++j) {
      if (dash(words_[j])) continue;
      auto target = trim_word(words_[j]);
      if (!harmless(words_[j], target)) report(std::move(target));
    }
    return end;
  }

  // The last word of [from, end) that does not begin with "-".
  std::optional<std::size_t> last_plain(std::size_t from, std::size_t end) const {
    for (std::size_t j = end; j > from; --j)
      if (!dash(words_[j - 1])) return j - 1;
    return std::nullopt;
  }

  std::size_t windows_copy(std::size_t i) {
    const auto end = segment_end(words_, i, Stops::B);
    std::optional<std::size_t> option;
    for (std::size_t j = i + 1; j < end; ++j)
      if (is_one_of(base::ascii_lower(words_[j]), {"-path", "-outfile", "-filepath", "-literalpath", "-destination"}))
        option = j;
    std::optional<std::string> raw;
    if (option) {
      if (*option + 1 < end) raw = words_[*option + 1];
    } else if (const auto last = last_plain(i + 1, end)) {
      raw = words_[*last];
    }
    if (!raw) {
      unresolved();
      return end;
    }
    auto target = trim_word(*raw);
    if (harmless(*raw, target)) return end;
    if (starts_with(target, "$") || contains(target, "`") || contains(target, "%") || contains(target, "*"))
      unresolved();
    else
      report(std::move(target));
    return end;
  }

  std::size_t remove(std::size_t i) {
    const auto end = segment_end(words_, i, Stops::A);
    for (std::size_t j = i + 1; j < end; ++j) {
      const auto& raw = words_[j];
      if (raw == "--" || dash(raw)) continue;
      auto target = trim_word(raw);
      if (starts_with(target, "$") || contains(target, "`") || contains(target, "*") || colon_not_drive(target))
        unresolved();
      else
        report(std::move(target));
    }
    return end;
  }

  std::size_t copy(std::size_t i) {
    const auto end = segment_end(words_, i, Stops::A);
    std::optional<std::string> raw;
    for (std::size_t j = i + 1; j < end; ++j) {
      const auto& w = words_[j];
      if ((w == "-t" || w == "--target-directory") && j + 1 < end)
        raw = words_[j + 1];
      else if (starts_with(w, "--target-directory="))
        raw = w.substr(std::string_view("--target-directory=").size());
    }
    if (!raw)
      if (const auto last = last_plain(i + 1, end)) raw = words_[*last];
    if (!raw) {
      unresolved();
      return end;
    }
    auto target = trim_word(*raw);
    if (harmless(*raw, target)) return end;
    if (starts_with(target, "$") || contains(target, "`") || contains(target, "%") || colon_not_drive(target))
      unresolved();
    else
      report(std::move(target));
    return end;
  }

  std::size_t remote_copy(std::size_t i) {
    const auto end = segment_end(words_, i, Stops::A);
    const auto last = last_plain(i + 1, end);
    if (!last) {
      unresolved();
      return end;
    }
    auto target = trim_word(words_[*last]);
    if (starts_with(target, "$") || contains(target, "`") || colon_not_drive(target))
      unresolved();
    else
      report(std::move(target));
    return end;
  }

  std::size_t truncate(std::size_t i) {
    const auto end = segment_end(words_, i, Stops::A);
    std::optional<std::size_t> last;
    for (std::size_t j = i + 1; j < end; ++j) {
      if (words_[j] == "-s" || words_[j] == "--size") {
        ++j;
        continue;
      }
      if (!dash(words_[j])) last = j;
    }
    if (!last) {
      unresolved();
      return end;
    }
    auto target = trim_word(words_[*last]);
    if (starts_with(target, "$") || contains(target, "`") || contains(target, "*"))
      unresolved();
    else
      report(std::move(target));
    return end;
  }

  void sed(std::size_t i) {
    bool in_place = false;
    for (std::size_t j = i + 1; j < words_.size() && j <= i + 4; ++j)
      if (starts_with(words_[j], "-i")) in_place = true;
    if (!in_place) return;
    std::size_t j = i + 2;  // the first word after "sed" is skipped whatever it is
    while (j < words_.size() && dash(words_[j])) ++j;
    ++j;  // the script
    for (; j < words_.size(); ++j)
      if (!dash(words_[j])) report(trim_word(words_[j]));
  }

  void interpreter(std::size_t i) {
    if (words_[i] == "perl")
      for (std::size_t j = i + 1; j < words_.size(); ++j)
        if (perl_in_place_switch(words_[j])) {
          unresolved();
          return;
        }
    for (std::size_t j = i + 1; j < words_.size(); ++j)
      if (is_one_of(words_[j], {"-c", "-e", "-E", "--eval"})) {
        if (inline_code_writes(command_)) unresolved();
        return;
      }
  }

  void find(std::size_t i) {
    for (std::size_t j = i + 1; j < words_.size(); ++j) {
      if (!is_one_of(words_[j], {"-exec", "-execdir", "-ok", "-okdir"})) continue;
      if (j + 1 >= words_.size() || !is_one_of(windows_name(strip_quotes(words_[j + 1])), kReadOnlyFindCommands))
        unresolved();
    }
  }

  std::string_view command_;
  Words words_;
  ShellWriteTargets out_;
};

}  // namespace

std::vector<std::string> split_shell_write_words(std::string_view command) {
  Words words;
  std::string word;
  bool started = false;
  char quote = 0;
  bool escape = false;
  const auto emit = [&] {
    if (started) words.push_back(std::move(word));
    word.clear();
    started = false;
  };
  const auto add = [&](std::string_view bytes) {
    word.append(bytes);
    started = true;
  };
  std::size_t at = 0;
  while (at < command.size()) {
    const auto step = base::decode_utf8_at(command, at);
    const auto bytes = command.substr(at, step.length);
    const char32_t c = step.valid ? step.code_point : 0xFFFD;
    at += step.length;
    if (escape) {
      add(bytes);
      escape = false;
    } else if (quote == '"' && c == '\\') {
      escape = true;
    } else if (quote == 0 && (c == '"' || c == '\'')) {
      quote = static_cast<char>(c);
    } else if (quote != 0 && c == static_cast<char32_t>(quote)) {
      quote = 0;
    } else if (quote == 0 && c == '>') {
      emit();
      if (at < command.size() && command[at] == '>') {
        ++at;
        words.emplace_back(">>");
      } else {
        words.emplace_back(">");
      }
    } else if (quote == 0 && step.valid && base::is_unicode_space(c)) {
      emit();
    } else {
      add(bytes);
    }
  }
  emit();
  return words;
}

ShellWriteTargets check_shell_write_targets(std::string_view command) { return Reader(command).run(); }

}  // namespace zelt::permissions
