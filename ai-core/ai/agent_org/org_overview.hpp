// The short overview of every agent organisation of a project: one header line with the number of
// organisation folders, then one line per organisation that loads, with its kind, roles, work
// items (and how many are open), budget, trading mode and secondmates. The organisation tool's
// overview shows it. It only reads the organisation folders. Any thread (blocking file reads).
#pragma once

#include <filesystem>
#include <string>

namespace zelt::agent_org {

// "当前项目没有 Agent Org。" for a project without organisation folders; otherwise
// "当前项目 Agent Org（{n} 个，互相隔离）：" (n counts every folder, also one whose `org.json` does
// not load) and for each folder that loads, in folder order,
// "\n- {id}（{name}）· {kind} · roles={n} · items={n}（open {n}）· {budget}", then " · trading={mode}"
// and " · secondmates={n}" when it has them. Kind: "program · teams={a,b}" or "team". Budget:
// "budget=?" when its usage does not read, "budget=none" without limits, else
// "tokens={used}/{limit} cost=${used:.4}/${limit:.2} enforce={b} exceeded={b}", a missing limit "∞".
// Items that do not list count as none. Never fails.
std::string org_overview_text(const std::filesystem::path& project_root);

}  // namespace zelt::agent_org
