#pragma once
// Browser policies made from the allow list of Vantrel.ini, so that Chromium, Chrome and Edge let
// the listed pages reach this computer (Local Network Access) without asking the clerk. They use
// LoopbackNetworkAllowedForUrls, which opens this computer's loopback only, not the wider
// LocalNetworkAccessAllowedForUrls, which would open the whole local network to those pages.
#include <string>
#include <vector>

#include "admission/origin_settings.h"

namespace vantrel::tools {

inline constexpr const char* kPolicyName = "LoopbackNetworkAllowedForUrls";

struct PolicyPatterns {
  std::vector<std::string> patterns;  // for the policy files
  std::vector<std::string> http;      // allow entries served over http, which no policy lets in
};

// The browsers' URL patterns for the allow list: origins as they stand, "https://*.example.com"
// as "https://[*.]example.com" (the browsers have no pattern for the subdomains alone, so it
// covers example.com too, which Vantrel.ini still does not let in), "null" left out (no pattern
// names it), and http entries set apart: a browser blocks a public page over http whatever its
// policy says, and lets an intranet one through without one. In the list's order, each once.
PolicyPatterns AllowedUrlPatterns(const admission::OriginSettings& settings);

// Why an http entry is not in the policy files, in one line.
std::string HttpLeftOutLine(const std::string& origin);

// One policy file as JSON, for /etc/chromium/policies/managed/ (Chromium),
// /etc/opt/chrome/policies/managed/ (Chrome) and /etc/opt/edge/policies/managed/ (Edge) on Linux.
std::string LinuxPolicyJson(const std::vector<std::string>& patterns);

// A .reg file for the machine's policies of Chrome, Edge and Chromium on Windows, as regedit
// reads it (UTF-16 LE with its byte-order mark, CR LF): each list is replaced whole.
std::string WindowsPolicyReg(const std::vector<std::string>& patterns);

}  // namespace vantrel::tools
