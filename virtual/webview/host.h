#pragma once
// What the virtual web view needs of the system: its own folder (for its log) and, on Windows, a
// child window that shows the page's address.
#include <string>

namespace webview_virtual {

// The folder this library was loaded from, ending with a separator.
std::string LibraryFolder();

// Appends one line to a file; nothing happens when it cannot be opened.
void AppendLine(const std::string& path, const std::string& line);

// A child window of `parent` showing `address`; null where the system has no windows for us (the
// caller then hands out its own record as the window).
void* CreateAddressWindow(void* parent, int x, int y, int width, int height);
void ShowAddress(void* window, const std::string& address);
void ShowAddressWindow(void* window, bool show);
void DestroyAddressWindow(void* window);

// How the log names the parent window: its class name on Windows.
std::string DescribeParent(void* parent);

}  // namespace webview_virtual
