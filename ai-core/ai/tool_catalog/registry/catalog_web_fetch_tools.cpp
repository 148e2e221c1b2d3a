// The web fetching tools: one page, one download, a whole site.
// Generated from the catalogue's text tables: every text is used byte for byte.
#include "ai/tool_catalog/registry/catalog_schema.hpp"

namespace zelt::tools::catalog {
namespace {

const EntryText kWebFetchToolsTexts[] = {
    // fetch_url
    {"fetch_url",
     "抓取网页并提取可读正文（宿主进程出网 + SSRF 公网校验；自动剔除导航/页脚；提供 query 时按相关性过滤；输出含标题/描述与链接引用编号表）。每 3 秒限 1 次（缓存命中不计），超 256KB 截断。个人站点证书过期可传 allow_insecure:true；远程渠道不可「信任」免确认。",
     [] {
       return object_schema(
           {
               {"url", prop("string", "网页完整 URL（含 https://）")},
               {"query", prop("string", "可选：搜索主题，用于按相关性过滤正文")},
               {"format", enum_prop({"full", "plain"}, "输出格式：full（默认，标题+正文+引用表）/plain（纯文本）")},
               {"cache", enum_prop({"auto", "bypass", "only"}, "缓存模式：auto（默认）/bypass/only")},
               {"allow_insecure", prop("boolean", "允许不安全 HTTPS（证书过期/自签名），默认 false")},
           },
           required({"url"}));
     }},
    // download_file
    {"download_file",
     "从 URL 下载文件保存到本地（受 file_sandbox 写根狱 + SSRF 公网校验）。自动处理重定向，最大 100MB；远程渠道不可「信任」免确认。",
     [] {
       return object_schema(
           {
               {"url", prop("string", "文件下载 URL")},
               {"save_path", prop("string", "保存路径，可选。默认保存到项目根目录，文件名从 URL 提取")},
           },
           required({"url"}));
     }},
    // copy_website
    {"copy_website",
     "递归下载网站页面（同域名内；宿主出网落盘 + SSRF 校验）。从入口 URL 开始，提取页内链接递归下载，还原完整站点结构。depth 默认 2，最大 5；远程渠道不可「信任」免确认。",
     [] {
       return object_schema(
           {
               {"url", prop("string", "网站入口 URL（含 https://）")},
               {"depth", prop("integer", "递归深度，默认 2，最大 5")},
               {"allow_insecure", prop("boolean", "允许不安全 HTTPS，默认 false")},
           },
           required({"url"}));
     }},
};

}  // namespace

std::span<const EntryText> web_fetch_tool_texts() { return kWebFetchToolsTexts; }

}  // namespace zelt::tools::catalog
