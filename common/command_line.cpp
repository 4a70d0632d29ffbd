#include "common/command_line.h"

#include "common/httpserver.h"
#include "common/logging.h"
#include "common/version.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iostream>

namespace po = boost::program_options;

std::ostream& operator<<(std::ostream& out, const PortNumber& port)
{
    return out << port.value;
}

void validate(boost::any& target, const std::vector<std::string>& values, PortNumber*, int)
{
    po::validators::check_first_occurrence(target);
    const std::string& text = po::validators::get_single_string(values);
    const bool digits = !text.empty() && text.size() <= 5 &&
                        std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
    if (!digits || std::stoul(text) > 65535)
        throw po::invalid_option_value(text);
    target = PortNumber{static_cast<std::uint16_t>(std::stoul(text))};
}

po::options_description makeOptionsDescription()
{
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
    description.add_options()
        ("username,U", po::value<std::string>(&options.username)->default_value(""), "set user for digest auth")
        ("password,P", po::value<std::string>(&options.password)->default_value(""),
         "set password for digest auth")
        ("realm,R", po::value<std::string>(&options.realm)->default_value(""), "set realm for digest auth")
        ("ha1,H", po::value<std::string>(&options.ha1)->default_value(""),
         "set precumputed ha1 key for digest auth");
}

void addLogOptions(po::options_description& description, ServiceOptions& options)
{
    description.add_options()
        ("log-level,l", po::value<std::string>(&options.logLevel)->default_value("INFO"),
         "set log-level [INFO|WARNING|ERROR|DEBUG]")
        ("developer-log,d", po::bool_switch(&options.developerLog)->default_value(false),
         "enable developer logging");
}

void addVersionOption(po::options_description& description)
{
    description.add_options()("version", "print program name and version");
}

namespace {

bool asksForHelp(int argc, const char* const* argv)
{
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

// The parser keeps words that belong to no option under an empty key; the programs take none.
void rejectStrayWords(const po::parsed_options& parsed)
{
    for (const po::option& option : parsed.options) {
        if (option.string_key.empty()) {
            const std::string word = option.original_tokens.empty() ? "" : option.original_tokens.front();
            throw po::error("unexpected word \"" + word + "\" on the command line");
        }
    }
}

} // namespace

std::optional<int> parseCommandLine(const po::options_description& description, int argc, const char* const* argv)
{
    po::variables_map variables;
    try {
        const po::parsed_options parsed = po::parse_command_line(argc, argv, description);
        rejectStrayWords(parsed);
        po::store(parsed, variables);
        po::notify(variables);
    } catch (const std::exception& error) {
        // Help wins over anything else on the command line, even a value the parser rejects.
        if (asksForHelp(argc, argv))
            return printHelp(description);
        std::cerr << error.what() << std::endl;
        return 1;
    }
    if (variables.count("help"))
        return printHelp(description);
    if (variables.count("version")) {
        std::cout << versionLine(argc > 0 ? argv[0] : nullptr) << std::endl;
        return 0;
    }
    return std::nullopt;
}

void applyServiceOptions(const ServiceOptions& options)
{
    applyLogLevel(options.logLevel);
    developerLogging = options.developerLog;
    digestUser = options.username;
    digestPassword = options.password;
    digestRealm = options.realm;
    digestHa1 = options.ha1;
}
