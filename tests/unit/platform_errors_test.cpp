// The system's causes carried to the log: the words for an error number, and who holds a port.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "platform/net.h"
#include "platform/port_holder.h"
#include "platform/system_error.h"

namespace vantrel::platform {
namespace {

// Wine's TCP table names no owning process, so who holds a port cannot be told under it.
bool SystemNamesPortOwners() {
#ifdef _WIN32
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return !(ntdll && GetProcAddress(ntdll, "wine_get_version"));
#else
  return true;
#endif
}

std::uint32_t OwnProcessId() {
#ifdef _WIN32
  return GetCurrentProcessId();
#else
  return static_cast<std::uint32_t>(getpid());
#endif
}

TEST(SystemErrors, APortTakenTwiceNamesTheCauseAndTheHolder) {
  ASSERT_TRUE(NetStartup());
  const OwnedSocket first(ListenLoopback(0, 1));
  ASSERT_TRUE(first);
  const std::uint16_t port = BoundPort(first.get());
  int error = 0;
  const OwnedSocket second(ListenLoopback(port, 1, &error));
  EXPECT_FALSE(second);
  EXPECT_EQ(SystemErrorText(error), "address in use");

  const auto holder = FindPortHolder(port);
  if (!SystemNamesPortOwners()) GTEST_SKIP() << "this system's TCP table names no owners";
  ASSERT_TRUE(holder);
  EXPECT_EQ(holder->process_id, OwnProcessId());
  EXPECT_FALSE(holder->name.empty());
}

TEST(SystemErrors, OtherNumbersAreWordedWithTheirNumber) {
  const std::string text = SystemErrorText(9999);
  EXPECT_FALSE(text.empty());
  EXPECT_NE(text.find("9999"), std::string::npos) << text;
}

}  // namespace
}  // namespace vantrel::platform
