/*
 * Keeps one process-wide sink in an atomic; Report loads it once, so the pointer tested is the
 * pointer called.
 */
#include "platform/report.h"

#include <atomic>

namespace vantrel::platform {
namespace {

std::atomic<ReportSink> g_sink{nullptr};

}  // namespace

void SetReportSink(ReportSink sink) { g_sink = sink; }

void Report(std::string_view tag, std::string_view text) {
  if (const ReportSink sink = g_sink) sink(tag, text);
}

}  // namespace vantrel::platform
