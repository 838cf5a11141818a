#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/peer_owner.h"
#include "platform/system_error.h"

namespace vantrel::platform {
namespace {

// The kernel's socket tables: one line per socket, "sl local rem st tx:rx tr:when retrnsmt uid
// timeout inode ...", addresses as hex "ADDRESS:PORT". The other end of our connection is the
// socket whose local port is our peer's and whose remote port is ours.
constexpr const char* kTables[] = {"/proc/net/tcp", "/proc/net/tcp6"};
constexpr std::string_view kTimeWait = "06";

std::string_view NextField(std::string_view& line) {
  const std::size_t start = line.find_first_not_of(' ');
  if (start == std::string_view::npos) {
    line = {};
    return {};
  }
  line.remove_prefix(start);
  const std::size_t end = line.find(' ');
  const std::string_view field = line.substr(0, end);
  line = end == std::string_view::npos ? std::string_view{} : line.substr(end);
  return field;
}

std::optional<unsigned long> Hex(std::string_view text) {
  if (text.empty() || text.size() > 8) return std::nullopt;
  unsigned long value = 0;
  for (char c : text) {
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<unsigned long>(digit);
  }
  return value;
}

std::optional<unsigned long> Decimal(std::string_view text) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  unsigned long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned long>(c - '0');
  }
  return value;
}

// An end of a connection: an IPv4 address (IPv4-mapped IPv6 ones taken as IPv4) or an IPv6 one,
// as bytes in network order, and the port.
struct End {
  std::string address;
  unsigned long port = 0;
  bool operator==(const End&) const = default;
};

std::string Canonical(std::string bytes) {
  static constexpr char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, '\xff', '\xff'};
  if (bytes.size() == 16 && bytes.compare(0, 12, kMapped, 12) == 0) return bytes.substr(12);
  return bytes;
}

// An "ADDRESS:PORT" field: the address printed as 32-bit words in the machine's order.
std::optional<End> EndOf(std::string_view field) {
  const std::size_t colon = field.rfind(':');
  if (colon == std::string_view::npos || (colon != 8 && colon != 32)) return std::nullopt;
  End end;
  for (std::size_t at = 0; at < colon; at += 8) {
    const auto word = Hex(field.substr(at, 8));
    if (!word) return std::nullopt;
    const auto value = static_cast<std::uint32_t>(*word);
    end.address.append(reinterpret_cast<const char*>(&value), sizeof value);
  }
  const auto port = Hex(field.substr(colon + 1));
  if (!port) return std::nullopt;
  end.address = Canonical(std::move(end.address));
  end.port = *port;
  return end;
}

enum class Found { Owner, Closed, Nothing };

// Looks through one table for the socket at `peer` connected to `own`.
Found FindInTable(std::string_view table, const End& peer, const End& own, unsigned long& uid) {
  Found found = Found::Nothing;
  std::size_t at = table.find('\n');  // after the heading
  while (at != std::string_view::npos) {
    const std::size_t end = table.find('\n', at + 1);
    std::string_view line = table.substr(at + 1, end == std::string_view::npos ? std::string_view::npos : end - at - 1);
    at = end;
    NextField(line);  // "sl"
    if (EndOf(NextField(line)) != peer || EndOf(NextField(line)) != own) continue;
    const std::string_view state = NextField(line);
    NextField(line);  // tx:rx
    NextField(line);  // tr:when
    NextField(line);  // retrnsmt
    const auto owner = Decimal(NextField(line));
    NextField(line);  // timeout
    const auto inode = Decimal(NextField(line));
    // A socket its program has closed (time-wait, or no inode left) names no owner any more.
    if (!owner || !inode || *inode == 0 || state == kTimeWait) {
      found = Found::Closed;
      continue;
    }
    uid = *owner;
    return Found::Owner;
  }
  return found;
}

// The whole table in one go: the kernel makes it as it is read.
bool ReadTable(const char* path, std::string& text, int& error) {
  text.clear();
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return false;
  }
  char chunk[64 * 1024];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n > 0) {
      text.append(chunk, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      error = n == 0 ? 0 : errno;
      break;
    }
  }
  close(fd);
  return error == 0;
}

std::optional<End> EndOfSocket(Socket socket, bool peer) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  const int fd = static_cast<int>(socket);
  if ((peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length)
            : getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length)) != 0) {
    return std::nullopt;
  }
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    return End{std::string(reinterpret_cast<const char*>(&v4.sin_addr), 4), ntohs(v4.sin_port)};
  }
  if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    return End{Canonical(std::string(reinterpret_cast<const char*>(&v6.sin6_addr), 16)), ntohs(v6.sin6_port)};
  }
  return std::nullopt;
}

