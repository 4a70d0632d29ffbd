/*
 * Opens a non-blocking signalfd for SIGTERM and SIGINT and stops the event loop when a signal is
 * read; the destructor drops the watch before closing the descriptor.
 */
#include "device/loop/stop_signal_watch.h"

#include "device/loop/event_loop.h"

#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <system_error>

StopSignalWatch::StopSignalWatch(EventLoop& eventLoop) : loop(eventLoop)
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    fd = ::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "signalfd");
    const bool watching = loop.watch(fd, [this] {
        signalfd_siginfo received{};
        // Only a whole signal record stops the loop; an empty read is ignored.
        if (::read(fd, &received, sizeof received) == static_cast<ssize_t>(sizeof received))
            loop.stop();
    });
    if (!watching) {
        // errno is saved before close can change it.
        const int error = errno;
        ::close(fd);
        throw std::system_error(error, std::generic_category(), "epoll_ctl");
    }
}

StopSignalWatch::~StopSignalWatch()
{
    loop.unwatch(fd);
    ::close(fd);
}
