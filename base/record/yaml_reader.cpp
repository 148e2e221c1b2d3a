#include "base/record/yaml_reader.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>
#include <yaml-cpp/yaml.h>

namespace zelt::record {
namespace {

constexpr std::size_t kNodeBudget = 100'000;

struct Mark {
  int line = 0;
  int column = 0;
};

bool all_of(std::string_view s, bool (*pred)(char)) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!pred(c)) return false;
  }
  return true;
}
bool dec(char c) { return c >= '0' && c <= '9'; }
bool oct(char c) { return c >= '0' && c <= '7'; }
bool hex(char c) { return dec(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_core_float(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t int_digits = 0;
  while (i < s.size() && dec(s[i])) ++i, ++int_digits;
  std::size_t frac_digits = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && dec(s[i])) ++i, ++frac_digits;
  }
  if (int_digits == 0 && frac_digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && dec(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == s.size();
}

// A plain scalar resolved by the core schema.
void resolve_plain(Buffered& out, const std::string& s) {
  if (s == "~" || s == "null" || s == "Null" || s == "NULL") {
    out = nullptr;
    return;
  }
  if (s == "true" || s == "True" || s == "TRUE") {
    out = true;
    return;
  }
  if (s == "false" || s == "False" || s == "FALSE") {
    out = false;
    return;
  }
  std::string_view v = s;
  bool negative = false;
  std::string_view digits = v;
  if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  int base = 10;
  if (digits.size() > 2 && digits[0] == '0' && digits[1] == 'o' && all_of(digits.substr(2), oct)) {
    base = 8;
    digits.remove_prefix(2);
  } else if (digits.size() > 2 && digits[0] == '0' && digits[1] == 'x' && all_of(digits.substr(2), hex)) {
    base = 16;
    digits.remove_prefix(2);
  }
  if ((base != 10 || all_of(digits, dec)) && !digits.empty()) {
    std::uint64_t magnitude = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
    (void)ptr;
    if (ec == std::errc()) {
      if (!negative) {
        out = magnitude;
        return;
      }
      if (magnitude == 0) {
        out = 0u;
        return;
      }
      if (magnitude <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
        out = static_cast<std::int64_t>(0 - magnitude);
        return;
      }
    }
    if (base == 10) {
      out = std::strtod(s.c_str(), nullptr);
      return;
    }
  }
  if (v == ".inf" || v == ".Inf" || v == ".INF" || v == "+.inf" || v == "+.Inf" || v == "+.INF") {
    out = std::numeric_limits<double>::infinity();
    return;
  }
  if (v == "-.inf" || v == "-.Inf" || v == "-.INF") {
    out = -std::numeric_limits<double>::infinity();
    return;
  }
  if (v == ".nan" || v == ".NaN" || v == ".NAN") {
    out = std::numeric_limits<double>::quiet_NaN();
    return;
  }
  if (is_core_float(v)) {
    double d = 0;
    auto [ptr, ec] = std::from_chars(v.data() + (v.front() == '+' ? 1 : 0), v.data() + v.size(), d);
    (void)ptr;
    if (ec == std::errc::result_out_of_range) d = std::strtod(s.c_str(), nullptr);
    out = d;
    return;
  }
  out = s;
}

struct Converter {
  std::string_view text;
  std::size_t nodes = 0;
  std::string error;
  Mark error_mark;

  // The parser gives `~`, `null` and nothing at all the same null node; only the text tells them
  // apart. A null written out stands where the node begins and is not itself a key.
  bool written_null_at(std::size_t pos) const {
    std::size_t end = pos;
    if (pos < text.size() && text[pos] == '~') {
      end = pos + 1;
    } else {
      const std::string_view word = text.substr(std::min(pos, text.size()), 4);
      if (word != "null" && word != "Null" && word != "NULL") return false;
      end = pos + 4;
    }
    std::size_t i = end;
    if (i < text.size() && std::string_view(" \t\r\n,]}#").find(text[i]) == std::string_view::npos) return false;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    return i >= text.size() || text[i] != ':';
  }

  bool fail(std::string message, const YAML::Node& node) {
    error = std::move(message);
    error_mark = Mark{node.Mark().line, node.Mark().column};
    return false;
  }

  bool convert(const YAML::Node& node, Buffered& out, int depth) {
    if (++nodes > kNodeBudget) return fail("repetition limit exceeded", node);
    switch (node.Type()) {
      case YAML::NodeType::Undefined:
      case YAML::NodeType::Null:
        // A key followed by nothing: an empty plain scalar, told apart from `~` and `null` by
        // what stands in the text where the node begins.
        if (!written_null_at(static_cast<std::size_t>(node.Mark().pos))) {
          out = Buffered(Buffered::value_t::discarded);
        } else {
          out = nullptr;
        }
        return true;
      case YAML::NodeType::Scalar: {
        const std::string& tag = node.Tag();
        if (tag == "!" || tag == "tag:yaml.org,2002:str") {
          out = node.Scalar();
        } else if (tag == "tag:yaml.org,2002:null") {
          out = nullptr;
        } else {
          resolve_plain(out, node.Scalar());
        }
        return true;
      }
      case YAML::NodeType::Sequence: {
        if (depth + 1 >= TextReader::kNestingBudget) return fail(std::string(syntax_text(Syntax::recursion_limit)), node);
        out = Buffered::array();
        for (const YAML::Node& child : node) {
          out.emplace_back(nullptr);
          if (!convert(child, out.back(), depth + 1)) return false;
        }
        return true;
      }
      case YAML::NodeType::Map: {
        if (depth + 1 >= TextReader::kNestingBudget) return fail(std::string(syntax_text(Syntax::recursion_limit)), node);
        out = Buffered::object();
        for (const auto& member : node) {
          const YAML::Node& key = member.first;
          if (!key.IsScalar() && !key.IsNull()) {
            return fail(invalid_type(key.IsMap() ? Found::map() : Found::sequence(), "field identifier"), key);
          }
          const std::string name = key.IsNull() ? std::string() : key.Scalar();
          if (!convert(member.second, add_held_member(out, name), depth + 1)) return false;
        }
        return true;
      }
    }
    out = nullptr;
    return true;
  }
};

std::string position_text(const Mark& m) { return fmt::format(" at line {} column {}", m.line + 1, m.column + 1); }

}  // namespace

struct YamlDocument::Impl {
  Buffered root;
  YAML::Node node;  // for the positions of failing nodes
};

YamlDocument::YamlDocument(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
YamlDocument::YamlDocument(YamlDocument&&) noexcept = default;
YamlDocument& YamlDocument::operator=(YamlDocument&&) noexcept = default;
YamlDocument::~YamlDocument() = default;

const Buffered& YamlDocument::root() const { return impl_->root; }

Result<YamlDocument> YamlDocument::parse(std::string_view text) {
  YAML::Node node;
  try {
    node = YAML::Load(std::string(text));
  } catch (const YAML::Exception& e) {
    return std::unexpected(Error(e.msg + position_text(Mark{e.mark.line, e.mark.column})));
  } catch (const std::exception& e) {
    return std::unexpected(Error(e.what()));
  }
  auto impl = std::make_unique<Impl>();
  Converter converter;
  converter.text = text;
  try {
    if (!converter.convert(node, impl->root, 0)) {
      return std::unexpected(Error(converter.error + position_text(converter.error_mark)));
    }
  } catch (const YAML::Exception& e) {
    return std::unexpected(Error(e.msg + position_text(Mark{e.mark.line, e.mark.column})));
  }
  impl->node = node;
  return YamlDocument(std::move(impl));
}

Error YamlDocument::describe(const ReadError& error) const {
  const std::string path = error.path_text();
  std::string out = path.empty() ? error.message : path + ": " + error.message;
  // The deepest node of the path that the document holds gives the position.
  try {
    YAML::Node node = impl_->node;
    Mark mark{node.Mark().line, node.Mark().column};
    for (auto step = error.path.rbegin(); step != error.path.rend(); ++step) {
      YAML::Node next;
      if (step->is_index && node.IsSequence() && step->index < node.size()) {
        next = node[step->index];
      } else if (!step->is_index && node.IsMap()) {
        for (const auto& member : node) {
          if (member.first.IsScalar() && member.first.Scalar() == step->key) {
            next = member.second;
            break;
          }
        }
      }
      if (!next.IsDefined()) break;
      node = next;
      mark = Mark{node.Mark().line, node.Mark().column};
    }
    out += position_text(mark);
  } catch (const YAML::Exception&) {
    // No position when the walk fails; the message stands alone.
  }
  return Error(std::move(out));
}

}  // namespace zelt::record
