#include "i18n/catalogues.hpp"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>
#include <tuple>

#include "i18n/ftl_reader.hpp"
#include "i18n/locale_meta.hpp"
#include "i18n/utf8.hpp"

namespace zelt::i18n {
namespace {

namespace fs = std::filesystem;

struct LocaleFolder {
  LanguageTag tag;
  std::string name;
  fs::path path;
};

struct LoadedFolder {
  std::map<LanguageTag, MessageBundle> bundles;
  std::vector<LocaleFolder> locale_folders;  // in name order
};

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(text).str();
}

bool is_message_file(const fs::path& path) { return path.extension() == ".ftl"; }

Result<void> add_file(MessageBundle& bundle, const std::string& text, const std::string& origin) {
  FtlResource resource = ZELT_TRY(read_ftl(text, origin));
  return bundle.add(std::move(resource), origin);
}

// The message files of one locale's subfolder, in path order so that errors are reproducible.
std::vector<fs::path> message_files_under(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code type_ec;
    if (is_message_file(it->path()) && it->is_regular_file(type_ec)) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

Result<LoadedFolder> load_folder(const fs::path& root) {
  std::vector<fs::directory_entry> entries;
  std::error_code ec;
  for (fs::directory_iterator it(root, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    entries.push_back(*it);
  if (ec) return std::unexpected(Error::format("cannot list the locales folder {}: {}", root.string(), ec.message()));
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });

  LoadedFolder loaded;
  std::vector<std::pair<LanguageTag, fs::path>> top_level_files;
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    std::error_code type_ec;
    if (entry.is_directory(type_ec)) {
      Result<LanguageTag> tag = std::unexpected(Error("the name is not valid UTF-8"));
      if (is_valid_utf8(name)) tag = LanguageTag::parse(name);
      if (!tag) {
        return std::unexpected(Error::format("the folder `{}` in the locales folder {} is not named by a language tag: {}",
                                             name, root.string(), tag.error().message));
      }
      loaded.locale_folders.push_back({*tag, name, entry.path()});
    } else if (is_message_file(entry.path())) {
      // Only <tag>.ftl counts as a locale's messages; other loose files are not ours to judge.
      if (auto tag = LanguageTag::parse(entry.path().stem().string())) top_level_files.emplace_back(*tag, entry.path());
    }
  }

  for (const auto& folder : loaded.locale_folders) {
    MessageBundle& bundle = loaded.bundles[folder.tag];
    for (const auto& file : message_files_under(folder.path)) {
      const auto text = read_file(file);
      if (!text) continue;  // an unreadable file of a locale leaves its other files usable
      ZELT_TRY(add_file(bundle, *text, fs::relative(file, root, ec).string()));
    }
  }
  for (const auto& [tag, file] : top_level_files) {
    const auto text = read_file(file);
    if (!text) return std::unexpected(Error::format("cannot read the message file {}", file.string()));
    ZELT_TRY(add_file(loaded.bundles[tag], *text, file.filename().string()));
  }
  return loaded;
}

// How well an available locale serves a requested one; smaller is better, nothing when the
// languages differ. The exact tag comes first, then a less specific form of it ("zh" for "zh-CN"),
// then the same script and region with other variants, then another region of the same script,
// then anything else of the language.
std::optional<int> match_rank(const LanguageTag& requested, const LanguageTag& available) {
  if (requested.language() != available.language()) return std::nullopt;
  if (requested == available) return 0;
  const bool same_script = requested.script() == available.script();
  const bool same_region = requested.region() == available.region();
  if ((available.script().empty() || same_script) && (available.region().empty() || same_region) &&
      (available.variants().empty() || available.variants() == requested.variants()))
    return 1;
  if (same_script && same_region) return 2;
  if (same_script || available.script().empty() || requested.script().empty()) return 3;
  return 4;
}

}  // namespace

