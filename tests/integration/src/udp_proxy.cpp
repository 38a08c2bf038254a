/*
 * Relays datagrams between a client and one fixed target on a background thread, so that a test
 * can lose or alter chosen ones. The constructor binds both sockets and starts Loop(); the
 * destructor wakes the thread through a pipe, joins it and then closes the descriptors. The drop
 * sets, the rewrite callback and the request log are shared with the caller under mutex_. Answers
 * go back to whichever client sent last.
 */
#include "peer/udp_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace peer {
namespace {

// Returns a bound, non-blocking UDP socket, or -1 with nothing left open. With port 0 the kernel
// picks the port, and getsockname reads that choice back into boundPort when the caller wants it.
int Bound(const std::string& address, std::uint16_t port, std::uint16_t* boundPort) {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
  a.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  if (boundPort) {
    socklen_t length = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    *boundPort = ntohs(a.sin_port);
  }
  return fd;
}

}  // namespace

UdpProxy::UdpProxy(const std::string& listenAddress, std::uint16_t listenPort, const std::string& targetAddress,
                   std::uint16_t targetPort)
    : targetPort_(targetPort) {
  in_addr target{};
  ::inet_pton(AF_INET, targetAddress.c_str(), &target);
  targetAddress_ = target.s_addr;
  listenFd_ = Bound(listenAddress, listenPort, &port_);
  upstreamFd_ = Bound("127.0.0.1", 0, nullptr);
  if (::pipe2(stopFds_, O_CLOEXEC) != 0) stopFds_[0] = stopFds_[1] = -1;
  // Without the stop pipe no thread starts, because nothing could end it later.
  if (ok() && stopFds_[0] >= 0) thread_ = std::thread([this] { Loop(); });
}

UdpProxy::~UdpProxy() {
  if (thread_.joinable()) {
    // One byte makes the pipe's read end readable, so a waiting poll returns at once.
    char stop = 1;
    (void)!::write(stopFds_[1], &stop, 1);
    // The join comes before the closes, so that Loop cannot poll a descriptor that is closed or
    // already reused.
    thread_.join();
  }
  for (int fd : {listenFd_, upstreamFd_, stopFds_[0], stopFds_[1]}) {
    if (fd >= 0) ::close(fd);
  }
}

void UdpProxy::DropRequests(std::set<int> numbers) {
  std::lock_guard lock(mutex_);
  dropRequests_ = std::move(numbers);
}

void UdpProxy::DropAnswers(std::set<int> numbers) {
  std::lock_guard lock(mutex_);
  dropAnswers_ = std::move(numbers);
}

void UdpProxy::RewriteAnswers(Rewrite rewrite) {
  std::lock_guard lock(mutex_);
  rewrite_ = std::move(rewrite);
}

std::vector<std::vector<std::uint8_t>> UdpProxy::RequestLog() const {
  std::lock_guard lock(mutex_);
  return log_;
}

void UdpProxy::Loop() {
  sockaddr_in client{};
  bool haveClient = false;
  std::vector<std::uint8_t> buffer(65536);
  for (;;) {
    pollfd fds[3] = {{listenFd_, POLLIN, 0}, {upstreamFd_, POLLIN, 0}, {stopFds_[0], POLLIN, 0}};
    if (::poll(fds, 3, 1000) < 0) continue;
    // The stop pipe is looked at first: datagrams waiting at that moment are left unforwarded.
    if (fds[2].revents) return;
    if (fds[0].revents) {
      sockaddr_in from{};
      socklen_t length = sizeof from;
      ssize_t n = ::recvfrom(listenFd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
      // Zero is a valid empty datagram. A failed read on the non-blocking socket is skipped and
      // gets no number.
      if (n >= 0) {
        client = from;
        haveClient = true;
        // Numbers start at 1 and count dropped requests too. With DropRequests({3}) the third
        // datagram is logged and counted but not sent on, and a repeat of it is number 4.
        const int number = ++requests_;
        bool drop;
        {
          std::lock_guard lock(mutex_);
          log_.emplace_back(buffer.begin(), buffer.begin() + n);
          drop = dropRequests_.count(number) != 0;
        }
        if (drop) {
          ++dropped_;
        } else {
          sockaddr_in to{};
          to.sin_family = AF_INET;
          to.sin_addr.s_addr = targetAddress_;
          to.sin_port = htons(targetPort_);
          ::sendto(upstreamFd_, buffer.data(), std::size_t(n), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        }
      }
    }
    if (fds[1].revents) {
      ssize_t n = ::recv(upstreamFd_, buffer.data(), buffer.size(), 0);
      // An answer that comes before the first request has nowhere to go, and is discarded without
      // a number.
      if (n >= 0 && haveClient) {
        const int number = ++answers_;
        bool drop;
        {
          std::lock_guard lock(mutex_);
          drop = dropAnswers_.count(number) != 0;
        }
        if (drop) {
          ++dropped_;
        } else {
          std::vector<std::uint8_t> answer(buffer.begin(), buffer.begin() + n);
          {
            std::lock_guard lock(mutex_);
            // The callback runs with mutex_ held, so the setters and RequestLog wait until it
            // returns. It may change the answer's length.
            if (rewrite_) answer = rewrite_(std::move(answer));
          }
          ::sendto(listenFd_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&client), sizeof client);
        }
      }
    }
  }
}

}  // namespace peer
