// The command lines of the run and of "simhost edit": what each reads from the arguments, and the
// exact texts and exit code of a usage error.
#include "simhost/App.h"
#include "simhost/Edit.h"
#include "simhost/Options.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// One row of a usage-error table: the arguments given to the command, without the program's own
// name, and the reason text expected between the command's prefix and the usage line.
struct UsageErrorCase {
    std::vector<std::string> args;
    const char* reason; // the whole first line after the command's name
};

// The second and last line of every run usage error on standard error; the tests compare it
// character for character, trailing newline included.
constexpr const char* kRunUsage =
    "Usage: simhost [-DEBUG] [options] SCENARIO.xml   (simhost --help explains)\n";
// The same closing usage line for "simhost edit" errors; it names CONTROLLER as a second
// positional argument, which the run's usage line lacks.
constexpr const char* kEditUsage =
    "Usage: simhost edit [options] SCENARIO.xml CONTROLLER   (simhost edit --help)\n";

// Everything a call leaves behind, the exit code and the full text of each stream, so a test can
// check both what went to standard error and that standard output stayed empty.
struct Outcome {
    int code;
    std::string out;
    std::string err;
};

// Runs the whole command against string streams in place of the console, so nothing reaches the
// terminal and each stream's text can be compared exactly.
Outcome Simhost(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int code = simhost::RunSimhost(args, out, err);
    return {code, out.str(), err.str()};
}

class RunUsageErrors : public ::testing::TestWithParam<UsageErrorCase> {};

// The expected error is built as prefix, reason, newline, usage; for {"-x", "s.xml"} that is
// "simhost: unknown option -x\n" followed by kRunUsage, with the exit code kExitUsage.
TEST_P(RunUsageErrors, NameTheProblemAndTheUsageWithExitCodeTwo) {
    const Outcome r = Simhost(GetParam().args);
    EXPECT_EQ(r.code, simhost::kExitUsage);
    EXPECT_EQ(r.err, std::string("simhost: ") + GetParam().reason + "\n" + kRunUsage);
    EXPECT_EQ(r.out, "");
}

// The cases show a missing value ("--output" last) reported apart from an empty one ("--output="),
// "-DEBUG=1" and "-h=yes" as unknown while "--help=yes" only takes no value, bad numbers quoted as
// typed, study options refused without --runs, and two scenario files named together.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunUsageErrors,
    ::testing::Values(
        UsageErrorCase{{}, "no scenario file given"},
        UsageErrorCase{{"--quiet"}, "no scenario file given"},
        UsageErrorCase{{"--bogus=1", "s.xml"}, "unknown option --bogus=1"},
        UsageErrorCase{{"--=x", "s.xml"}, "unknown option --=x"},
        UsageErrorCase{{"-x", "s.xml"}, "unknown option -x"},
        UsageErrorCase{{"-DEBUG=1", "s.xml"}, "unknown option -DEBUG=1"},
        UsageErrorCase{{"s.xml", "--output"}, "--output needs a value"},
        UsageErrorCase{{"--output=", "s.xml"}, "--output needs a folder name"},
        UsageErrorCase{{"--library", "", "s.xml"}, "--library needs a file name"},
        UsageErrorCase{{"--help=yes"}, "--help takes no value"},
        UsageErrorCase{{"-h=yes"}, "unknown option -h=yes"},
        UsageErrorCase{{"--quiet=", "s.xml"}, "--quiet takes no value"},
        UsageErrorCase{{"--duration", "1e9", "s.xml"},
                       "--duration expects a number of seconds from 1 to 2592000, not \"1e9\""},
        UsageErrorCase{{"--seed=4294967296", "s.xml"},
                       "--seed expects a whole number from 0 to 4294967295, not \"4294967296\""},
        UsageErrorCase{{"--on-error", "go", "s.xml"},
                       "--on-error expects stop or continue, not \"go\""},
        UsageErrorCase{{"--server=java", "s.xml"},
                       "--server expects simhost or coupling, not \"java\""},
        UsageErrorCase{{"--warm-up", "-5", "s.xml"},
                       "--warm-up expects a whole number of seconds from 0 to 2592000, not \"-5\""},
        UsageErrorCase{{"--warm-up=90.5", "s.xml"},
                       "--warm-up expects a whole number of seconds from 0 to 2592000, not "
                       "\"90.5\""},
        UsageErrorCase{{"--interval", "0", "s.xml"},
                       "--interval expects a whole number of seconds from 1 to 2592000, not \"0\""},
        UsageErrorCase{{"--interval=", "s.xml"},
                       "--interval expects a whole number of seconds from 1 to 2592000, not \"\""},
        UsageErrorCase{{"a.xml", "-DEBUG", "b.xml"},
                       "only one scenario file can be given (\"a.xml\" and \"b.xml\")"},
        UsageErrorCase{{"--runs", "0", "s.xml"},
                       "--runs expects a whole number from 1 to 10000, not \"0\""},
        UsageErrorCase{{"--runs=3", "--jobs=two", "s.xml"},
                       "--jobs expects a whole number from 1 to 256, not \"two\""},
        UsageErrorCase{{"--runs=3", "--tolerance", "0", "s.xml"},
                       "--tolerance expects a percentage above 0 and at most 100, not \"0\""},
        UsageErrorCase{{"--plan", "s.xml"}, "--plan belongs to a study: give --runs N"},
        UsageErrorCase{{"--jobs", "2", "s.xml"}, "--jobs belongs to a study: give --runs N"},
        UsageErrorCase{{"--in-process", "s.xml"}, "--in-process belongs to a study: give --runs N"},
        UsageErrorCase{{"--runs", "2", "--in-process", "--plan", "s.xml"},
                       "--in-process and --plan exclude each other: the planned runs are "
                       "processes of their own"},
        UsageErrorCase{{"--runs", "2", "--in-process", "--jobs", "2", "s.xml"},
                       "--in-process runs one run after the other: --jobs cannot be above 1"},
        UsageErrorCase{{"--runs", "2", "--run-number", "4", "s.xml"},
                       "--run-number is for a single run: a study gives run k the number k"},
        UsageErrorCase{{"--run-number", "0", "s.xml"},
                       "--run-number expects a whole number from 1 to 2147483647, not \"0\""}));

