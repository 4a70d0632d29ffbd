#pragma once
// Reading the files that hold a daemon's secrets (digest password or HA1, TLS certificate and key), so that the
// secrets never stand on the command line, where every local user can read them (ps, /proc/<pid>/cmdline).

#include <string>

struct FileText {
    std::string text;
    std::string error; // empty on success
};

// The password in `path`: the file's text without one trailing line end. Refused with an error text when the
// file cannot be read, is not a regular file, may be read or written by group or others (anything beyond mode
// 0600), is empty or longer than 1024 bytes.
FileText readPasswordFile(const std::string& path);

// The whole text of `path` (a PEM certificate, at most 1 MiB); an error text when it cannot be read.
FileText readPemFile(const std::string& path);

// The whole text of a PEM private key file, refused like the password file when group or others may read or
// write it.
FileText readPrivateKeyFile(const std::string& path);
