#include "agent/panel/config_ui/choice_lists.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agent/panel/ui/panel_text.hpp"
#include "agent/panel/ui/widgets.hpp"
#include "base/text_case.hpp"

namespace zelt::panel {

using nlohmann::json;

namespace choices {
namespace {
constexpr ChoiceEntry kBackends[] = {{"local", "local"}, {"docker", "docker"}, {"ssh", "ssh"}};
constexpr ChoiceEntry kTransports[] = {{"auto", "auto"}, {"http", "http"}, {"sse", "sse"}};
constexpr ChoiceEntry kSmtpModes[] = {
    {"None", "agent-config-email-tls-none"}, {"StartTls", "STARTTLS"}, {"Tls", "TLS/SSL"}};
constexpr ChoiceEntry kImapModes[] = {
    {"Tls", "TLS/SSL"}, {"StartTls", "STARTTLS"}, {"None", "agent-config-email-tls-none"}};
constexpr ChoiceEntry kSwitchModes[] = {{"Auto", "agent-config-mode-auto"}, {"Manual", "agent-config-mode-manual"}};
constexpr ChoiceEntry kTiers[] = {{"Core", "Core"}, {"Standard", "Standard"}, {"Extended", "Extended"}};
constexpr ChoiceEntry kProfiles[] = {
    {"standard", "agent-config-tools-profile-standard"}, {"long_running", "agent-config-tools-profile-long"}};
constexpr ChoiceEntry kPlanModes[] = {{"auto", "agent-config-tools-plan-auto"},
                                      {"explore", "agent-config-tools-plan-explore"},
                                      {"execute", "agent-config-tools-plan-execute"}};
constexpr ChoiceEntry kTones[] = {{"Balanced", "agent-config-agents-tone-balanced"},
                                  {"Formal", "agent-config-agents-tone-formal"},
                                  {"Casual", "agent-config-agents-tone-casual"},
                                  {"Technical", "agent-config-agents-tone-technical"},
                                  {"Friendly", "agent-config-agents-tone-friendly"}};
constexpr ChoiceEntry kFetchBackends[] = {
    {"native", "agent-config-search-fetch-native"}, {"deepseek", "agent-config-search-fetch-deep-seek"}};
constexpr ChoiceEntry kProviders[] = {{"duck_duck_go", "agent-config-search-provider-duck-duck-go"},
                                      {"brave", "agent-config-search-provider-brave"},
                                      {"bing", "agent-config-search-provider-bing"},
                                      {"google_cse", "agent-config-search-provider-google"},
                                      {"serper", "agent-config-search-provider-serper"},
                                      {"deepseek", "agent-config-search-provider-deep-seek"},
                                      {"arxiv", "agent-config-search-provider-arxiv"},
                                      {"semantic_scholar", "agent-config-search-provider-semantic"},
                                      {"pubmed", "agent-config-search-provider-pub-med"}};
constexpr ChoiceEntry kToolModes[] = {{"client", "agent-config-client-tool-calls"}, {"server", "agent-config-server-exec"}};
constexpr ChoiceEntry kCapabilityTiers[] = {{"", "agent-config-fields-tier-follow"},
                                            {"Core", "agent-config-fields-tier-core"},
                                            {"Standard", "agent-config-tools-profile-standard"},
                                            {"Extended", "agent-config-fields-tier-extended"}};
constexpr ChoiceEntry kReviewerModes[] = {{"off", "agent-Tools-reviewer-off"},
                                          {"high", "agent-Tools-reviewer-high"},
                                          {"always", "agent-Tools-reviewer-always"}};
constexpr ChoiceEntry kDodLevels[] = {{"off", "agent-Tools-dod-strictness-off"},
                                      {"low", "agent-Tools-dod-strictness-low"},
                                      {"medium", "agent-Tools-dod-strictness-medium"},
                                      {"high", "agent-Tools-dod-strictness-high"}};
}  // namespace

const ChoiceList kTerminalBackend{"workflow_terminal_backend", "agent-config-tools-shell-backend", "local", false, kBackends};
const ChoiceList kMcpTransport{"panel_mcp_transport", "agent-config-tools-transport", "auto", false, kTransports};
const ChoiceList kSmtpTls{"smtp_tls", "agent-config-email-tls-mode", "None", true, kSmtpModes, 0};
const ChoiceList kImapTls{"imap_tls", "agent-config-email-tls-mode", "Tls", true, kImapModes, 2};
const ChoiceList kApiSwitchMode{"api_switch_mode", "agent-config-switch-mode", "Auto", true, kSwitchModes, 0, true};
const ChoiceList kToolTier{"workflow_max_tier", "agent-config-tools-max-tier", "Standard", false, kTiers};
const ChoiceList kTaskProfile{"workflow_profile", "agent-config-tools-profile", "standard", false, kProfiles, 0};
const ChoiceList kPlanMode{"workflow_plan_mode", "Plan Mode", "auto", false, kPlanModes, 0};
const ChoiceList kAgentTone{"agent_tone", "agent-config-agents-tone", "Balanced", true, kTones, 0};
const ChoiceList kFetchBackend{"search_fetch_provider", "agent-config-search-fetch-backend", "native", false, kFetchBackends};
const ChoiceList kSearchProvider{"search_provider", "agent-config-search-default-platform", "duck_duck_go", false, kProviders};
const ChoiceList kGatewayToolExecution{"gw_tool_mode", "agent-config-default-tool-execution", "client", false, kToolModes, 0};
const ChoiceList kCapabilityTier{"cap_tier_", "agent-config-fields-tier-limit", "", false, kCapabilityTiers, 0};
const ChoiceList kReviewerMode{"panel_reviewer_mode", "agent-Tools-reviewer", "high", false, kReviewerModes, -1, false, "high"};
const ChoiceList kDodLevel{"panel_dod_level", "agent-Tools-dod-strictness", "medium", false, kDodLevels, -1, false, "medium"};
}  // namespace choices

namespace {

int matching_entry(const ChoiceList& list, std::string_view bound) {
  for (std::size_t i = 0; i < list.entries.size(); ++i)
    if (list.entries[i].value == bound) return static_cast<int>(i);
  return -1;
}

}  // namespace

std::string choice_bound_text(const ChoiceList& list, const json* member) {
  if (member == nullptr || !member->is_string()) return std::string(list.fallback);
  std::string text = member->get<std::string>();
  if (text.empty() && list.empty_is_fallback) return std::string(list.fallback);
  return text;
}

std::string choice_shown_text(bool english, const ChoiceList& list, std::string_view bound) {
  int entry = matching_entry(list, bound);
  if (entry < 0 && !list.unmatched_text.empty()) return std::string(list.unmatched_text);
  if (entry < 0) entry = list.fallback_entry;
  if (entry < 0) return std::string(bound);
  return localized_text(english, list.entries[static_cast<std::size_t>(entry)].label);
}

void draw_choice_row(bool english, const ChoiceList& list, std::string& bound, std::string_view id_suffix) {
  ui::label(localized_text(english, list.row_label));
  ui::same_line();
  const int match = matching_entry(list, bound);
  std::vector<ui::ComboEntry> entries;
  for (std::size_t i = 0; i < list.entries.size(); ++i) {
    const bool selected = static_cast<int>(i) == match ||
                          (match < 0 && list.highlight_fallback && static_cast<int>(i) == list.fallback_entry);
    entries.push_back({localized_text(english, list.entries[i].label), selected});
  }
  const int picked =
      ui::combo(fmt::format("{}{}", list.id, id_suffix), choice_shown_text(english, list, bound), entries);
  if (picked >= 0) bound = std::string(list.entries[static_cast<std::size_t>(picked)].value);
}

void choice_member_row(bool english, const ChoiceList& list, json& object, std::string_view key) {
  if (!object.is_object()) object = json::object();
  const auto it = object.find(std::string(key));
  std::string bound = choice_bound_text(list, it == object.end() ? nullptr : &*it);
  draw_choice_row(english, list, bound);
  object[std::string(key)] = bound;
}

std::string normalize_search_provider(std::string_view text) {
  std::string lower = base::ascii_lower(text);
  if (lower == "google" || lower == "googlecse") return "google_cse";
  if (lower == "duckduckgo") return "duck_duck_go";
  if (lower == "semanticscholar") return "semantic_scholar";
  return lower;
}

void remove_listed_strings(std::vector<std::string>& list, std::span<const std::string> remove) {
  std::erase_if(list, [&](const std::string& s) { return std::find(remove.begin(), remove.end(), s) != remove.end(); });
}

void remove_objects_by_id(json& array, std::string_view id) {
  if (!array.is_array()) return;
  json kept = json::array();
  for (json& item : array) {
    const bool match = item.is_object() && item.contains("id") && item["id"].is_string() && item["id"] == id;
    if (!match) kept.push_back(std::move(item));
  }
  array = std::move(kept);
}

void remove_string_values(json& array, std::string_view text) {
  if (!array.is_array()) return;
  json kept = json::array();
  for (json& item : array)
    if (!(item.is_string() && item == text)) kept.push_back(std::move(item));
  array = std::move(kept);
}

}  // namespace zelt::panel
