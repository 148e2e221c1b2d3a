// Build step: reads the en-US message files and writes the header of message id constants and
// numbered catalogues (i18n/message_ids.hpp), so that code names every message by a constant and a
// misspelt id fails to compile.
//
//   zelt_i18n_idgen <output header> <en-US .ftl file>...
//
// Fails (exit code 1, reason on standard error) on a malformed file, an id defined twice, or two
// ids whose constant names would be the same. The header is rewritten only when its text changes.
#include <algorithm>
#include <cstdio>
#include <deque>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "i18n/ftl_reader.hpp"

namespace {

using zelt::i18n::FtlEntry;
using zelt::i18n::Pattern;
using zelt::i18n::Placeable;

struct Message {
  std::string id;
  const FtlEntry* entry = nullptr;
  std::string origin;
};

// "common-locale-label" → "CommonLocaleLabel"; '-', '_' and '.' separate words.
std::string camel_case(const std::string& id) {
  std::string out;
  bool upper = true;
  for (char c : id) {
    if (c == '-' || c == '_' || c == '.') {
      upper = true;
      continue;
    }
    out += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    upper = false;
  }
  return out;
}

class Generator {
 public:
  bool add_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    auto resource = zelt::i18n::read_ftl(text.str(), path);
    if (!resource) return fail(resource.error().message);
    resources_.push_back(std::move(*resource));
    for (const auto& entry : resources_.back().messages) {
      if (auto it = by_id_.find(entry.id); it != by_id_.end()) {
        return fail(path + ":" + std::to_string(entry.line) + ": the message `" + entry.id +
                    "` is already defined in " + messages_[it->second].origin);
      }
      by_id_[entry.id] = messages_.size();
      messages_.push_back({entry.id, &entry, path});
    }
    return true;
  }

  bool write(const std::string& output) {
    std::map<std::string, std::string> constants;  // constant name → id or attribute id
    std::string ids;
    for (const auto& m : messages_) {
      std::vector<std::string> names{m.id};
      for (const auto& [attr, pattern] : m.entry->attributes) names.push_back(m.id + "." + attr);
      for (const auto& name : names) {
        const std::string constant = "k" + camel_case(name);
        if (auto [it, fresh] = constants.emplace(constant, name); !fresh)
          return fail("the ids `" + it->second + "` and `" + name + "` would both be named " + constant);
        ids += "inline constexpr std::string_view " + constant + " = \"" + name + "\";\n";
      }
    }

    std::vector<const Message*> common, agent, ide;
    for (const auto& m : messages_) {
      if (!m.entry->value) continue;  // only messages with a text of their own can be numbered
      if (m.id.starts_with("common-")) common.push_back(&m);
      else if (m.id.starts_with("agent-") || m.id.starts_with("zelt-agent-")) agent.push_back(&m);
      else if (m.id.starts_with("pelora-")) ide.push_back(&m);
    }
    agent.insert(agent.begin(), common.begin(), common.end());
    ide.insert(ide.begin(), common.begin(), common.end());

    std::string args_arrays;
    std::map<std::string, std::string> args_names;  // message id → array name
    for (const auto* list : {&common, &agent, &ide}) {
      for (const Message* m : *list) {
        if (args_names.contains(m->id)) continue;
        const auto args = arguments_of(*m);
        const std::string array = "kArgs" + camel_case(m->id);
        args_names[m->id] = array;
        args_arrays += "inline constexpr std::array<std::string_view, " + std::to_string(args.size()) + "> " + array + " = {";
        for (std::size_t i = 0; i < args.size(); ++i) args_arrays += (i ? ", \"" : "\"") + args[i] + "\"";
        args_arrays += "};\n";
      }
    }

    std::string out =
        "// Message ids of the en-US catalogue, generated at build time from i18n/locales/en-US/*.ftl.\n"
        "// Do not edit: add or change messages in the message files.\n"
        "#pragma once\n\n#include <array>\n#include <cstdint>\n#include <string_view>\n\n"
        "#include \"i18n/catalogue_table.hpp\"\n\n"
        "namespace zelt::i18n::msg {\n\n" + ids + "\n}  // namespace zelt::i18n::msg\n\n"
        "namespace zelt::i18n {\n\n";
    out += enumeration("CommonMessage", "the common catalogue", common);
    out += enumeration("AgentMessage", "the agent catalogue", agent);
    out += enumeration("IdeMessage", "the IDE catalogue", ide);
    out += "namespace generated {\n\n" + args_arrays + "\n";
    out += table("kCommonCatalogue", common, args_names);
    out += table("kAgentCatalogue", agent, args_names);
    out += table("kIdeCatalogue", ide, args_names);
    out += "}  // namespace generated\n\n"
           "// The three numbered catalogues, in the order of the enumerations above.\n"
           "inline constexpr CatalogueTables kMessageCatalogues{generated::kCommonCatalogue, "
           "generated::kAgentCatalogue, generated::kIdeCatalogue};\n\n"
           "}  // namespace zelt::i18n\n";

    std::ifstream existing(output, std::ios::binary);
    std::ostringstream old;
    if (existing) old << existing.rdbuf();
    if (existing && old.str() == out) return true;
    std::ofstream file(output, std::ios::binary | std::ios::trunc);
    file << out;
    file.close();
    if (!file) return fail("cannot write " + output);
    return true;
  }

