#pragma once
// The question whether a page may use the devices, with the buttons Allow and Block. The answer
// (allow, block, closed, timeout) goes back to the service under the question's number.
#include <string>

namespace vantrel::desktop {

void AskAboutPage(int id, int wait_ms, const std::string& origin, bool chinese);
// The service has stopped waiting: the dialog goes without an answer.
void CancelQuestion(int id);

}  // namespace vantrel::desktop
