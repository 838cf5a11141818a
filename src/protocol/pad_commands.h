#pragma once
// The nine commands that drive the pad and the page on its screen. They send no reply of their
// own: errors come from the extended-mode check and the pad binding, results later through the
// pad's callback.
#include <string>

namespace vantrel::protocol {

void PiboExtendUrl(const std::string& url);
void PiboCloseUrl();
void PiboRegisterBtn(const std::string& list);
void PiboStartSign(const std::string& list);
void PiboCloseSign();
void PiboStartFinger(const std::string& number);
void PiboStartFingerOnly(const std::string& list);
void PiboSetTitle(const std::string& list);
void PiboMouseEnable(const std::string& number);

}  // namespace vantrel::protocol
