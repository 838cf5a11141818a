#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
#include <sddl.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/peer_owner.h"
#include "platform/system_error.h"

namespace vantrel::platform {
namespace {

// The system's table of TCP connections with their owning processes, for one address family.
std::vector<unsigned char> ConnectionTable(ULONG family) {
  std::vector<unsigned char> buffer;
  ULONG size = 0;
  DWORD result = ERROR_INSUFFICIENT_BUFFER;
  // The table can grow between the call that sizes it and the one that fills it.
  for (int attempt = 0; attempt < 4 && result == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
    buffer.resize(size);
    result = GetExtendedTcpTable(buffer.empty() ? nullptr : buffer.data(), &size, FALSE, family,
                                 TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
  }
  if (result != NO_ERROR) buffer.clear();
  return buffer;
}

enum class Lookup { Found, NotListed, NoTable };

constexpr const char kNoOwner[] = "the system's table of TCP connections names no owner";
constexpr const char kNoTable[] = "the system's table of TCP connections cannot be read";

// The process that owns the socket at `peer` connected to `own` (both IPv4, ports in network order).
Lookup OwnerOf(const sockaddr_in& peer, const sockaddr_in& own, DWORD& process_id) {
  const std::vector<unsigned char> buffer = ConnectionTable(AF_INET);
  if (buffer.empty()) return Lookup::NoTable;
  const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data());
  for (DWORD i = 0; i < table->dwNumEntries; ++i) {
    const MIB_TCPROW_OWNER_PID& row = table->table[i];
    if (row.dwLocalAddr == peer.sin_addr.s_addr && static_cast<u_short>(row.dwLocalPort) == peer.sin_port &&
        row.dwRemoteAddr == own.sin_addr.s_addr && static_cast<u_short>(row.dwRemotePort) == own.sin_port) {
      process_id = row.dwOwningPid;
      return Lookup::Found;
    }
  }
  // A client on an IPv6 socket reaches 127.0.0.1 as ::ffff:127.0.0.1: its socket is in the IPv6 table.
  const std::vector<unsigned char> buffer6 = ConnectionTable(AF_INET6);
  if (buffer6.empty()) return Lookup::NotListed;
  const auto* table6 = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(buffer6.data());
  const auto mapped = [](const UCHAR (&address)[16], const in_addr& v4) {
    static constexpr UCHAR kPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return std::memcmp(address, kPrefix, 12) == 0 && std::memcmp(address + 12, &v4, 4) == 0;
  };
  for (DWORD i = 0; i < table6->dwNumEntries; ++i) {
    const MIB_TCP6ROW_OWNER_PID& row = table6->table[i];
    if (mapped(row.ucLocalAddr, peer.sin_addr) && static_cast<u_short>(row.dwLocalPort) == peer.sin_port &&
        mapped(row.ucRemoteAddr, own.sin_addr) && static_cast<u_short>(row.dwRemotePort) == own.sin_port) {
      process_id = row.dwOwningPid;
      return Lookup::Found;
    }
  }
  return Lookup::NotListed;
}

// Whether the table names the owners of connections, told once by a connection of this process's
// own: Windows' table names this process; Wine's names no owner, and each read of it searches every
// process's handles for every row, so a burst of connections, each looked up on its own thread,
// held all their handshakes up for seconds. Once the table is known to name no owner, no
// connection reads it; until it is known, one look-up at a time asks, so a burst pays for one read.
class OwnerNaming {
 public:
  bool NamesOwners() {
    std::lock_guard guard(lock_);
    if (!known_) Probe();
    return names_owners_;
  }

 private:
  void Probe() {
    const OwnedSocket listener(ListenLoopback(0, 1));
    const OwnedSocket connected(listener ? ConnectLoopback(BoundPort(listener.get())) : kNoSocket);
    const OwnedSocket accepted(connected ? Accept(listener.get()) : kNoSocket);
    sockaddr_in own{}, peer{};
    int own_length = sizeof own, peer_length = sizeof peer;
    if (!accepted || getsockname(static_cast<SOCKET>(accepted.get()), reinterpret_cast<sockaddr*>(&own), &own_length) != 0 ||
        getpeername(static_cast<SOCKET>(accepted.get()), reinterpret_cast<sockaddr*>(&peer), &peer_length) != 0) {
      return;  // no connection to ask with (out of handles): asked again at the next look-up
    }
    DWORD process_id = 0;
    switch (OwnerOf(peer, own, process_id)) {
      case Lookup::NoTable:
        return;  // it may be read next time
      case Lookup::NotListed:  // neither system does this: each connection is looked up
        break;
      case Lookup::Found:
        names_owners_ = process_id != 0;
        break;
    }
    known_ = true;
  }

