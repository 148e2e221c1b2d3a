#include "ai/tool_catalog/execute/offered_tools.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "ai/tool_catalog/execute/tool_body_registry.hpp"
#include "ai/tool_catalog/registry/builtin_tool_catalog.hpp"
#include "ai/tool_catalog/registry/tool_def_lists.hpp"
#include "ai/tool_catalog/registry/tool_def_lookup.hpp"
#include "ai/tool_catalog/registry/tool_names.hpp"

namespace zelt::tools {
namespace {

using json = nlohmann::json;

bool has_body(std::string_view dispatch_name) {
  return has_tool_body(dispatch_name, ToolRoad::Dispatcher) || has_tool_body(dispatch_name, ToolRoad::Approved);
}

// The `action` enumeration of a definition's parameters; null when it has none.
json* action_values(json& definition) {
  const json::json_pointer pointer("/function/parameters/properties/action/enum");
  if (!definition.contains(pointer)) return nullptr;
  json& values = definition[pointer];
  return values.is_array() ? &values : nullptr;
}

// Whether a call of the built-in `tool` with `action` (a string; null for a call without one)
// reaches a body.
bool action_runs(const std::string& tool, const json& action) {
  if (action.is_null()) return has_body(dispatch_tool_name(tool, json::object()));
  return action.is_string() && has_body(dispatch_tool_name(tool, json{{"action", action}}));
}

// Whether the definition stays, its enumeration trimmed to the actions that run.
bool runs(json& definition) {
  const auto name = tool_definition_name(definition);
  if (!name || !is_builtin_tool_name(*name)) return true;
  const std::string tool(*name);
  json* actions = action_values(definition);
  if (!actions) return action_runs(tool, nullptr);
  std::erase_if(actions->get_ref<json::array_t&>(), [&](const json& action) { return !action_runs(tool, action); });
  return !actions->empty();
}

// What decides whether a catalogue entry is offered, read from the body table once for each of
// its generations: the bodies of the entry's dispatch names (the name itself, or one for each
// `action` value) on either road. With a body that needs no service the entry is simply in;
// otherwise it is in while one of `predicates` answers true (none: no body at all). The
// predicates are asked on each call, since a service slot may be filled or emptied at any time.
struct EntryOffer {
  bool always = false;
  std::vector<ToolBodyAvailable> predicates;

  bool offered() const {
    return always || std::any_of(predicates.begin(), predicates.end(), [](const ToolBodyAvailable& p) { return p(); });
  }
};

struct OfferPlan {
  std::uint64_t generation = 0;
  std::vector<EntryOffer> entries;  // in catalogue order
  std::vector<std::size_t> conditional;  // the entries offered by their predicates' answers

  // The last list made from the plan for each tier asked, with the answers of its conditional
  // entries ('1' offered, '0' not): made again only when those differ.
  struct Made {
    config::ToolTier tier;
    std::string answers;
    std::string text;
  };
  mutable std::mutex mu;
  mutable std::vector<Made> made;  // guarded by mu
};

void add_bodies_of(EntryOffer& offer, std::string_view dispatch_name) {
  for (const ToolRoad road : {ToolRoad::Dispatcher, ToolRoad::Approved}) {
    if (offer.always) return;
    auto available = tool_body_availability(dispatch_name, road);
    if (!available) continue;
    if (!*available) {
      offer.always = true;
      offer.predicates.clear();
      return;
    }
    offer.predicates.push_back(std::move(*available));
  }
}

EntryOffer offer_of(const ToolDef& entry) {
  const json* actions = nullptr;
  if (entry.parameters.is_object())
    if (auto properties = entry.parameters.find("properties"); properties != entry.parameters.end() && properties->is_object())
      if (auto action = properties->find("action"); action != properties->end() && action->is_object())
        if (auto values = action->find("enum"); values != action->end() && values->is_array()) actions = &*values;
  EntryOffer offer;
  if (actions == nullptr) {
    add_bodies_of(offer, dispatch_action_name(entry.name, {}));
    return offer;
  }
  for (const json& action : *actions)
    if (action.is_string()) add_bodies_of(offer, dispatch_action_name(entry.name, action.get_ref<const std::string&>()));
  return offer;
}

// The plan of the body table's current generation, made on the first call after a change.
std::shared_ptr<const OfferPlan> current_offer_plan() {
  struct Cell {
    std::mutex mu;
    std::shared_ptr<const OfferPlan> plan;  // guarded by mu
  };
  static auto* cell = new Cell;  // never destroyed: an agent prompt may be made during exit
  // Read before the table is: a change during the making bumps it past the plan's generation.
  const std::uint64_t generation = tool_body_generation();
  std::lock_guard lock(cell->mu);
  if (cell->plan && cell->plan->generation == generation) return cell->plan;
  auto plan = std::make_shared<OfferPlan>();
  plan->generation = generation;
  for (const ToolDef& entry : builtin_tool_catalog()) {
    plan->entries.push_back(offer_of(entry));
    if (!plan->entries.back().always && !plan->entries.back().predicates.empty())
      plan->conditional.push_back(plan->entries.size() - 1);
  }
  cell->plan = plan;
  return plan;
}

}  // namespace

void keep_tools_with_bodies(json& list) {
  if (!list.is_array()) return;
  std::erase_if(list.get_ref<json::array_t&>(), [](json& definition) { return !runs(definition); });
}

std::string running_tool_names_up_to_tier(config::ToolTier max_tier) {
  const auto plan = current_offer_plan();
  const std::span<const ToolDef> catalogue = builtin_tool_catalog();
  // Each predicate asked once; the entries without one are the same for every call on the plan.
  std::string answers;
  for (const std::size_t i : plan->conditional)
    answers.push_back(catalogue[i].tier <= max_tier && plan->entries[i].offered() ? '1' : '0');
  {
    std::lock_guard lock(plan->mu);
    for (const auto& made : plan->made)
      if (made.tier == max_tier && made.answers == answers) return made.text;
  }
  std::vector<bool> offered(plan->entries.size());
  for (std::size_t i = 0; i < offered.size(); ++i) offered[i] = plan->entries[i].always;
  for (std::size_t k = 0; k < plan->conditional.size(); ++k) offered[plan->conditional[k]] = answers[k] == '1';
  std::string text = tool_names_up_to_tier(max_tier, [&](const ToolDef& entry) {
    const auto index = static_cast<std::size_t>(&entry - catalogue.data());
    return index < offered.size() && offered[index];
  });
  std::lock_guard lock(plan->mu);
  std::erase_if(plan->made, [&](const OfferPlan::Made& made) { return made.tier == max_tier; });
  plan->made.push_back({max_tier, std::move(answers), text});
  return text;
}

}  // namespace zelt::tools
