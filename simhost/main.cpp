// simhost: the stand-in traffic simulator. See README.md and simhost --help.
#include "App.h"
#include "platform/Process.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
#ifdef _WIN32
    // The arguments in UTF-8 from the wide command line: argv holds them in the ANSI code page.
    (void)argc;
    (void)argv;
    std::vector<std::string> args = platform::HostCommandLine();
    if (!args.empty()) {
        simhost::SetProgramAsCalled(args.front());
        args.erase(args.begin());
    }
#else
    if (argc > 0 && argv[0]) simhost::SetProgramAsCalled(argv[0]);
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
#endif
    return simhost::RunSimhost(args, std::cout, std::cerr);
}
