/* Loaded into a child program with LD_PRELOAD, makes the system call named by PLC_FAIL_CALL fail with EMFILE (as
 * when the descriptor limit is reached), so that the start-up failure tests reach each failure path without
 * exhausting the child's descriptors (which also starves the sanitizers' own checks). Every other call goes
 * through to the C library. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/timerfd.h>

static int failing(const char* call)
{
    const char* chosen = getenv("PLC_FAIL_CALL");
    if (chosen == NULL || strcmp(chosen, call) != 0)
        return 0;
    errno = EMFILE;
    return 1;
}

#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

int epoll_create1(int flags)
{
    return failing("epoll_create1") ? -1 : NEXT(epoll_create1)(flags);
}

int eventfd(unsigned int initial, int flags)
{
    return failing("eventfd") ? -1 : NEXT(eventfd)(initial, flags);
}

int timerfd_create(int clock, int flags)
{
    return failing("timerfd_create") ? -1 : NEXT(timerfd_create)(clock, flags);
}

int signalfd(int fd, const sigset_t* mask, int flags)
{
    return failing("signalfd") ? -1 : NEXT(signalfd)(fd, mask, flags);
}

int socket(int domain, int type, int protocol)
{
    return failing("socket") ? -1 : NEXT(socket)(domain, type, protocol);
}
