#include "transport/port_opener.h"

#include <atomic>
#include <thread>
#include <utility>

#include "common/log.h"
#include "transport/port_problem.h"

namespace vantrel::transport {
namespace {

std::atomic<PortNotice> g_notice{nullptr};

void Notify(std::uint16_t port, std::string_view text) {
  if (const PortNotice notice = g_notice.load()) notice(port, text);
}

std::string Seconds(std::chrono::milliseconds span) {
  if (span < std::chrono::seconds(1)) return std::to_string(span.count()) + " ms";
  return std::to_string((span.count() + 500) / 1000) + " s";
}

}  // namespace

void SetPortNotice(PortNotice notice) { g_notice.store(notice); }

PortOpener::PortOpener(std::uint16_t port, int backlog, std::string lost, std::chrono::milliseconds retry)
    : port_(port), backlog_(backlog), lost_(std::move(lost)), retry_(retry) {}

platform::Socket PortOpener::TryOnce() {
  int error = 0;
  const platform::Socket socket = platform::ListenLoopback(port_, backlog_, &error);
  if (socket != platform::kNoSocket) {
    if (last_error_ != 0) {
      const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                first_failure_);
      WriteLog("port", "port " + std::to_string(port_) + " is open now, after " + Seconds(waited) + " of waiting");
      Notify(port_, {});
      last_error_ = 0;
    }
    return socket;
  }
  if (error == 0) error = -1;  // a failure the system gave no number for still counts as one
  if (error != last_error_) {
    // The holder is looked up only here: finding it can mean reading every process's table.
    const PortProblemFacts facts = FindPortProblem(port_, error);
    const std::string next =
        platform::PortClosedToThisUser(error) ? std::string() : "; trying again every " + Seconds(retry_);
    WriteLog(kTagFileError, PortProblemText(facts) + "; " + lost_ + next);
    Notify(port_, PortProblemTip(facts));
    if (last_error_ == 0) first_failure_ = std::chrono::steady_clock::now();
    last_error_ = error;
  }
  return platform::kNoSocket;
}

platform::Socket PortOpener::OpenWhenFree() {
  for (;;) {
    if (const platform::Socket socket = TryOnce(); socket != platform::kNoSocket) return socket;
    if (platform::PortClosedToThisUser(last_error_)) return platform::kNoSocket;
    std::this_thread::sleep_for(retry_);
  }
}

}  // namespace vantrel::transport
