// Reads a simhost command's arguments: options with a value ("--name value" or "--name=value"),
// options without one, and the arguments that are no option. Each command says what it knows
// and what to do with it; the reader finds the words and reports what does not fit.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace simhost {

// A command line that cannot be used (exit code 2).
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class OptionReader {
  public:
    // An option without a value, under each of its names.
    OptionReader& Flag(std::initializer_list<std::string> names, std::function<void()> set);
    // An option with a value; `set` may throw UsageError for a value it does not take.
    OptionReader& Value(const std::string& name, std::function<void(const std::string&)> set);
    // An option whose value names something and must not be empty ("<name> needs <what>").
    OptionReader& Name(const std::string& name, std::optional<std::string>& target,
                       const std::string& what);
    // An option whose value is one of `choices`; another value is refused with the list.
    OptionReader& Choice(const std::string& name, std::vector<std::string> choices,
                         std::function<void(const std::string&)> set);
    // A word that counts only as the first argument and is passed over anywhere else.
    OptionReader& LeadingWord(const std::string& word, std::function<void()> set);
    // What to do with an argument that is no option (it may throw UsageError).
    OptionReader& Positional(std::function<void(const std::string&)> take);

    // Told of every option read, after its own action: its name and its value (none for an
    // option without a value).
    OptionReader&
    EachOption(std::function<void(const std::string&, const std::optional<std::string>&)> seen);

    // Goes through the arguments in their order; throws UsageError.
    void Read(const std::vector<std::string>& args) const;

  private:
    std::map<std::string, std::function<void()>, std::less<>> flags_;
    std::map<std::string, std::function<void(const std::string&)>, std::less<>> values_;
    std::map<std::string, std::function<void()>, std::less<>> leadingWords_;
    std::function<void(const std::string&)> positional_;
    std::function<void(const std::string&, const std::optional<std::string>&)> seen_;
};

// Reports a usage error the way every simhost command does: "<command>: <reason>", then the
// command's usage line. Returns the exit code for it.
int UsageFailure(std::ostream& err, std::string_view command, const UsageError& error,
                 std::string_view usage);

} // namespace simhost