 private:
  static bool fail(const std::string& why) {
    std::fprintf(stderr, "zelt_i18n_idgen: %s\n", why.c_str());
    return false;
  }

  // The arguments a message's text needs: its own `{ $name }` placeables and those of the messages
  // it refers to, which see the same arguments. Terms see none, so they add none.
  std::vector<std::string> arguments_of(const Message& m) const {
    std::vector<std::string> names;
    std::set<std::string> visited;
    collect(*m.entry->value, names, visited);
    return names;
  }

  void collect(const Pattern& pattern, std::vector<std::string>& names, std::set<std::string>& visited) const {
    for (const auto& name : zelt::i18n::variable_names(pattern)) {
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    for (const auto& element : pattern.elements) {
      const auto* p = std::get_if<Placeable>(&element);
      if (!p || p->kind != Placeable::Kind::MessageReference) continue;
      const std::string key = p->name + "." + p->attribute;
      if (!visited.insert(key).second) continue;
      const auto it = by_id_.find(p->name);
      if (it == by_id_.end()) continue;
      const FtlEntry& target = *messages_[it->second].entry;
      if (p->attribute.empty()) {
        if (target.value) collect(*target.value, names, visited);
      } else {
        for (const auto& [attr, attr_pattern] : target.attributes) {
          if (attr == p->attribute) collect(attr_pattern, names, visited);
        }
      }
    }
  }

  static std::string enumeration(const std::string& name, const std::string& what,
                                 const std::vector<const Message*>& list) {
    std::string out = "// The numbers of " + what + ", in table order.\nenum class " + name + " : std::uint32_t {\n";
    for (std::size_t i = 0; i < list.size(); ++i)
      out += "  " + camel_case(list[i]->id) + " = " + std::to_string(i) + ",\n";
    return out + "};\n\n";
  }

  static std::string table(const std::string& name, const std::vector<const Message*>& list,
                           const std::map<std::string, std::string>& args_names) {
    std::string out = "inline constexpr std::array<CatalogueEntry, " + std::to_string(list.size()) + "> " + name + " = {{\n";
    for (const Message* m : list)
      out += "    {msg::k" + camel_case(m->id) + ", " + args_names.at(m->id) + "},\n";
    return out + "}};\n\n";
  }

  std::deque<zelt::i18n::FtlResource> resources_;  // owns the entries that messages_ points into; never moves them
  std::vector<Message> messages_;
  std::map<std::string, std::size_t> by_id_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: zelt_i18n_idgen <output header> <en-US .ftl file>...\n");
    return 2;
  }
  Generator generator;
  for (int i = 2; i < argc; ++i) {
    if (!generator.add_file(argv[i])) return 1;
  }
  return generator.write(argv[1]) ? 0 : 1;
}
