#include "tools/ubusbus/ubus_bus.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t readChunk = 64 * 1024;

// Falls back to the numeric id when there is no passwd entry or the lookup fails; groupName does
// the same for groups.
std::string userName(uid_t uid)
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* result = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr) {
        return entry.pw_name;
    }
    return std::to_string(uid);
}

std::string groupName(gid_t gid)
{
    std::vector<char> buffer(16384);
    group entry{};
    group* result = nullptr;
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr) {
        return entry.gr_name;
    }
    return std::to_string(gid);
}

} // namespace

UbusBus::~UbusBus()
{
    close();
}

bool UbusBus::listen(const std::string& socketPath)
{
    close();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminating NUL that the memcpy copies.
    if (socketPath.empty() || socketPath.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    struct stat existing {};
    // lstat does not follow symlinks, so a symlink at the path is refused rather than replaced.
    if (::lstat(socketPath.c_str(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode)) {
            return false;
        }
        ::unlink(socketPath.c_str());
    }
    // The read end is polled alongside the sockets. stop writes into the other end so that poll
    // returns at once.
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    wakeRead = pipeFds[0];
    wakeWrite = pipeFds[1];
    listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd < 0 || ::bind(listenFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close();
        return false;
    }
    // path is set only after bind has succeeded, so close never unlinks a file that this call did
    // not create.
    path = socketPath;
    if (::listen(listenFd, 64) != 0) {
        close();
        return false;
    }
    stopping = false;
    return true;
}

void UbusBus::close()
{
    for (const auto& connection : connections) {
        ::close(connection.first);
        router.removeClient(connection.second);
    }
    connections.clear();
    for (int* fd : {&listenFd, &wakeRead, &wakeWrite}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
    if (!path.empty()) {
        ::unlink(path.c_str());
        path.clear();
    }
}

void UbusBus::stop()
{
    stopping = true;
    if (wakeWrite >= 0) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t written = ::write(wakeWrite, &byte, 1);
    }
}

void UbusBus::run()
{
    while (runOnce(1000)) {
    }
}

bool UbusBus::runOnce(int timeoutMs)
{
    if (stopping || listenFd < 0) {
        return false;
    }
    std::vector<pollfd> entries;
    entries.push_back({listenFd, POLLIN, 0});
    entries.push_back({wakeRead, POLLIN, 0});
    // POLLOUT is requested only while the router has bytes queued for that client, so poll does
    // not return just because a socket is writable.
    for (const auto& [fd, client] : connections) {
        const auto* queue = router.outbox(client);
        const bool pending = queue != nullptr && !queue->empty();
        entries.push_back({fd, static_cast<short>(POLLIN | (pending ? POLLOUT : 0)), 0});
    }
    const int ready = ::poll(entries.data(), entries.size(), timeoutMs);
    if (ready < 0) {
        // An interrupted poll keeps the loop going unless stop() was called; any other poll error
        // ends it.
        return errno == EINTR && !stopping;
    }
    for (std::size_t index = 2; index < entries.size(); ++index) {
        const pollfd& entry = entries[index];
        // Each fd is checked again because an earlier write or read in this round may have
        // disconnected it.
        if ((entry.revents & POLLOUT) != 0 && connections.count(entry.fd) != 0) {
            writeTo(entry.fd);
        }
        if ((entry.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0 && connections.count(entry.fd) != 0) {
            readFrom(entry.fd);
        }
    }
    // Answers produced by this round go out at once where the socket takes them.
    std::vector<int> fds;
    for (const auto& connection : connections) {
        fds.push_back(connection.first);
    }
    // The fds are copied first because writeTo can disconnect, which erases from connections while
    // it would be iterated.
    for (const int fd : fds) {
        if (connections.count(fd) != 0) {
            writeTo(fd);
        }
    }
    // Accepting comes last. A new client is not in this round's poll entries, so acceptClients
    // writes its HELLO itself.
    if ((entries[0].revents & POLLIN) != 0) {
        acceptClients();
    }
    return !stopping;
}

void UbusBus::acceptClients()
{
    for (;;) {
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            return;
        }
        ucred credentials{};
        socklen_t size = sizeof credentials;
        // The peer's uid and gid become the user and group names that the router attaches to calls
        // this client makes.
        if (connections.size() >= maxClients || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
            ::close(fd);
            continue;
        }
        connections[fd] = router.addClient(userName(credentials.uid), groupName(credentials.gid));
        writeTo(fd);
    }
}

void UbusBus::readFrom(int fd)
{
    std::vector<std::uint8_t> buffer(readChunk);
    const ssize_t received = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
    // Nothing to read right now is not an error. A return of 0 (end of stream), any other error,
    // or bytes the router rejects all disconnect the client.
    if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        return;
    }
    if (received <= 0 || !router.receive(connections.at(fd), buffer.data(), static_cast<std::size_t>(received))) {
        disconnect(fd);
    }
}

void UbusBus::writeTo(int fd)
{
    auto* queue = router.outbox(connections.at(fd));
    if (queue == nullptr || queue->empty()) {
        return;
    }
    const ssize_t sent = ::send(fd, queue->data(), queue->size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
        // A partial send removes only the bytes that went out; the rest waits for the next
        // POLLOUT.
        queue->erase(queue->begin(), queue->begin() + sent);
    } else if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        disconnect(fd);
    }
}

void UbusBus::disconnect(int fd)
{
    const auto found = connections.find(fd);
    if (found == connections.end()) {
        return;
    }
    router.removeClient(found->second);
    connections.erase(found);
    ::close(fd);
}
