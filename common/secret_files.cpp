#include "common/secret_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t maximumPasswordLength = 1024;
constexpr std::size_t maximumPemLength = 1024 * 1024;

std::string systemError(const std::string& path, int error)
{
    char text[128] = {};
    // The GNU strerror_r returns its message, which may or may not be in `text`.
    return path + ": " + strerror_r(error, text, sizeof text);
}

std::string modeText(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Reads at most `limit` + 1 bytes of an open file into `text`; false on a read error.
bool readUpTo(int fd, std::size_t limit, std::string& text)
{
    char chunk[4096];
    while (text.size() <= limit) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            break;
        text.append(chunk, static_cast<std::size_t>(got));
    }
    return true;
}

// Opens `path` for reading and checks it is a regular file; `checkMode` also refuses group or other access.
FileText readFile(const std::string& path, std::size_t limit, bool checkMode)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return {"", systemError(path, errno)};
    FileText result;
    struct stat status {};
    if (fstat(fd, &status) != 0)
        status.st_mode = 0; // neither a regular file nor readable: refused below
    if (!S_ISREG(status.st_mode))
        result.error = path + ": not a regular file";
    else if (checkMode && (status.st_mode & 077) != 0)
        result.error = path + ": mode " + modeText(status.st_mode) +
                       " lets group or others at it; make it readable by its owner only (chmod 600)";
    else if (!readUpTo(fd, limit, result.text))
        result.error = systemError(path, errno);
    else if (result.text.size() > limit)
        result.error = path + ": longer than " + std::to_string(limit) + " bytes";
    close(fd);
    if (!result.error.empty())
        result.text.clear();
    return result;
}

} // namespace

FileText readPasswordFile(const std::string& path)
{
    FileText file = readFile(path, maximumPasswordLength + 2, true);
    if (!file.error.empty())
        return file;
    std::string& text = file.text;
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    if (text.empty())
        return {"", path + ": the password file is empty"};
    if (text.size() > maximumPasswordLength)
        return {"", path + ": longer than " + std::to_string(maximumPasswordLength) + " bytes"};
    return file;
}

FileText readPemFile(const std::string& path)
{
    return readFile(path, maximumPemLength, false);
}

FileText readPrivateKeyFile(const std::string& path)
{
    return readFile(path, maximumPemLength, true);
}