Catalogues Catalogues::load(const std::optional<std::filesystem::path>& folder, const CatalogueTables& tables) {
  Catalogues c;
  c.tables_ = tables;
  if (!folder) {
    c.load_error_ = Error("no locales folder was found");
  } else if (auto loaded = load_folder(*folder); !loaded) {
    c.load_error_ = std::move(loaded).error();
  } else {
    c.bundles_ = std::move(loaded->bundles);

    std::set<LanguageTag> tags;
    for (const auto& [tag, bundle] : c.bundles_) tags.insert(tag);
    tags.insert(en_us_tag());
    for (std::size_t k = 0; k < kCatalogueKinds; ++k) {
      const auto entries = tables.of(static_cast<CatalogueKind>(k));
      for (const auto& tag : tags) {
        std::vector<std::string> texts;
        texts.reserve(entries.size());
        for (const auto& entry : entries) texts.push_back(c.lookup(tag, entry.id, {}).value_or(std::string(entry.id)));
        c.text_tables_[k].emplace(tag, std::move(texts));
      }
    }

    // Completeness counts the ids of the agent and IDE catalogues once each, formatted by the
    // locale's own bundle alone with every argument empty.
    std::vector<const CatalogueEntry*> measured;
    std::set<std::string_view> seen;
    for (const auto& entries : {tables.ide, tables.agent}) {
      for (const auto& entry : entries) {
        if (seen.insert(entry.id).second) measured.push_back(&entry);
      }
    }
    for (const auto& folder_entry : loaded->locale_folders) {
      const LocaleMeta meta = read_locale_meta(folder_entry.path, folder_entry.name);
      LocaleInfo info{folder_entry.tag, meta.native_name, meta.english_name, folder_entry.path, meta.version};
      std::size_t translated = 0;
      if (const auto it = c.bundles_.find(folder_entry.tag); it != c.bundles_.end()) {
        for (const CatalogueEntry* entry : measured) {
          std::vector<MessageArg> empty_args;
          for (const auto name : entry->args) empty_args.push_back({name, ""});
          if (it->second.format(entry->id, empty_args)) ++translated;
        }
      }
      info.completeness = measured.empty() ? 1.0F
                                           : static_cast<float>(translated) / static_cast<float>(measured.size());
      info.status = status_for_completeness(info.completeness);
      c.locales_.push_back(std::move(info));
    }
    std::stable_sort(c.locales_.begin(), c.locales_.end(),
                     [](const LocaleInfo& a, const LocaleInfo& b) { return a.native_name < b.native_name; });
  }
  return c;
}

std::vector<const MessageBundle*> Catalogues::negotiate(const LanguageTag& tag) const {
  std::vector<std::tuple<int, const LanguageTag*, const MessageBundle*>> ranked;
  for (const auto& [available, bundle] : bundles_) {
    if (const auto rank = match_rank(tag, available)) ranked.emplace_back(*rank, &available, &bundle);
  }
  std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    return std::tie(std::get<0>(a), *std::get<1>(a)) < std::tie(std::get<0>(b), *std::get<1>(b));
  });
  std::vector<const MessageBundle*> out;
  for (const auto& r : ranked) out.push_back(std::get<2>(r));
  return out;
}

std::optional<std::string> Catalogues::lookup(const LanguageTag& tag, std::string_view id,
                                              std::span<const MessageArg> args) const {
  for (const MessageBundle* bundle : negotiate(tag)) {
    if (auto text = bundle->format(id, args)) return std::move(*text);
  }
  if (tag != en_us_tag()) {
    if (const auto it = bundles_.find(en_us_tag()); it != bundles_.end()) {
      if (auto text = it->second.format(id, args)) return std::move(*text);
    }
  }
  return std::nullopt;
}

std::optional<std::string> Catalogues::translate(const LanguageTag& tag, std::string_view id) const {
  if (!has_bundles()) return std::nullopt;
  if (auto text = lookup(tag, id, {})) return text;
  return lookup(en_us_tag(), id, {});
}

std::string Catalogues::translate_key_with_args(const LanguageTag& tag, std::string_view id,
                                                std::span<const MessageArg> args) const {
  if (!has_bundles()) return substitute_args(id, args);
  if (auto text = lookup(tag, id, args)) return std::move(*text);
  if (auto text = lookup(tag, id, {})) return substitute_args(*text, args);
  return substitute_args(id, args);
}

std::string_view Catalogues::text(CatalogueKind kind, const LanguageTag& tag, std::size_t number) const {
  const auto entries = tables_.of(kind);
  if (number >= entries.size()) return {};
  const auto& tables = text_tables_[static_cast<std::size_t>(kind)];
  auto it = tables.find(tag);
  if (it == tables.end()) it = tables.find(en_us_tag());
  if (it == tables.end() || number >= it->second.size()) return entries[number].id;
  return it->second[number];
}

std::string substitute_args(std::string_view text, std::span<const MessageArg> args) {
  std::string out(text);
  auto replace_all = [&out](const std::string& from, std::string_view to) {
    for (std::size_t pos = out.find(from); pos != std::string::npos; pos = out.find(from, pos + to.size()))
      out.replace(pos, from.size(), to);
  };
  for (const auto& arg : args) {
    replace_all(fmt::format("{{ ${} }}", arg.name), arg.value);
    replace_all(fmt::format("{{{}}}", arg.name), arg.value);
  }
  return out;
}

}  // namespace zelt::i18n
