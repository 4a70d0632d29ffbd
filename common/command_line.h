#pragma once
// Command-line pieces shared by both programs, added to one "Allowed options" description in the
// order each program lists them.

#include "common/httpserver.h"

#include <boost/program_options.hpp>

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

// A TCP port given on the command line: decimal digits only, 0 to 65535.
struct PortNumber {
    std::uint16_t value = 0;
};
std::ostream& operator<<(std::ostream& out, const PortNumber& port);
void validate(boost::any& target, const std::vector<std::string>& values, PortNumber*, int);

struct ServiceOptions {
    PortNumber port;
    std::string username;
    std::string password;
    std::string realm;
    std::string ha1;
    std::string passwordFile;
    std::string ha1File;
    std::string tlsCertificateFile;
    std::string tlsKeyFile;
    // Filled by loadServiceFiles from the two files.
    std::string tlsCertificatePem;
    std::string tlsKeyPem;
    std::vector<std::string> allowedHosts;
    std::string logLevel;
    bool developerLog = false;
    bool logPriorityPrefix = false;
    bool noRequestLog = false;
};

boost::program_options::options_description makeOptionsDescription();
void addHelpOption(boost::program_options::options_description& description);
// "--version": prints the program's name and the project version.
void addVersionOption(boost::program_options::options_description& description);
void addPortOption(boost::program_options::options_description& description, ServiceOptions& options,
                   std::uint16_t defaultPort);
void addDigestOptions(boost::program_options::options_description& description, ServiceOptions& options);
void addTlsOptions(boost::program_options::options_description& description, ServiceOptions& options);
// "--allowed-host NAME", repeatable: a further name the server may be addressed by.
void addAllowedHostOption(boost::program_options::options_description& description, ServiceOptions& options);
void addLogOptions(boost::program_options::options_description& description, ServiceOptions& options);

// Parses the command line into the bound variables. Returns an exit code when the program must stop
// now (help or version printed: 0; rejected command line, a word that is no option included: one line on
// standard error, 1), nothing to go on.
std::optional<int> parseCommandLine(const boost::program_options::options_description& description, int argc,
                                    const char* const* argv);

// Reads the files the options name (password file, TLS certificate and key) into `options` and checks the
// options that go together. Returns 1 after a message on standard error when the program must stop, nothing
// to go on.
std::optional<int> loadServiceFiles(ServiceOptions& options);

// Applies the log level (one line on standard error naming the valid words when it is none of them), the
// developer-log switch and the priority prefix (asked for, or standard output or error is the journal's).
void applyServiceOptions(const ServiceOptions& options);
// True when the options configure digest authentication: a user and a password (or password file) or an HA1.
bool hasDigestCredentials(const ServiceOptions& options);
// The digest credentials, the HTTPS material and the allowed host names of the options.
HttpServerSettings httpServerSettings(const ServiceOptions& options);
