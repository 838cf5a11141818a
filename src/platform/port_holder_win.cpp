#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
#include <tlhelp32.h>

#include <vector>

#include "platform/port_holder.h"
#include "platform/win_text.h"

namespace vantrel::platform {
namespace {

// The owner of the first IPv4 listener on the port in the system's TCP table; 0 when none.
DWORD ListeningProcess(std::uint16_t port) {
  std::vector<unsigned char> buffer;
  ULONG size = 0;
  DWORD result = ERROR_INSUFFICIENT_BUFFER;
  // The table can grow between the call that sizes it and the one that fills it.
  for (int attempt = 0; attempt < 3 && result == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
    buffer.resize(size);
    result = GetExtendedTcpTable(buffer.empty() ? nullptr : buffer.data(), &size, FALSE, AF_INET,
                                 TCP_TABLE_OWNER_PID_LISTENER, 0);
  }
  if (result != NO_ERROR || buffer.empty()) return 0;
  const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data());
  for (DWORD i = 0; i < table->dwNumEntries; ++i) {
    const MIB_TCPROW_OWNER_PID& row = table->table[i];
    if (ntohs(static_cast<u_short>(row.dwLocalPort)) == port) return row.dwOwningPid;
  }
  return 0;
}

std::string ProcessName(DWORD process_id) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return {};
  std::string name;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == process_id) {
      name = Narrow(entry.szExeFile, CP_ACP);  // the log's texts are in the ANSI code page
      break;
    }
  }
  CloseHandle(snapshot);
  return name;
}

}  // namespace

std::optional<PortHolder> FindPortHolder(std::uint16_t port) {
  const DWORD process_id = ListeningProcess(port);
  if (process_id == 0) return std::nullopt;
  return PortHolder{process_id, ProcessName(process_id)};
}

}  // namespace vantrel::platform
