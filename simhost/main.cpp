// simhost: the stand-in traffic simulator. See README.md and simhost --help.
#include "App.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return simhost::RunSimhost(args, std::cout, std::cerr);
}
