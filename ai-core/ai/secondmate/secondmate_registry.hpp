// The secondmates an organisation lists in its `org.json`: registering, removing and listing
// them. An entry names the environment variable that holds the bearer token, never the token.
// Each operation reads `org.json`, changes the list and writes the whole definition back through
// its validation; no lock (of two changes at once the later write wins). Any thread; errors are
// the texts shown to the user and the model.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace zelt::secondmate {

// What a registration gives; every text is trimmed before it is stored.
struct SecondmateRegistration {
  std::string_view secondmate_id;
  std::string_view agent;  // an agent profile, or a role id that stands for the role's agent
  std::string_view host;
  std::string_view endpoint;
  std::string_view token_env;
  std::string_view mode;
  std::string_view workspace_key;
};

// Adds an entry to organisation `org_ref` (blank: the first): refused for an id that exists, a
// blank agent, a mode other than "report" and whatever the definition's validation refuses;
// blank endpoint, token variable and workspace key are left out of the entry.
std::expected<std::string, std::string> register_secondmate(const std::filesystem::path& project_root,
                                                            std::string_view org_ref,
                                                            const SecondmateRegistration& entry);

// Removes every entry with the trimmed id: "secondmate `{id}` 不存在" when there is none.
std::expected<std::string, std::string> remove_secondmate(const std::filesystem::path& project_root,
                                                          std::string_view org_ref, std::string_view secondmate_id);

// The entries, one line each, or "org `{id}` 没有 secondmates（用 secondmate_register 添加远端主机）".
std::expected<std::string, std::string> list_secondmates(const std::filesystem::path& project_root,
                                                         std::string_view org_ref);

}  // namespace zelt::secondmate
