/*
 * Constructs XDisplayLibraries from library names, some real and some that no system has, and
 * checks what it says is present and what it reports. The fixture points the platform's report
 * sink at one shared vector for the length of a test, so the number of lines and their wording can
 * both be checked. The tests that name the real libraries need a machine where these can be
 * loaded.
 */
#include "desktop/x_display_posix.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/report.h"

namespace vantrel::desktop {
namespace {

std::vector<std::string> g_reported;

void Collect(std::string_view tag, std::string_view text) {
  g_reported.push_back(std::string(tag) + ": " + std::string(text));
}

class XDisplayLibrariesTest : public testing::Test {
 protected:
  void SetUp() override {
    // The vector outlives a single test, so lines left from the one before would spoil the size
    // checks.
    g_reported.clear();
    platform::SetReportSink(Collect);
  }
  void TearDown() override { platform::SetReportSink(nullptr); }
};

TEST_F(XDisplayLibrariesTest, WithoutX11ThereAreNoMonitorsAndTheLogSaysWhy) {
  const XDisplayLibraries libraries("libvantrel-absent-x11.so.6", "libXrandr.so.2");
  EXPECT_FALSE(libraries.HasX11());
  EXPECT_FALSE(libraries.HasRandr());
  EXPECT_TRUE(libraries.Monitors().empty());
  // One line, not two: without X11 the RandR library counts as absent too, even under its real
  // name.
  ASSERT_EQ(g_reported.size(), 1u);
  EXPECT_NE(g_reported[0].find("display: the desktop library libvantrel-absent-x11.so.6 cannot be loaded"),
            std::string::npos) << g_reported[0];
  EXPECT_NE(g_reported[0].find("without monitors"), std::string::npos) << g_reported[0];
}

TEST_F(XDisplayLibrariesTest, WithoutRandrTheScreenIsOneMonitor) {
  const XDisplayLibraries libraries("libX11.so.6", "libvantrel-absent-xrandr.so.2");
  EXPECT_TRUE(libraries.HasX11());
  EXPECT_FALSE(libraries.HasRandr());
  ASSERT_EQ(g_reported.size(), 1u);
  EXPECT_NE(g_reported[0].find("libvantrel-absent-xrandr.so.2 cannot be loaded"), std::string::npos) << g_reported[0];
  EXPECT_NE(g_reported[0].find("one monitor"), std::string::npos) << g_reported[0];
}

TEST_F(XDisplayLibrariesTest, BothPresentSayNothing) {
  const XDisplayLibraries libraries("libX11.so.6", "libXrandr.so.2");
  EXPECT_TRUE(libraries.HasX11());
  EXPECT_TRUE(libraries.HasRandr());
  EXPECT_TRUE(g_reported.empty());
}

}  // namespace
}  // namespace vantrel::desktop
