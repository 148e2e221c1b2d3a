// Knowledge entries rendered for the prompt and for the memory tools' listing.
#include "memory/knowledge/knowledge_rendering.hpp"

#include <gtest/gtest.h>

namespace zelt::memory {
namespace {

using memory_store::KnowledgeEntry;

KnowledgeEntry entry(std::int64_t id, std::string summary, std::string detail = "", std::string source = "") {
  KnowledgeEntry e;
  e.id = id;
  e.summary = std::move(summary);
  e.detail = std::move(detail);
  e.source_agent = std::move(source);
  return e;
}

TEST(KnowledgeRenderingTest, ASensitiveEntryIsMaskedWithoutThePolicy) {
  KnowledgeEntry secret = entry(7, "abcdefghij", "the detail", "coder");
  secret.sensitivity = 1;
  const permissions::SessionGrants granted{"knowledge_sensitive"};
  EXPECT_EQ(render_knowledge_for_prompt(secret, nullptr, nullptr, true),
            "- 🔒 [sensitive knowledge #7] ab••••ij (if unauthorized: request_security_permission "
            "policy=`knowledge_sensitive`; **if authorized, just call memory_knowledge_search**)");
  EXPECT_EQ(render_knowledge_for_prompt(secret, nullptr, &granted, true),
            "- **abcdefghij** — the detail (recorded by: coder) (scope: general)");
  EXPECT_EQ(render_knowledge_for_prompt(secret, nullptr, nullptr, false),
            "- 🔒 [敏感知识 #7] ab••••ij（若未授权：request_security_permission policy=`knowledge_sensitive`；"
            "**已授权则直接 memory_knowledge_search**）");
  const struct {
    const char* summary;
    const char* masked;
  } masks[] = {{"", ""}, {"ab", "••"}, {"abc", "••••••"}, {"abcdefgh", "••••••"}, {"机密条目一二三四五", "机密••••四五"}};
  for (const auto& m : masks) {
    SCOPED_TRACE(m.summary);
    KnowledgeEntry e = entry(1, m.summary);
    EXPECT_EQ(masked_knowledge_line(e, true).substr(0, std::string("🔒 [sensitive knowledge #1] ").size() + std::string(m.masked).size()),
              std::string("🔒 [sensitive knowledge #1] ") + m.masked);
  }
}

TEST(KnowledgeRenderingTest, ScopeDetailCutsAndTheRecorder) {
  KnowledgeEntry e = entry(3, "s", std::string(250, 'd'));
  e.scope = "Project";
  EXPECT_EQ(knowledge_scope_suffix(e, false), " （范围: general）");
  e.scope = "project";
  e.project_root = "/p";
  EXPECT_EQ(knowledge_scope_suffix(e, false), " （范围: project · 来源: /p）");
  EXPECT_EQ(knowledge_scope_suffix(e, true), " (scope: project · source: /p)");
  EXPECT_EQ(render_knowledge_for_prompt(e, nullptr, nullptr, false),
            "- **s** — " + std::string(200, 'd') + " （范围: project · 来源: /p）");
  const std::vector<KnowledgeEntry> list = {e, entry(4, "t", "", "agent-a")};
  EXPECT_EQ(render_knowledge_listing(list, nullptr, nullptr, false),
            "#3 · s\ns\n" + std::string(250, 'd') + " （范围: project · 来源: /p）\n---\n#4 · t\nt\n（记录者: agent-a） （范围: general）");
}

}  // namespace
}  // namespace zelt::memory
