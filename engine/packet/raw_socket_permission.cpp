/*
 * Probes raw socket access by opening an AF_PACKET socket and closing it at once.
 */
#include "engine/packet/raw_socket_permission.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

std::string rawSocketPermissionProblem()
{
    const int descriptor = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
    if (descriptor >= 0) {
        close(descriptor);
        return {};
    }
    // errno still holds the failure of socket here, since nothing else ran after it.
    return std::generic_category().message(errno);
}
