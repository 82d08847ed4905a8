// simhost's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace simhost {

struct Options {
    bool debug = false; // "-DEBUG" as the first argument: the core shows no start window
    bool help = false;
    bool console = false;
    bool quiet = false;
    std::string scenario;
    std::optional<std::string> output;
    std::optional<double> duration;
    std::optional<uint32_t> seed;
    std::optional<std::string> library;
};

class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Parses the arguments after the program name; throws UsageError.
Options ParseOptions(const std::vector<std::string>& args);

// The text of --help.
std::string HelpText();

// Exit codes.
inline constexpr int kExitOk = 0;
inline constexpr int kExitControllerErrors = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitLibrary = 3;

} // namespace simhost
