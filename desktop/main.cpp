// vantrel-desktop: the service's desktop companion. The service starts it with its end of a socket
// pair as descriptor 3 and sends it one command a line; it shows the pages on the pad's screen, the
// question about a page and the tray icon, and ends when the service's end closes.
#include <dirent.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "channel.h"
#include "page_windows.h"
#include "question_dialog.h"
#include "tray.h"

namespace {

constexpr int kChannelFd = 3;

// Chinese texts under a Chinese locale, as the Windows build under code page 936.
bool ChineseLocale() {
  const char* messages = std::setlocale(LC_MESSAGES, nullptr);
  return messages && std::strncmp(messages, "zh", 2) == 0;
}

// Descriptors the service's device libraries opened without close-on-exec (a camera, a port) are
// not the companion's to hold: it keeps only the standard ones and its channel.
void CloseInheritedDescriptors() {
  DIR* folder = opendir("/proc/self/fd");
  if (!folder) return;
  std::vector<int> inherited;
  while (const dirent* entry = readdir(folder)) {
    const int fd = std::atoi(entry->d_name);
    if (fd > kChannelFd && fd != dirfd(folder)) inherited.push_back(fd);
  }
  closedir(folder);
  for (int fd : inherited) close(fd);
}

int Number(const std::vector<std::string>& fields, size_t index) {
  return index < fields.size() ? std::atoi(fields[index].c_str()) : 0;
}

std::string Text(const std::vector<std::string>& fields, size_t index) {
  return index < fields.size() ? fields[index] : std::string();
}

void Handle(const std::vector<std::string>& fields, bool chinese) {
  using namespace vantrel::desktop;
  const std::string what = Text(fields, 0);
  const int id = Number(fields, 1);
  if (what == "origin") {
    SetExternWindowOrigin(Number(fields, 1), Number(fields, 2));
  } else if (what == "view") {
    CreatePageWindow(id, Number(fields, 2), Number(fields, 3), Number(fields, 4), Number(fields, 5));
  } else if (what == "load") {
    LoadPage(id, Text(fields, 2));
  } else if (what == "show") {
    ShowPageWindow(id);
  } else if (what == "close") {
    ClosePageWindow(id);
  } else if (what == "ask") {
    AskAboutPage(id, Number(fields, 2), Text(fields, 3), chinese);
  } else if (what == "cancel") {
    CancelQuestion(id);
  } else if (what == "tray") {
    StartTray(chinese);
  } else if (what == "status") {
    SetTrayStatus(Text(fields, 1));
  }
  // Anything else is from a newer service: nothing to do with it.
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || std::strcmp(argv[1], "--channel") != 0) {
    std::fprintf(stderr, "vantrel-desktop is started by the service (vantrel), not by hand.\n");
    return 2;
  }
  CloseInheritedDescriptors();
  std::setlocale(LC_ALL, "");
  const bool chinese = ChineseLocale();
  vantrel::desktop::WatchChannel(
      kChannelFd, [chinese](const std::vector<std::string>& fields) { Handle(fields, chinese); },
      [] {
        if (gtk_main_level() > 0) gtk_main_quit();
        std::exit(0);  // the service has gone
      });
  if (!gtk_init_check(&argc, &argv)) {
    const char* display = std::getenv("DISPLAY");
    vantrel::desktop::SendToService({"log", std::string("the desktop companion cannot open the display ") +
                                                (display ? display : "(none)")});
    return 1;
  }
  gtk_main();
  return 0;
}
