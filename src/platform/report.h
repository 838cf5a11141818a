#pragma once
// Lines that platform code has for the service's log. Platform code knows nothing of the log itself:
// start-up installs the sink that writes them, before anything that may report.
#include <string_view>

namespace vantrel::platform {

using ReportSink = void (*)(std::string_view tag, std::string_view text);

void SetReportSink(ReportSink sink);

// Hands one line to the sink; without one it goes nowhere.
void Report(std::string_view tag, std::string_view text);

}  // namespace vantrel::platform
