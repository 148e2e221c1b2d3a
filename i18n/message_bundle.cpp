#include "i18n/message_bundle.hpp"

namespace zelt::i18n {
namespace {

// Deep enough for any sensible chain of references, shallow enough to stop a cycle quickly.
constexpr int kMaxReferenceDepth = 16;

std::pair<std::string_view, std::string_view> split_attribute(std::string_view id) {
  const auto dot = id.find('.');
  if (dot == std::string_view::npos) return {id, {}};
  return {id.substr(0, dot), id.substr(dot + 1)};
}

}  // namespace

Result<void> MessageBundle::add(FtlResource resource, std::string_view origin) {
  for (const auto& [entries, table, kind] :
       {std::tuple{&resource.messages, &messages_, "message"}, std::tuple{&resource.terms, &terms_, "term"}}) {
    for (const auto& e : *entries) {
      if (auto it = table->find(e.id); it != table->end()) {
        return std::unexpected(Error::format("{}:{}: the {} `{}` is already defined in {}", origin, e.line,
                                             kind, e.id, it->second.origin));
      }
    }
  }
  for (auto& e : resource.messages) {
    std::string id = e.id;
    messages_.emplace(std::move(id), Stored{std::move(e), std::string(origin)});
  }
  for (auto& e : resource.terms) {
    std::string id = e.id;
    terms_.emplace(std::move(id), Stored{std::move(e), std::string(origin)});
  }
  return {};
}

bool MessageBundle::has_message(std::string_view id) const {
  const auto [message, attribute] = split_attribute(id);
  return find_pattern(messages_, message, attribute, false).has_value();
}

Result<std::string> MessageBundle::format(std::string_view id, std::span<const MessageArg> args) const {
  const auto [message, attribute] = split_attribute(id);
  const Pattern* pattern = ZELT_TRY(find_pattern(messages_, message, attribute, false));
  std::string out;
  ZELT_TRY(format_pattern(*pattern, args, 0, out));
  return out;
}

Result<const Pattern*> MessageBundle::find_pattern(const std::map<std::string, Stored, std::less<>>& table,
                                                   std::string_view id, std::string_view attribute,
                                                   bool is_term) const {
  const char* prefix = is_term ? "-" : "";
  const auto it = table.find(id);
  if (it == table.end()) return std::unexpected(Error::format("unknown message `{}{}`", prefix, id));
  const FtlEntry& entry = it->second.entry;
  if (attribute.empty()) {
    if (!entry.value) return std::unexpected(Error::format("the message `{}` has no value", id));
    return &*entry.value;
  }
  for (const auto& [name, pattern] : entry.attributes) {
    if (name == attribute) return &pattern;
  }
  return std::unexpected(Error::format("the message `{}{}` has no attribute `{}`", prefix, id, attribute));
}

Result<void> MessageBundle::format_pattern(const Pattern& pattern, std::span<const MessageArg> args, int depth,
                                           std::string& out) const {
  if (depth > kMaxReferenceDepth) return std::unexpected(Error("the message refers to itself"));
  for (const auto& element : pattern.elements) {
    if (const auto* text = std::get_if<std::string>(&element)) {
      out += *text;
      continue;
    }
    const auto& p = std::get<Placeable>(element);
    switch (p.kind) {
      case Placeable::Kind::Literal:
        out += p.name;
        break;
      case Placeable::Kind::Variable: {
        const MessageArg* found = nullptr;
        for (const auto& arg : args) {
          if (!found && arg.name == p.name) found = &arg;
        }
        if (!found) return std::unexpected(Error::format("the argument `${}` was not given", p.name));
        out += found->value;
        break;
      }
      case Placeable::Kind::MessageReference: {
        const Pattern* target = ZELT_TRY(find_pattern(messages_, p.name, p.attribute, false));
        ZELT_TRY(format_pattern(*target, args, depth + 1, out));
        break;
      }
      case Placeable::Kind::TermReference: {
        // A term sees none of the message's arguments, so its text cannot depend on the caller.
        const Pattern* target = ZELT_TRY(find_pattern(terms_, p.name, p.attribute, true));
        ZELT_TRY(format_pattern(*target, {}, depth + 1, out));
        break;
      }
    }
  }
  return {};
}

}  // namespace zelt::i18n
