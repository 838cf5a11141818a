/*
 * Finds a port's holder through /proc in two steps: the TCP table gives the inodes of the sockets
 * on that port, then the descriptor links of the running processes are searched for one of those
 * inodes. Each inode costs its own walk over /proc, and the first match ends the search. Nothing
 * is kept between calls, and a process that exits midway just fails to match.
 */
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/port_holder.h"

namespace vantrel::platform {
namespace {

// The inodes of the IPv4 sockets bound to `port` in /proc/net/tcp, listeners first.
std::vector<unsigned long> SocketInodes(std::uint16_t port) {
  constexpr int kListen = 0x0A;
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  std::vector<unsigned long> listening, others;
  while (std::getline(table, line)) {
    // "  0: 0100007F:2EE1 00000000:0000 0A ... uid timeout inode ..."
    unsigned address = 0, local_port = 0, remote = 0, remote_port = 0, state = 0;
    unsigned long inode = 0;
    // Addresses, ports and state are hexadecimal, so 2EE1 is port 12001; starred fields are
    // skipped and do not count towards the six.
    if (std::sscanf(line.c_str(), " %*d: %x:%x %x:%x %x %*x:%*x %*x:%*x %*x %*u %*u %lu", &address, &local_port,
                    &remote, &remote_port, &state, &inode) != 6) {
      continue;
    }
    // Inode 0 marks a socket no process holds any more, such as one in TIME_WAIT.
    if (local_port != port || inode == 0) continue;
    (static_cast<int>(state) == kListen ? listening : others).push_back(inode);
  }
  listening.insert(listening.end(), others.begin(), others.end());
  return listening;
}

bool HoldsSocket(const std::string& process, const std::string& target) {
  const std::string folder = "/proc/" + process + "/fd";
  DIR* fds = opendir(folder.c_str());
  if (!fds) return false;  // another user's process, or gone
  bool found = false;
  while (const dirent* entry = readdir(fds)) {
    char link[64] = {};
    const std::string path = folder + "/" + entry->d_name;
    const ssize_t n = readlink(path.c_str(), link, sizeof link - 1);
    // readlink adds no terminator, so the comparison goes by n; a target has at most 29
    // characters, so a link cut at 63 cannot match.
    if (n > 0 && target.compare(0, std::string::npos, link, static_cast<std::size_t>(n)) == 0) {
      found = true;
      break;
    }
  }
  closedir(fds);
  return found;
}

// The kernel cuts this name to 15 characters; it is empty if the process has ended.
std::string ProcessName(const std::string& process) {
  std::ifstream comm("/proc/" + process + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

}  // namespace

std::optional<PortHolder> FindPortHolder(std::uint16_t port) {
  for (const unsigned long inode : SocketInodes(port)) {
    const std::string target = "socket:[" + std::to_string(inode) + "]";
    DIR* processes = opendir("/proc");
    if (!processes) return std::nullopt;
    std::optional<PortHolder> holder;
    while (const dirent* entry = readdir(processes)) {
      const std::string process = entry->d_name;
      if (process.empty() || process.find_first_not_of("0123456789") != std::string::npos) continue;
      if (!HoldsSocket(process, target)) continue;
      holder = PortHolder{static_cast<std::uint32_t>(std::strtoul(process.c_str(), nullptr, 10)), ProcessName(process)};
      break;
    }
    closedir(processes);
    // Without a visible holder, the next inode is tried.
    if (holder) return holder;
  }
  return std::nullopt;
}

}  // namespace vantrel::platform