// A study keeps --runs, --jobs, --plan and --tolerance for itself and passes the other run options
// on to each of its runs in runArgs.
TEST(RunCommandLine, AStudyGivesItsRunsEveryOptionButItsOwn) {
    const simhost::Options o =
        simhost::ParseOptions({"-DEBUG", "--runs", "3", "--duration=60", "--seed", "5", "--output",
                               "o", "--console", "--library", "l.so", "--plan", "--tolerance", "5",
                               "--jobs=2", "--on-error", "continue", "s.xml"});
    // In runArgs the "--duration=60" form comes back as the two arguments "--duration" and "60",
    // and the options keep the order in which they were given.
    EXPECT_EQ(o.runs, 3);
    EXPECT_EQ(o.jobs, 2);
    EXPECT_TRUE(o.plan);
    // The tolerance is given as a percentage and kept as a fraction: "5" becomes 0.05.
    EXPECT_DOUBLE_EQ(*o.tolerance, 0.05);
    // -DEBUG, the seed, the output folder and the scenario each run gets anew.
    EXPECT_EQ(o.runArgs, (std::vector<std::string>{"--duration", "60", "--console", "--library",
                                                   "l.so", "--on-error", "continue"}));
}

// Warm-up accepts 0 to 2592000 seconds, while interval must be at least 1, as the usage-error
// cases show.
TEST(RunCommandLine, ReadsTheAnalysisPeriod) {
    const simhost::Options o =
        simhost::ParseOptions({"--warm-up=900", "--interval", "300", "s.xml"});
    EXPECT_EQ(o.warmUp, 900);
    EXPECT_EQ(o.interval, 300);
    const simhost::Options none = simhost::ParseOptions({"--warm-up", "0", "s.xml"});
    EXPECT_EQ(none.warmUp, 0);
    // With no --interval the field stays empty rather than taking a default value.
    EXPECT_FALSE(none.interval.has_value());
}

TEST(RunCommandLine, ReadsValuesInBothFormsAndTheFirstArgumentDebug) {
    // A value is the next argument whatever it looks like; "-DEBUG" counts only first.
    const simhost::Options o =
        simhost::ParseOptions({"-DEBUG", "--output", "-DEBUG", "--on-error=continue", "--server",
                               "coupling", "--console", "-h", "--library=--quiet", "-", "-DEBUG"});
    // The first argument "-DEBUG" sets debug; the one after --output is that option's value; the
    // last one, coming after the scenario "-", is accepted without naming a second scenario.
    EXPECT_TRUE(o.debug);
    EXPECT_EQ(*o.output, "-DEBUG");
    EXPECT_TRUE(o.continueOnError);
    EXPECT_TRUE(o.coupling);
    EXPECT_TRUE(o.console);
    EXPECT_TRUE(o.help);
    // Quiet stays off because "--quiet" was only the value of --library in "--library=--quiet".
    EXPECT_FALSE(o.quiet);
    EXPECT_EQ(*o.library, "--quiet");
    EXPECT_EQ(o.scenario, "-");
    // Help needs no scenario, and the later of two values counts.
    const simhost::Options help = simhost::ParseOptions({"--seed", "1", "--seed=2", "--help"});
    EXPECT_TRUE(help.help);
    EXPECT_EQ(*help.seed, 2u);
    EXPECT_TRUE(help.scenario.empty());
    EXPECT_FALSE(help.debug);
}

