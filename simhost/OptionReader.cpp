/*
 * Holds the handlers a command registers, in maps keyed by option name, and applies them in one
 * pass over the arguments. Each registration returns the reader so calls can be chained, and a
 * later registration under the same name replaces the earlier one. Name and Choice are Value with
 * a check wrapped around the caller's action. Read splits a long option's "=value", then tries
 * flags, value options, unknown dashes and positionals in that order.
 */
#include "OptionReader.h"

#include "Options.h"

#include <algorithm>
#include <ostream>

namespace simhost {

OptionReader& OptionReader::Flag(std::initializer_list<std::string> names,
                                 std::function<void()> set) {
    // The same function is copied under every name, so "--help" and "-h" run one action.
    for (const std::string& name : names)
        flags_[name] = set;
    return *this;
}

OptionReader& OptionReader::Value(const std::string& name,
                                  std::function<void(const std::string&)> set) {
    values_[name] = std::move(set);
    return *this;
}

OptionReader& OptionReader::Name(const std::string& name, std::optional<std::string>& target,
                                 const std::string& what) {
    // `target` is captured by reference and must still exist when Read runs.
    return Value(name, [name, what, &target](const std::string& value) {
        if (value.empty()) throw UsageError(name + " needs " + what);
        target = value;
    });
}

OptionReader& OptionReader::Choice(const std::string& name, std::vector<std::string> choices,
                                   std::function<void(const std::string&)> set) {
    std::string list;
    // Joins the choices for the message: {"stop", "continue"} gives "stop or continue", and three
    // choices give "a, b or c".
    for (std::size_t i = 0; i < choices.size(); ++i)
        list += (i == 0 ? "" : i + 1 == choices.size() ? " or " : ", ") + choices[i];
    return Value(name, [name, choices = std::move(choices), list = std::move(list),
                        set = std::move(set)](const std::string& value) {
        if (std::find(choices.begin(), choices.end(), value) == choices.end())
            throw UsageError(name + " expects " + list + ", not \"" + value + "\"");
        set(value);
    });
}

OptionReader& OptionReader::LeadingWord(const std::string& word, std::function<void()> set) {
    leadingWords_[word] = std::move(set);
    return *this;
}

OptionReader& OptionReader::Positional(std::function<void(const std::string&)> take) {
    positional_ = std::move(take);
    return *this;
}

OptionReader& OptionReader::EachOption(
    std::function<void(const std::string&, const std::optional<std::string>&)> seen) {
    seen_ = std::move(seen);
    return *this;
}

void OptionReader::Read(const std::vector<std::string>& args) const {
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        // A leading word is consumed wherever it stands but acts only at index 0. It is checked
        // before "=" is split, so "-DEBUG" never reaches the unknown-option error.
        if (const auto word = leadingWords_.find(arg); word != leadingWords_.end()) {
            if (i == 0) word->second();
            continue;
        }
        // Only a long option carries its value after "=".
        std::string value;
        bool hasValue = false;
        // rfind at position 0 is a prefix test. A short option such as "-h=x" keeps its "=" and is
        // refused as unknown.
        if (arg.rfind("--", 0) == 0) {
            if (const auto eq = arg.find('='); eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg.resize(eq);
                hasValue = true;
            }
        }
        if (const auto flag = flags_.find(arg); flag != flags_.end()) {
            if (hasValue) throw UsageError(arg + " takes no value");
            flag->second();
            if (seen_) seen_(arg, std::nullopt);
        } else if (const auto option = values_.find(arg); option != values_.end()) {
            if (!hasValue) {
                // The next argument is taken as the value even when it starts with a dash. "--x="
                // gives an empty value that still counts as given.
                if (i + 1 >= args.size()) throw UsageError(arg + " needs a value");
                value = args[++i];
            }
            option->second(value);
            if (seen_) seen_(arg, value);
        } else if (arg.size() > 1 && arg[0] == '-') {
            throw UsageError("unknown option " + args[i]);
        } else if (positional_) {
            positional_(arg);
        } else {
            throw UsageError("unexpected argument " + arg);
        }
    }
}

int UsageFailure(std::ostream& err, std::string_view command, const UsageError& error,
                 std::string_view usage) {
    err << command << ": " << error.what() << "\n" << usage << "\n";
    return kExitUsage;
}

} // namespace simhost
