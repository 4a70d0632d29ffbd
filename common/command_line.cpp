/*
 * Builds the shared command line and turns it into server settings. The add functions bind each
 * option to a field of one ServiceOptions. parseCommandLine fills those fields and stops the
 * program on help, version or a bad line. loadServiceFiles then checks the values and reads the
 * password, HA1 and TLS files into the same struct. applyServiceOptions sets the logging globals,
 * and httpServerSettings copies the result out, so it is called after loadServiceFiles has filled
 * in the file contents.
 */
#include "common/command_line.h"

#include "common/host_allow_list.h"
#include "common/httpserver.h"
#include "common/logging.h"
#include "common/secret_files.h"
#include "common/tls_settings.h"
#include "common/version.h"

#include <microhttpd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace po = boost::program_options;

// Gives the port a text form, which default_value needs in order to show the default in the help
// text.
std::ostream& operator<<(std::ostream& out, const PortNumber& port)
{
    return out << port.value;
}

// boost::program_options finds this overload through the PortNumber* argument and calls it for the
// value of --port.
void validate(boost::any& target, const std::vector<std::string>& values, PortNumber*, int)
{
    // A second --port on the line throws here instead of one value silently winning.
    po::validators::check_first_occurrence(target);
    const std::string& text = po::validators::get_single_string(values);
    // The five-digit limit keeps stoul away from overflow, and the digit test rejects signs,
    // spaces and "0x". "65536" passes this test and fails the range check; "08080" is accepted as
    // 8080.
    const bool digits = !text.empty() && text.size() <= 5 &&
                        std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
    if (!digits || std::stoul(text) > 65535)
        throw po::invalid_option_value(text);
    target = PortNumber{static_cast<std::uint16_t>(std::stoul(text))};
}

po::options_description makeOptionsDescription()
{
    // The descriptions start at half the line width, which leaves room for the longer option
    // names.
    const unsigned lineLength = po::options_description::m_default_line_length;
    return po::options_description("Allowed options", lineLength, lineLength / 2);
}

void addHelpOption(po::options_description& description)
{
    description.add_options()("help,h", "print help message");
}

void addPortOption(po::options_description& description, ServiceOptions& options, std::uint16_t defaultPort)
{
    description.add_options()("port,p", po::value<PortNumber>(&options.port)->default_value(PortNumber{defaultPort}),
                              "set http port");
}

void addDigestOptions(po::options_description& description, ServiceOptions& options)
{
    description.add_options()("username,U", po::value<std::string>(&options.username)->default_value(""),
                              "set user for digest auth")(
        "password,P", po::value<std::string>(&options.password)->default_value(""), "set password for digest auth")(
        "password-file", po::value<std::string>(&options.passwordFile)->default_value(""),
        "read the password for digest auth from this file (mode 0600), keeping it out of the process list")(
        "realm,R", po::value<std::string>(&options.realm)->default_value(""), "set realm for digest auth")(
        "ha1,H", po::value<std::string>(&options.ha1)->default_value(""), "set precomputed ha1 key for digest auth")(
        "ha1-file", po::value<std::string>(&options.ha1File)->default_value(""),
        "read the precomputed ha1 key (hexadecimal) from this file (mode 0600), keeping it out of the process list");
}

void addTlsOptions(po::options_description& description, ServiceOptions& options)
{
    description.add_options()(
        "tls-cert", po::value<std::string>(&options.tlsCertificateFile)->default_value(""),
        "serve HTTPS only, with this PEM certificate file (needs --tls-key); without it the API is plain HTTP, "
        "where anyone on the LAN can read the digest headers")(
        "tls-key", po::value<std::string>(&options.tlsKeyFile)->default_value(""),
        "set PEM private key file for --tls-cert");
}

void addAllowedHostOption(po::options_description& description, ServiceOptions& options)
{
    // composing() lets repeated --allowed-host options add up in one vector instead of being
    // refused as a second occurrence.
    description.add_options()("allowed-host", po::value<std::vector<std::string>>(&options.allowedHosts)->composing(),
                              "also serve requests whose Host is this name (repeatable); address literals, localhost "
                              "and this machine's host name are always served");
}