// Asking for help is not a usage error: the help text goes to standard output with exit code
// kExitOk and nothing on standard error.
TEST(RunCommandLine, HelpGoesToStandardOutput) {
    const Outcome r = Simhost({"-h"});
    EXPECT_EQ(r.code, simhost::kExitOk);
    EXPECT_EQ(r.out, simhost::HelpText());
    EXPECT_EQ(r.err, "");
}

// Captures "simhost edit" the same way as Simhost, with args starting after the word "edit".
Outcome Edit(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int code = simhost::RunEdit(args, out, err);
    return {code, out.str(), err.str()};
}

class EditUsageErrors : public ::testing::TestWithParam<UsageErrorCase> {};

// Edit errors carry the prefix "simhost edit: " and end with kEditUsage instead of the run's usage
// line.
TEST_P(EditUsageErrors, NameTheProblemAndTheUsageWithExitCodeTwo) {
    const Outcome r = Edit(GetParam().args);
    EXPECT_EQ(r.code, simhost::kExitUsage);
    EXPECT_EQ(r.err, std::string("simhost edit: ") + GetParam().reason + "\n" + kEditUsage);
    EXPECT_EQ(r.out, "");
}

// Edit wants exactly two positional arguments, a scenario and a controller from 1 to 2147483647,
// so one or three positionals fail; it rejects "-DEBUG" even as the first argument and does not
// know run options such as --duration.
INSTANTIATE_TEST_SUITE_P(
    Cases, EditUsageErrors,
    ::testing::Values(
        UsageErrorCase{{}, "edit needs a scenario file and a controller number"},
        UsageErrorCase{{"s.xml"}, "edit needs a scenario file and a controller number"},
        UsageErrorCase{{"s.xml", "1", "2"}, "edit needs a scenario file and a controller number"},
        UsageErrorCase{{"s.xml", "0"},
                       "the controller is a whole number from 1 to 2147483647, not \"0\""},
        UsageErrorCase{{"s.xml", "2147483648"},
                       "the controller is a whole number from 1 to 2147483647, not "
                       "\"2147483648\""},
        UsageErrorCase{{"-DEBUG", "s.xml", "1"}, "unknown option -DEBUG"},
        UsageErrorCase{{"--bogus=1", "s.xml", "1"}, "unknown option --bogus=1"},
        UsageErrorCase{{"s.xml", "1", "--dialog"}, "--dialog needs a value"},
        UsageErrorCase{{"--dialog=alle", "s.xml", "1"},
                       "--dialog expects config, groups or none, not \"alle\""},
        UsageErrorCase{{"--write=yes", "s.xml", "1"}, "--write takes no value"},
        UsageErrorCase{{"--help=", "s.xml", "1"}, "--help takes no value"},
        UsageErrorCase{{"--library", "", "s.xml", "1"}, "--library needs a file name"},
        UsageErrorCase{{"--duration", "5", "s.xml", "1"}, "unknown option --duration"}));

// The first "--library" takes "--write" as its value, so write stays off, and the later
// "--library=l.so" replaces it; "-" and "7" then fill the scenario and controller slots in that
// order.
TEST(EditCommandLine, ReadsValuesInBothForms) {
    const simhost::EditOptions o = simhost::ParseEditOptions(
        {"--library", "--write", "-", "--dialog", "none", "7", "--library=l.so"});
    EXPECT_EQ(*o.library, "l.so");
    EXPECT_FALSE(o.write);
    EXPECT_EQ(o.scenario, "-");
    EXPECT_EQ(o.controller, 7);
    EXPECT_EQ(o.dialog, simhost::EditDialog::None);
    EXPECT_FALSE(o.help);
    // Help needs nothing else, whatever else is there.
    const Outcome help = Edit({"x", "-h"});
    EXPECT_EQ(help.code, simhost::kExitOk);
    EXPECT_EQ(help.out, simhost::EditHelpText());
    EXPECT_EQ(help.err, "");
}

} // namespace
