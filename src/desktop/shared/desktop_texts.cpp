/*
 * Builds the question about a page in the desktop's language, with separate wording where there is
 * no origin to name.
 */
#include "desktop/shared/desktop_texts.h"

namespace vantrel::desktop {

std::string PageQuestionText(std::string_view origin, bool chinese_desktop) {
  if (origin == "null") {
    return DesktopText{"A page opened from a file wants to use the signature pad, the camera and the identity card "
                       "reader on this computer. This answer holds for this one time.",
                       "从文件打开的网页想要使用本机的签名板、摄像头和身份证读卡器。此次回答只对这一次有效。"}
        .In(chinese_desktop);
  }
  // The origin comes first in both languages; each text brings the space that parts it from the
  // origin.
  return std::string(origin) +
         DesktopText{" wants to use the signature pad, the camera and the identity card reader on this computer.",
                     " 想要使用本机的签名板、摄像头和身份证读卡器。"}
             .In(chinese_desktop);
}

}  // namespace vantrel::desktop