void addLogOptions(po::options_description& description, ServiceOptions& options)
{
    // The level is stored as text only; applyServiceOptions judges it later and reports a word it
    // does not know.
    description.add_options()("log-level,l", po::value<std::string>(&options.logLevel)->default_value("INFO"),
                              "set log-level [INFO|WARNING|ERROR|DEBUG]")(
        "developer-log,d", po::bool_switch(&options.developerLog)->default_value(false), "enable developer logging")(
        "log-priority-prefix", po::bool_switch(&options.logPriorityPrefix)->default_value(false),
        "start every log line with its syslog priority (<3> to <7>); on by itself when the output is the journal's")(
        "no-request-log", po::bool_switch(&options.noRequestLog)->default_value(false),
        "do not log one INFO line per request");
}

void addVersionOption(po::options_description& description)
{
    description.add_options()("version", "print program name and version");
}

namespace {

bool asksForHelp(int argc, const char* const* argv)
{
    // Scans the raw arguments, so help is found even when the parser threw before storing
    // anything.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return true;
    }
    return false;
}

int printHelp(const po::options_description& description)
{
    std::cout << description << std::endl;
    return 0;
}

int refuse(const std::string& message)
{
    std::cerr << message << std::endl;
    return 1;
}

// The realm goes into a quoted string of every challenge.
bool isPlainRealm(const std::string& realm)
{
    // An empty realm passes, since it has no forbidden character.
    return std::none_of(realm.begin(), realm.end(),
                        [](unsigned char c) { return std::iscntrl(c) != 0 || c == '"' || c == '\\'; });
}

// An HA1 is the hexadecimal text of an MD5 (32 digits) or SHA-256 (64 digits) digest.
bool isHa1Text(const std::string& text)
{
    // Both upper- and lower-case digits pass here; the authenticator lower-cases the HA1 before
    // comparing.
    return (text.size() == 32 || text.size() == 64) &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

// Returns an exit code when the program must stop. It returns nothing when no file is named, or
// after the file's text has replaced options.ha1.
std::optional<int> loadHa1File(ServiceOptions& options)
{
    if (options.ha1File.empty())
        return std::nullopt;
    if (!options.ha1.empty())
        return refuse("--ha1 and --ha1-file exclude each other");
    // A non-empty error text means the file could not be used; the message names the option before
    // it.
    FileText ha1 = readPasswordFile(options.ha1File);
    if (!ha1.error.empty())
        return refuse("--ha1-file " + ha1.error);
    if (!isHa1Text(ha1.text))
        return refuse("--ha1-file " + options.ha1File + ": not 32 or 64 hexadecimal digits");
    options.ha1 = std::move(ha1.text);
    return std::nullopt;
}

// Both names empty means plain HTTP and nothing to do, while exactly one name is refused. The
// build and the library are checked before any file is read, so a missing feature is reported even
// when the files are fine.
std::optional<int> loadTlsFiles(ServiceOptions& options)
{
    if (options.tlsCertificateFile.empty() && options.tlsKeyFile.empty())
        return std::nullopt;
    if (options.tlsCertificateFile.empty() || options.tlsKeyFile.empty())
        return refuse("--tls-cert and --tls-key go together");
    if (!httpsBuiltIn())
        return refuse("--tls-cert: this program is built without TLS support (WITH_TLS=OFF)");
    if (MHD_is_feature_supported(MHD_FEATURE_TLS) != MHD_YES)
        return refuse("HTTPS: this libmicrohttpd is built without TLS support");
    FileText certificate = readPemFile(options.tlsCertificateFile);
    if (!certificate.error.empty())
        return refuse("--tls-cert " + certificate.error);
    FileText key = readPrivateKeyFile(options.tlsKeyFile);
    if (!key.error.empty())
        return refuse("--tls-key " + key.error);
    // tlsPairProblem gives a text only when the certificate and key do not belong together.
    if (const auto mismatch = tlsPairProblem(certificate.text, key.text))
        return refuse("--tls-cert/--tls-key: " + *mismatch);
    options.tlsCertificatePem = std::move(certificate.text);
    options.tlsKeyPem = std::move(key.text);
    return std::nullopt;
}

// The parser keeps words that belong to no option under an empty key; the programs take none.
void rejectStrayWords(const po::parsed_options& parsed)
{
    // Runs before store, so a stray word stops the program: "server 8080" without -p ends with
    // unexpected word "8080".
    for (const po::option& option : parsed.options) {
        if (option.string_key.empty()) {
            const std::string word = option.original_tokens.empty() ? "" : option.original_tokens.front();
            throw po::error("unexpected word \"" + word + "\" on the command line");
        }
    }
}

} // namespace