// The kernel's own answer for one socket, by its two ends (sock_diag): a look-up by key, where the
// tables above are written out whole for every question, which at a thousand open connections
// takes milliseconds. Nothing when the kernel does not answer such questions.
std::optional<Found> AskKernel(const End& peer, const End& own, unsigned long& uid) {
  const int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return std::nullopt;
  std::optional<Found> result;
  // An IPv4 client's socket is in the IPv4 table; one of an IPv6 socket that reached 127.0.0.1
  // (as ::ffff:127.0.0.1) in the IPv6 one.
  for (const int family : {AF_INET, AF_INET6}) {
    struct {
      nlmsghdr header;
      inet_diag_req_v2 request;
    } question{};
    question.header.nlmsg_len = sizeof question;
    question.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    question.header.nlmsg_flags = NLM_F_REQUEST;
    question.request.sdiag_family = static_cast<std::uint8_t>(family);
    question.request.sdiag_protocol = IPPROTO_TCP;
    question.request.idiag_states = ~0u;
    question.request.id.idiag_sport = htons(static_cast<std::uint16_t>(peer.port));
    question.request.id.idiag_dport = htons(static_cast<std::uint16_t>(own.port));
    question.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    question.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    const auto place = [family](const std::string& address, __be32* words) {
      if (address.size() == 16) {
        std::memcpy(words, address.data(), 16);
      } else if (family == AF_INET) {
        std::memcpy(words, address.data(), 4);
      } else {  // ::ffff:a.b.c.d
        static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
        std::memcpy(words, kMapped, 12);
        std::memcpy(reinterpret_cast<char*>(words) + 12, address.data(), 4);
      }
    };
    if (family == AF_INET && (peer.address.size() != 4 || own.address.size() != 4)) continue;
    place(peer.address, question.request.id.idiag_src);
    place(own.address, question.request.id.idiag_dst);
    if (send(fd, &question, sizeof question, 0) != static_cast<ssize_t>(sizeof question)) break;
    alignas(nlmsghdr) char answer[1024];
    const ssize_t n = recv(fd, answer, sizeof answer, 0);
    if (n < static_cast<ssize_t>(sizeof(nlmsghdr))) break;
    const auto* header = reinterpret_cast<const nlmsghdr*>(answer);
    if (header->nlmsg_type == NLMSG_ERROR) {
      const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
      if (error->error == -ENOENT) {
        result = Found::Nothing;  // not in this table: perhaps in the other
        continue;
      }
      break;  // a kernel that cannot answer: the tables are read instead
    }
    if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || n < static_cast<ssize_t>(NLMSG_LENGTH(sizeof(inet_diag_msg)))) break;
    const auto* message = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
    // A socket its program has closed (time-wait, or no inode left) names no owner any more.
    if (message->idiag_state == 6 || message->idiag_inode == 0) {
      result = Found::Closed;
    } else {
      uid = message->idiag_uid;
      result = Found::Owner;
    }
    break;
  }
  close(fd);
  return result;
}

PeerOwner OwnerOf(unsigned long uid) {
  if (uid == geteuid()) return {PeerOwnerKind::SameUser, {}};
  return {PeerOwnerKind::OtherUser, "another user (uid " + std::to_string(uid) + ")"};
}

}  // namespace

PeerOwner FindPeerOwner(Socket connection) {
  const auto own = EndOfSocket(connection, false);
  const auto peer = EndOfSocket(connection, true);
  if (!own) return {PeerOwnerKind::Unknown, "the connection's own address cannot be read"};
  if (!peer) return {PeerOwnerKind::Gone, {}};  // not connected any more
  unsigned long uid = 0;
  if (const auto found = AskKernel(*peer, *own, uid)) {
    if (*found == Found::Owner) return OwnerOf(uid);
    if (*found == Found::Closed) return {PeerOwnerKind::Gone, {}};
  }
  thread_local std::string text;
  bool closed = false;
  for (const char* path : kTables) {
    int error = 0;
    if (!ReadTable(path, text, error)) {
      if (error == ENOENT) continue;  // a kernel without IPv6
      return {PeerOwnerKind::Unknown, std::string(path) + " cannot be read: " + SystemErrorText(error)};
    }
    switch (FindInTable(text, *peer, *own, uid)) {
      case Found::Owner:
        return OwnerOf(uid);
      case Found::Closed:
        closed = true;
        break;
      case Found::Nothing:
        break;
    }
  }
  if (closed) return {PeerOwnerKind::Gone, {}};
  return {PeerOwnerKind::Unknown, "no socket of this connection's other end is listed in /proc/net/tcp or tcp6"};
}

}  // namespace vantrel::platform
