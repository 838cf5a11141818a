#pragma once
// The fixed texts the user reads on the desktop: the question about a page, the tray's menu and
// its confirmation. English and Chinese, UTF-8; the Windows dialogs and the Linux desktop
// companion show the same words.
#include <string>
#include <string_view>

namespace vantrel::desktop {

struct DesktopText {
  const char* english;
  const char* chinese;
  const char* In(bool chinese_desktop) const { return chinese_desktop ? chinese : english; }
};

// The name the tray's tip, the dialogs' captions and MainWindow carry.
inline constexpr const char* kServiceName = "ZEKT Multi-function Service";

inline constexpr DesktopText kAllowText{"Allow", "允许"};
inline constexpr DesktopText kBlockText{"Block", "阻止"};
inline constexpr DesktopText kForgetPagesItem{"Forget allowed pages", "忘记已允许的网页"};
inline constexpr DesktopText kExitItem{"Exit", "退出"};
inline constexpr DesktopText kForgetPagesConfirmation{
    "Forget every page you allowed or blocked? Each will be asked about again when it next connects.",
    "要忘记所有已允许或已阻止的网页吗？这些网页下次连接时将再次询问。"};

// The question whether the page of `origin` ("null" for a page opened from a file) may use the
// devices.
std::string PageQuestionText(std::string_view origin, bool chinese_desktop);

}  // namespace vantrel::desktop
