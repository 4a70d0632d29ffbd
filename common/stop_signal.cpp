/*
 * Builds one set of SIGTERM and SIGINT to block them in the calling thread, wait for them with a
 * timeout, or read them from a non-blocking signalfd; waiting and reading need the block first.
 */
#include "common/stop_signal.h"

#include <sys/signalfd.h>

#include <csignal>
#include <ctime>

namespace {

sigset_t stopSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    return signals;
}

} // namespace

void blockStopSignals()
{
    const sigset_t signals = stopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

bool waitForStopSignal(long milliseconds)
{
    const sigset_t signals = stopSignals();
    // 2500 ms becomes 2 s plus 500000000 ns.
    timespec timeout{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    // An unrelated interruption (EINTR) counts as "no stop signal"; the caller waits again.
    return sigtimedwait(&signals, nullptr, &timeout) > 0;
}

int openStopSignalDescriptor()
{
    const sigset_t signals = stopSignals();
    return signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
}