// The checks run in a fixed order: realm, host names, password file, HA1 file, TLS files. The
// first failure stops the program, and no later file is read.
std::optional<int> loadServiceFiles(ServiceOptions& options)
{
    if (!isPlainRealm(options.realm))
        return refuse("--realm: no quotes, backslashes or control characters");
    for (const std::string& name : options.allowedHosts) {
        if (normalHostName(name).empty())
            return refuse("--allowed-host \"" + name + "\": not a host name (letters, digits, '-' and '.')");
    }
    if (!options.passwordFile.empty()) {
        // A password given both ways is refused rather than letting one of them win unnoticed.
        if (!options.password.empty())
            return refuse("--password and --password-file exclude each other");
        FileText password = readPasswordFile(options.passwordFile);
        if (!password.error.empty())
            return refuse("--password-file " + password.error);
        options.password = std::move(password.text);
    }
    if (const auto exitCode = loadHa1File(options))
        return exitCode;
    return loadTlsFiles(options);
}

std::optional<int> parseCommandLine(const po::options_description& description, int argc, const char* const* argv)
{
    po::variables_map variables;
    try {
        // The parser throws on an unknown option or a value a validator rejects; rejectStrayWords
        // adds its own throw to the same handler.
        const po::parsed_options parsed = po::parse_command_line(argc, argv, description);
        rejectStrayWords(parsed);
        po::store(parsed, variables);
        // notify copies the stored values into the ServiceOptions fields that the add functions
        // bound.
        po::notify(variables);
    } catch (const std::exception& error) {
        // Help wins over anything else on the command line, even a value the parser rejects.
        if (asksForHelp(argc, argv))
            return printHelp(description);
        // With no argv[0], programName is given null.
        const std::string program = programName(argc > 0 ? argv[0] : nullptr);
        std::cerr << program << ": " << error.what() << " (see " << program << " --help)" << std::endl;
        return 1;
    }
    // Help is tested before version, so a line with both prints the help.
    if (variables.count("help"))
        return printHelp(description);
    if (variables.count("version")) {
        std::cout << versionLine(argc > 0 ? argv[0] : nullptr) << std::endl;
        return 0;
    }
    return std::nullopt;
}

namespace {

// systemd names the journal stream it connected as "device:inode" in JOURNAL_STREAM.
bool isJournalStream(int fd)
{
    // NOLINTNEXTLINE(concurrency-mt-unsafe): read once at start, before any other thread runs
    const char* stream = std::getenv("JOURNAL_STREAM");
    // The value has the form "device:inode", both decimal, for example "8:12345". It matches only
    // when both numbers equal those of the descriptor's file.
    struct stat status {};
    if (stream == nullptr || fstat(fd, &status) != 0)
        return false;
    char* end = nullptr;
    // strtoull reports overflow only through errno, so errno is cleared before each conversion is
    // judged.
    errno = 0;
    const unsigned long long device = std::strtoull(stream, &end, 10);
    // At least one digit is needed, directly followed by the colon.
    if (errno != 0 || end == stream || *end != ':')
        return false;
    const char* inodeText = end + 1;
    const unsigned long long inode = std::strtoull(inodeText, &end, 10);
    // Trailing text after the inode, or an inode with no digits, makes the value not match.
    return errno == 0 && end != inodeText && *end == '\0' && device == status.st_dev && inode == status.st_ino;
}

} // namespace

void applyServiceOptions(const ServiceOptions& options)
{
    if (!applyLogLevel(options.logLevel))
        std::cerr << "log level \"" << options.logLevel
                  << "\" is none of DEBUG, INFO, WARNING, ERROR (in any case): structured logging is off" << std::endl;
    developerLogging = options.developerLog;
    // The journal on either standard output or standard error turns the prefix on without the
    // switch.
    logPriorityPrefix = options.logPriorityPrefix || isJournalStream(STDOUT_FILENO) || isJournalStream(STDERR_FILENO);
}

bool hasDigestCredentials(const ServiceOptions& options)
{
    // This reads the password after loadServiceFiles, by which point a password file's text has
    // already been moved into options.password.
    return !options.username.empty() && (!options.password.empty() || !options.ha1.empty());
}

HttpServerSettings httpServerSettings(const ServiceOptions& options)
{
    // The request-log value is the negation of --no-request-log, so request logging is on unless
    // that switch is given.
    return HttpServerSettings{DigestSettings{options.username, options.password, options.realm, options.ha1},
                              options.tlsCertificatePem, options.tlsKeyPem, options.allowedHosts,
                              !options.noRequestLog};
}
