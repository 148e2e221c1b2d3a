// The data analysis, e-mail and media tools.
// Generated from the catalogue's text tables: every text is used byte for byte.
#include "ai/tool_catalog/registry/catalog_schema.hpp"

namespace zelt::tools::catalog {
namespace {

const EntryText kDataMailMediaToolsTexts[] = {
    // data_analyze
    {"data_analyze",
     "数据分析（合并工具）：parse=解析 CSV/TSV/Excel 摘要（path, max_rows）；stats=描述性统计（path, column）；clean=数据清洗（path, columns/fill_method/outlier_method）；normalize=归一化（path, column, method）；regression=一元线性回归（path, x_column, y_column）",
     [] {
       return object_schema(
           {
               {"action", enum_prop({"parse", "stats", "clean", "normalize", "regression"})},
               {"path", prop("string", "**五个 action 都必填**：要分析的表格文件（CSV/TSV/Excel，相对项目根解析）")},
               {"max_rows", prop("integer", "parse：预览前几行（默认 10）")},
               {"column", prop("string", "stats/normalize：针对哪一列（stats 省略=全部数值列；normalize **必填**）")},
               {"columns", prop("string", "clean：只处理这几列（多个用逗号分隔；省略=全部）")},
               {"method", prop("string", "normalize：归一化方法（默认 min_max）")},
               {"fill_method", prop("string", "clean：缺失值填充方法（默认 mean）")},
               {"outlier_method", prop("string", "clean：离群值处理方法（默认 none=不处理）")},
               {"x_column", prop("string", "regression：**必填**，自变量列")},
               {"y_column", prop("string", "regression：**必填**，因变量列")},
           },
           required({"action"}));
     }},
    // email
    {"email",
     "邮件（合并工具，需确认）：compose=打开默认客户端撰写（mailto）；send=SMTP 发信（to, subject, body 或 body_file）；check=IMAP 查收（uid/include_read/limit）；download=下载附件（uid, attachment）",
     [] {
       return object_schema(
           {
               {"action", enum_prop({"compose", "send", "check", "download"})},
               {"to", prop("string", "compose/send：收件人（多个用逗号分隔）—— **这两个 action 必填**")},
               {"cc", prop("string", "compose/send：抄送")},
               {"bcc", prop("string", "send：密送")},
               {"subject", prop("string", "compose/send：主题")},
               {"body", prop("string", "compose/send：正文（纯文本）。与 body_file 二选一，同时给会合并")},
               {"html_body", prop("string", "send：HTML 正文")},
               {"body_file",
                prop("string", "compose/send：从文件读正文（相对项目根解析）—— 长正文用这个，别硬塞进 body")},
               {"html_body_file", prop("string", "send：从文件读 HTML 正文")},
               {"from", prop("string", "send：发件人（省略用配置里的）")},
               {"attachments", prop("string", "send：附件路径，多个用分隔符隔开")},
               {"uid", prop("string", "check：只查这一封（IMAP uid）；download：**必填**，要下载哪封的附件")},
               {"include_read", prop("boolean", "check：是否包含已读邮件（省略=false 只看未读）")},
               {"limit", prop("integer", "check：最多列几封（默认 10）")},
               {"attachment", prop("string", "download：**必填**，附件文件名（来自 check 的输出）")},
               {"save_path", prop("string", "download：存到哪个目录（省略用默认下载目录）")},
           },
           required({"action"}));
     }},
    // media
    {"media",
     "媒体 API（合并工具）：list=列出档案；image=文生图（prompt, size）；audio=语音（sub_action: tts 合成 / transcribe 转写，省略=tts）；video=文生视频（prompt）；deliver_to_user=是否把结果推给用户（默认 true）",
     [] {
       return object_schema(
           {
               {"action", enum_prop({"list", "image", "audio", "video"})},
               {"sub_action",
                enum_prop({"tts", "transcribe"}, "audio：tts=语音合成（默认）；transcribe=转写音频文件（需 path）")},
               {"prompt", prop("string", "image/video：生成提示词（**必填**）")},
               {"text", prop("string", "audio（tts）：要合成的文本（**必填**）")},
               {"path", prop("string", "audio（transcribe）：要转写的音频文件路径（相对项目根）")},
               {"voice", prop("string", "audio（tts）：音色名")},
               {"size", prop("string", "image：尺寸（如 1024x1024）")},
               {"profile_id", prop("string", "用哪个档案的 API 配置（省略=默认）")},
               {"deliver_to_user",
                prop("boolean", "image/audio/video：是否把生成结果加入远程出站队列发给用户（默认 true）")},
           },
           required({"action"}));
     }},
};

}  // namespace

std::span<const EntryText> data_mail_media_tool_texts() { return kDataMailMediaToolsTexts; }

}  // namespace zelt::tools::catalog
