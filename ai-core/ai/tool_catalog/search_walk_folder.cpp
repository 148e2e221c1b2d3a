#include "ai/tool_catalog/search_walk_folder.hpp"

#include <algorithm>
#include <system_error>

#include "ai/tool_catalog/execute/work_root.hpp"
#include "ai/tool_catalog/registry/turn_context.hpp"
#include "base/file_bytes.hpp"
#include "base/text_decoding.hpp"
#include "base/text_case.hpp"
#include "base/utf8.hpp"

namespace zelt::tools {
namespace {

namespace fs = std::filesystem;

bool skipped_name(const std::string& name) {
  return name.starts_with('.') || name == "node_modules" || name == "target";
}

std::string relative_text(const fs::path& root, const fs::path& path) {
  const fs::path relative = path.lexically_relative(root);
  if (relative.empty() || *relative.begin() == "..") return path.string();
  return relative.string();
}

// The first line whose lower-case form holds the query, trailing blanks removed; the query when
// the match spans lines.
std::string matching_line(std::string_view text, const std::string& lower_query) {
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto end = text.find('\n', start);
    const std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (base::unicode_lower(line).find(lower_query) != std::string::npos)
      return std::string(base::trim_unicode_space_end(line));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lower_query;
}


}  // namespace

std::expected<std::vector<fs::path>, std::string> search_roots(const ToolContext& context) {
  auto root = require_workspace_root(context);
  if (!root) return std::unexpected(std::move(root.error()));
  return std::vector<fs::path>{std::move(*root)};
}

std::expected<SearchWalkStatus, std::string> walk_search_folder(const fs::path& root, const fs::path& current,
                                                                const SearchWalkQuery& query,
                                                                std::vector<std::string>& matches, std::size_t cap,
                                                                SearchClock::time_point deadline) {
  std::error_code ec;
  fs::directory_iterator it(current, ec);
  if (ec) return std::unexpected(ec.message());
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (current_turn_cancelled()) return SearchWalkStatus::Aborted;
    if (matches.size() >= cap) return SearchWalkStatus::CapReached;
    if (SearchClock::now() >= deadline) return SearchWalkStatus::DeadlinePassed;
    const fs::directory_entry& entry = *it;
    const std::string name = entry.path().filename().string();
    if (skipped_name(name)) continue;
    std::error_code type_ec;
    if (entry.is_directory(type_ec)) {
      auto walked = walk_search_folder(root, entry.path(), query, matches, cap, deadline);
      if (!walked) return walked;
      if (*walked != SearchWalkStatus::Finished) return walked;
    } else if (entry.is_regular_file(type_ec)) {
      if (!query.content) {
        if (base::unicode_lower(name).find(query.lower_query) != std::string::npos)
          matches.push_back(relative_text(root, entry.path()));
      } else if (entry.file_size(type_ec) <= kSearchWalkMaxFileBytes && !type_ec) {
        auto bytes = base::read_file_bytes(entry.path());
        if (bytes && *bytes) {
          const std::string text = base::decode_text_auto(**bytes).text;
          if (base::unicode_lower(text).find(query.lower_query) != std::string::npos)
            matches.push_back(relative_text(root, entry.path()) + ":" + matching_line(text, query.lower_query));
        }
      }
    }
    if (matches.size() >= cap) return SearchWalkStatus::CapReached;
  }
  if (ec) return std::unexpected(ec.message());
  return SearchWalkStatus::Finished;
}

}  // namespace zelt::tools
