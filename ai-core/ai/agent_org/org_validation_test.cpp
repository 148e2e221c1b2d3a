#include "ai/agent_org/org_validation.hpp"

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace zelt::agent_org {
namespace {

// A small valid definition: a lead and a builder that runs commands, one channel, one secondmate.
OrgDefinition validation_base() {
  OrgDefinition d;
  d.id = "acme";
  d.name = "Acme";
  d.coordinator = "lead";
  d.workspace = ".zelt-agent/org/acme";
  OrgRole lead;
  lead.id = "lead";
  lead.name = "Lead";
  lead.agent = "firstmate";
  lead.capabilities = {"read", "plan", "delegate"};
  OrgRole builder;
  builder.id = "builder";
  builder.name = "Builder";
  builder.agent = "developer";
  builder.capabilities = {"read", "write"};
  builder.tools = {"run_shell_command"};
  d.roles = {lead, builder};
  OrgChannel floor;
  floor.id = "floor";
  floor.members = {"lead", "builder"};
  floor.im_sources = {"telegram:42"};
  d.channels = {floor};
  Secondmate remote;
  remote.id = "remote";
  remote.agent = "developer";
  remote.host = "worker.lan:9876";
  d.secondmates = {remote};
  return d;
}

struct ValidationCase {
  const char* what;
  std::function<void(OrgDefinition&)> change;
  std::string message;  // empty: still valid
};

void expect_validation(const std::vector<ValidationCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OrgDefinition d = validation_base();
    c.change(d);
    EXPECT_EQ(validate_org_definition(d).value_or(""), c.message);
  }
}

TEST(OrgValidation, TheBaseIsValid) { EXPECT_EQ(validate_org_definition(validation_base()), std::nullopt); }

// The first broken rule is the one reported: each row breaks one rule, some two, and the earlier
// rule's message wins.
TEST(OrgValidation, IdWorkspaceKindRolesAndCoordinator) {
  expect_validation({
      {"bad id", [](OrgDefinition& d) { d.id = "a b"; }, "非法 id `a b`（只允许字母/数字/-/_）"},
      {"bad id before bad workspace", [](OrgDefinition& d) { d.id = ""; d.workspace = "/tmp"; },
       "org/work item id 不能为空且不能超过 64 字符"},
      {"workspace with a final slash", [](OrgDefinition& d) { d.workspace = ".zelt-agent/org/acme/"; },
       "org workspace 必须是 `.zelt-agent/org/acme`（收到 `.zelt-agent/org/acme/`），禁止指向任意目录"},
      {"workspace with backslashes", [](OrgDefinition& d) { d.workspace = ".zelt-agent\\org\\acme"; },
       "org workspace 必须是 `.zelt-agent/org/acme`（收到 `.zelt-agent\\org\\acme`），禁止指向任意目录"},
      {"workspace with blanks around", [](OrgDefinition& d) { d.workspace = "  .zelt-agent/org/acme "; }, ""},
      {"no roles", [](OrgDefinition& d) { d.roles.clear(); }, "org 至少需要一个角色"},
      {"team with teams", [](OrgDefinition& d) { d.teams = {"x"}; }, "普通团队不能有 teams；多团队请用 kind=program"},
      {"program without teams", [](OrgDefinition& d) { d.kind = OrgKind::Program; }, "program 至少需要一个子团队"},
      {"program listing itself", [](OrgDefinition& d) { d.kind = OrgKind::Program; d.teams = {"x", "acme"}; },
       "program 不能把自身列为子团队"},
      {"program with a bad team id", [](OrgDefinition& d) { d.kind = OrgKind::Program; d.teams = {"a/b"}; },
       "非法 id `a/b`（只允许字母/数字/-/_）"},
      {"program listing a team twice", [](OrgDefinition& d) { d.kind = OrgKind::Program; d.teams = {"x", "y", "x"}; },
       "重复子团队 id `x`"},
      {"program", [](OrgDefinition& d) { d.kind = OrgKind::Program; d.teams = {"x", "y"}; }, ""},
      {"role with a blank agent", [](OrgDefinition& d) { d.roles[1].agent = "  "; },
       "org/work item id 不能为空且不能超过 64 字符"},
      {"role with a padded agent", [](OrgDefinition& d) { d.roles[0].agent = " firstmate "; }, ""},
      {"repeated role", [](OrgDefinition& d) { d.roles[1].id = "lead"; }, "重复角色 id `lead`"},
      {"capital capability", [](OrgDefinition& d) { d.roles[1].capabilities = {"Write"}; },
       "角色 `builder` 的 capability `Write` 不在允许集合中"},
      {"every capability word",
       [](OrgDefinition& d) {
         d.roles[1].capabilities = {"read", "plan", "write", "review", "report", "execute", "approve", "external",
                                    "delegate"};
       },
       ""},
      {"coordinator with blanks", [](OrgDefinition& d) { d.coordinator = " lead"; }, "coordinator ` lead` 不在 roles 中"},
      {"coordinator by name", [](OrgDefinition& d) { d.coordinator = "Lead"; }, "coordinator `Lead` 不在 roles 中"},
  });
}

TEST(OrgValidation, ChannelsAndTheirSources) {
  expect_validation({
      {"bad channel kind", [](OrgDefinition& d) { d.allowed_channel_kinds = {" Tele "}; },
       "allowed_channel_kinds 含非法渠道类型 `Tele`（只允许小写字母/数字/-/_）"},
      {"blank channel kind", [](OrgDefinition& d) { d.allowed_channel_kinds = {"  "}; },
       "allowed_channel_kinds 含非法渠道类型 ``（只允许小写字母/数字/-/_）"},
      {"repeated channel", [](OrgDefinition& d) { d.channels.push_back(d.channels[0]); d.channels[1].im_sources.clear(); },
       "重复通道 id `floor`"},
      {"capital mode", [](OrgDefinition& d) { d.channels[0].mode = "Pairing"; },
       "通道 `floor` 的 mode 只能是 pairing/open（收到 `Pairing`）"},
      {"mode with blanks", [](OrgDefinition& d) { d.channels[0].mode = " pairing "; }, ""},
      {"open mode", [](OrgDefinition& d) { d.channels[0].mode = "open"; }, ""},
      {"unknown member", [](OrgDefinition& d) { d.channels[0].members.push_back(" ghost "); },
       "通道 `floor` 引用了不存在的角色 `ghost`"},
      {"blank member skipped", [](OrgDefinition& d) { d.channels[0].members.push_back(" "); }, ""},
      {"unknown allowed role", [](OrgDefinition& d) { d.channels[0].allowed_roles = {"ops"}; },
       "通道 `floor` 引用了不存在的角色 `ops`"},
      {"default role outside members",
       [](OrgDefinition& d) { d.channels[0].members = {"lead"}; d.channels[0].default_role = "builder"; },
       "通道 `floor` 的 default_role `builder` 不在 members 中"},
      {"default role among members", [](OrgDefinition& d) { d.channels[0].default_role = "builder"; }, ""},
      {"same source in two channels",
       [](OrgDefinition& d) {
         OrgChannel other;
         other.id = "other";
         other.im_sources = {"telegram:42"};
         d.channels.push_back(other);
       },
       "重复的 IM source `telegram:42`"},
      {"kind not allowed", [](OrgDefinition& d) { d.allowed_channel_kinds = {"lark"}; },
       "通道 `floor` 的 source `telegram:42` 渠道类型不在 allowed_channel_kinds 中"},
      {"kind allowed", [](OrgDefinition& d) { d.allowed_channel_kinds = {"lark", "telegram"}; }, ""},
      {"bad source", [](OrgDefinition& d) { d.channels[0].im_sources = {"telegram"}; },
       "IM source `telegram` 必须形如 `kind:id`"},
  });
}

TEST(OrgValidation, OneImSource) {
  const struct {
    std::string source;
    const char* message;
  } cases[] = {
      {" telegram:42 ", ""},
      {"lark:oc_1:x", ""},
      {"", "IM source 不能为空且不得超过 200 字节"},
      {"   ", "IM source 不能为空且不得超过 200 字节"},
      {"t:" + std::string(198, 'x'), ""},
      {"t:" + std::string(199, 'x'), "IM source 不能为空且不得超过 200 字节"},
      {"tele gram:1", "IM source `tele gram:1` 不得包含空白/控制字符"},
      {"telegram:1\x01", "IM source `telegram:1\x01` 不得包含空白/控制字符"},
      {"telegram:1\xC2\x85x", "IM source `telegram:1\xC2\x85x` 不得包含空白/控制字符"},
      {"telegram", "IM source `telegram` 必须形如 `kind:id`"},
      {":42", "IM source `:42` 的 kind/id 不能为空"},
      {"telegram:", "IM source `telegram:` 的 kind/id 不能为空"},
      {"Telegram:42", "IM source `Telegram:42` 的 kind 只能包含小写字母/数字/-/_"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(validate_im_source(c.source).value_or(""), c.message);
  }
}

TEST(OrgValidation, TradingAndBudget) {
  const auto trading = [](std::string mode, double notional = 10000.0) {
    return [=](OrgDefinition& d) { d.trading = TradingPolicy{mode, false, notional, true}; };
  };
  const auto two_executors = [](OrgDefinition& d) {
    d.trading = TradingPolicy{};
    d.roles[0].capabilities.push_back("execute");
  };
  const auto no_executor = [](std::string mode) {
    return [=](OrgDefinition& d) {
      d.trading = TradingPolicy{mode, false, 1.0, true};
      d.roles[1].tools.clear();
    };
  };
  expect_validation({
      {"paper", trading("paper"), ""},
      {"capital mode", trading(" PAPER "), ""},
      {"live mode", trading("live"), "交易模板 mode=`live` 不允许；只允许 research/paper/testnet"},
      {"allow_live", [](OrgDefinition& d) { d.trading = TradingPolicy{.allow_live = true}; },
       "交易模板禁止 allow_live=true（P2 不接真钱/主网）"},
      {"no ticket", [](OrgDefinition& d) { d.trading = TradingPolicy{.require_ticket = false}; },
       "交易模板必须 require_ticket=true（逐票用户批准）"},
      {"zero notional", trading("paper", 0.0), "max_order_notional 必须是正数"},
      {"negative notional", trading("paper", -5.0), "max_order_notional 必须是正数"},
      {"infinite notional", trading("paper", std::numeric_limits<double>::infinity()), "max_order_notional 必须是正数"},
      {"paper with two executors", two_executors, "paper/testnet 模式必须恰好 1 个执行角色（当前 2 个）"},
      {"testnet with none", no_executor("testnet"), "paper/testnet 模式必须恰好 1 个执行角色（当前 0 个）"},
      {"research with none", no_executor("research"), ""},
      {"research with two",
       [](OrgDefinition& d) {
         d.trading = TradingPolicy{.mode = "research"};
         d.roles[0].capabilities.push_back("execute");
       },
       "research 模式最多允许 1 个执行角色"},
      {"no limits", [](OrgDefinition& d) { d.budget = OrgBudget{}; }, ""},
      {"zero tokens", [](OrgDefinition& d) { d.budget = OrgBudget{.max_tokens = 0}; },
       "budget.max_tokens 必须大于 0（或省略表示不设限）"},
      {"negative zero cost", [](OrgDefinition& d) { d.budget = OrgBudget{.max_cost_usd = -0.0}; }, ""},
      {"negative cost", [](OrgDefinition& d) { d.budget = OrgBudget{.max_cost_usd = -1.0}; },
       "budget.max_cost_usd 必须是有限非负数"},
      {"infinite cost", [](OrgDefinition& d) { d.budget = OrgBudget{.max_cost_usd = std::nan("")}; },
       "budget.max_cost_usd 必须是有限非负数"},
  });
}

TEST(OrgValidation, SecondmatesAndSecretKeys) {
  const auto with = [](std::function<void(Secondmate&)> change) {
    return [=](OrgDefinition& d) { change(d.secondmates[0]); };
  };
  expect_validation({
      {"repeated id", [](OrgDefinition& d) { d.secondmates.push_back(d.secondmates[0]); }, "重复 secondmate id `remote`"},
      {"bad id", with([](Secondmate& s) { s.id = "re mote"; }), "非法 id `re mote`（只允许字母/数字/-/_）"},
      {"blank agent", with([](Secondmate& s) { s.agent = " "; }), "secondmate `remote` 需要 agent"},
      {"agent by role id", with([](Secondmate& s) { s.agent = "builder"; }), ""},
      {"unknown agent", with([](Secondmate& s) { s.agent = "ghost"; }),
       "secondmate `remote` 的 agent `ghost` 不是 org 角色或角色映射的 agent"},
      {"host with a path", with([](Secondmate& s) { s.host = "h/x"; }),
       "secondmate `remote` 的 host 只能是主机名（可带端口），不得含路径/用户信息"},
      {"host with user", with([](Secondmate& s) { s.host = "u@h"; }),
       "secondmate `remote` 的 host 只能是主机名（可带端口），不得含路径/用户信息"},
      {"bracketed host", with([](Secondmate& s) { s.host = "[::1]:9876"; }), ""},
      {"no address", with([](Secondmate& s) { s.host = " "; }), "secondmate `remote` 至少需要 host 或 endpoint"},
      {"endpoint only", with([](Secondmate& s) { s.host.clear(); s.endpoint = "https://w.lan:9876"; }), ""},
      {"capital scheme", with([](Secondmate& s) { s.endpoint = "HTTPS://w.lan"; }),
       "secondmate `remote` 的 endpoint 必须是 http(s) 地址"},
      {"endpoint with a query", with([](Secondmate& s) { s.endpoint = "https://w.lan/?k=1"; }),
       "secondmate `remote` 的 endpoint 不得包含用户信息/查询串/片段（密钥用 token_env 引用）"},
      {"endpoint with a fragment", with([](Secondmate& s) { s.endpoint = "http://w.lan#x"; }),
       "secondmate `remote` 的 endpoint 不得包含用户信息/查询串/片段（密钥用 token_env 引用）"},
      {"small token_env", with([](Secondmate& s) { s.token_env = "sm_token"; }),
       "secondmate `remote` 的 token_env 必须是环境变量名（大写字母/数字/下划线），不得存密钥值"},
      {"token_env from a digit", with([](Secondmate& s) { s.token_env = "1TOKEN"; }),
       "secondmate `remote` 的 token_env 必须是环境变量名（大写字母/数字/下划线），不得存密钥值"},
      {"token_env", with([](Secondmate& s) { s.token_env = " _SM_TOKEN2 "; }), ""},
      {"other mode", with([](Secondmate& s) { s.mode = " execute "; }),
       "secondmate `remote` 的 mode `execute` 当前未开放（P1 仅支持 report）"},
      {"long workspace key", with([](Secondmate& s) { s.workspace_key = std::string(65, 'k'); }),
       "secondmate `remote` 的 workspace_key 只能包含字母/数字/中划线/下划线"},
      {"workspace key of 64", with([](Secondmate& s) { s.workspace_key = std::string(64, 'k'); }), ""},
      {"secret-looking skill is a value, not a key", [](OrgDefinition& d) { d.roles[0].skills = {"password"}; }, ""},
  });
  EXPECT_TRUE(is_env_var_name("A"));
  EXPECT_FALSE(is_env_var_name(""));
  EXPECT_FALSE(is_env_var_name("A-B"));
}

}  // namespace
}  // namespace zelt::agent_org