  std::mutex lock_;
  bool known_ = false;         // guarded by lock_
  bool names_owners_ = true;   // guarded by lock_
};

OwnerNaming g_owner_naming;

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

// The user SID of a process's token; empty when the process or its token cannot be opened.
std::vector<unsigned char> TokenUser(HANDLE process) {
  HANDLE token_handle = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token_handle)) return {};
  const OwnedHandle token(token_handle);
  DWORD size = 0;
  GetTokenInformation(token.get(), ::TokenUser, nullptr, 0, &size);
  if (size == 0) return {};
  std::vector<unsigned char> buffer(size);
  if (!GetTokenInformation(token.get(), ::TokenUser, buffer.data(), size, &size)) return {};
  return buffer;
}

PSID SidOf(std::vector<unsigned char>& token_user) {
  return reinterpret_cast<TOKEN_USER*>(token_user.data())->User.Sid;
}

std::string SidText(PSID sid) {
  char* text = nullptr;
  if (!ConvertSidToStringSidA(sid, &text)) return "?";
  std::string result(text);
  LocalFree(text);
  return result;
}

}  // namespace

PeerOwner FindPeerOwner(Socket connection) {
  sockaddr_in own{}, peer{};
  int own_length = sizeof own, peer_length = sizeof peer;
  const auto socket = static_cast<SOCKET>(connection);
  if (getsockname(socket, reinterpret_cast<sockaddr*>(&own), &own_length) != 0 || own.sin_family != AF_INET) {
    return {PeerOwnerKind::Unknown, "the connection's own address cannot be read"};
  }
  if (getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &peer_length) != 0) return {PeerOwnerKind::Gone, {}};
  if (!g_owner_naming.NamesOwners()) return {PeerOwnerKind::Unknown, kNoOwner};
  DWORD process_id = 0;
  switch (OwnerOf(peer, own, process_id)) {
    case Lookup::NoTable:
      return {PeerOwnerKind::Unknown, kNoTable};
    case Lookup::NotListed:
      return {PeerOwnerKind::Unknown, "the system's table of TCP connections does not list the other end"};
    case Lookup::Found:
      break;
  }
  // A closing socket may be listed without its owner.
  if (process_id == 0) return {PeerOwnerKind::Unknown, kNoOwner};
  if (process_id == GetCurrentProcessId()) return {PeerOwnerKind::SameUser, {}};

  DWORD own_session = 0, peer_session = 0;
  if (!ProcessIdToSessionId(GetCurrentProcessId(), &own_session)) {
    return {PeerOwnerKind::Unknown, "this process's session cannot be told: " + SystemErrorText(static_cast<int>(GetLastError()))};
  }
  if (!ProcessIdToSessionId(process_id, &peer_session)) {
    const DWORD error = GetLastError();
    // The process ended between the table and this question.
    if (error == ERROR_INVALID_PARAMETER) return {PeerOwnerKind::Gone, {}};
    // The user's own processes, elevated ones too, answer this question; another user's (or the
    // system's) may refuse it.
    if (error == ERROR_ACCESS_DENIED) {
      return {PeerOwnerKind::OtherUser,
              "another user (process " + std::to_string(process_id) + ", which this user may not look at)"};
    }
    return {PeerOwnerKind::Unknown, "the session of process " + std::to_string(process_id) +
                                        " cannot be told: " + SystemErrorText(static_cast<int>(error))};
  }
  if (peer_session != own_session) return {PeerOwnerKind::OtherUser, "session " + std::to_string(peer_session)};

  // In the same session, a process that cannot be opened (an elevated program of the same user) is
  // taken as the user's own: another user's program in this session is what the token tells apart.
  const OwnedHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
  if (!process) return {PeerOwnerKind::SameUser, {}};
  std::vector<unsigned char> theirs = TokenUser(process.get());
  std::vector<unsigned char> ours = TokenUser(GetCurrentProcess());
  if (theirs.empty() || ours.empty()) return {PeerOwnerKind::SameUser, {}};
  if (EqualSid(SidOf(theirs), SidOf(ours))) return {PeerOwnerKind::SameUser, {}};
  return {PeerOwnerKind::OtherUser, "another user (" + SidText(SidOf(theirs)) + ")"};
}

}  // namespace vantrel::platform
