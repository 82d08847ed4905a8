// Memory of a long coupled run: the example corridor's two controllers driven through the real
// controller library and core, against the real VELX server, for hours of simulated time at one
// step per second. Prints the resident set size at the start, every simulated hour and at the
// end, and the growth per simulated hour; with --lost-server the server is killed after the
// first simulated minute, so that every later step fails with an error line.
//
//   long_run_memory [--hours H] [--lost-server]
#include "simhost/ControllerLibrary.h"
#include "simhost/Scenario.h"
#include "tests/velx_server/VelxServerProcess.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

long RssKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void Replace(std::string& text, const std::string& from, const std::string& to) {
    const std::size_t p = text.find(from);
    if (p == std::string::npos) throw std::runtime_error("not in the configuration: " + from);
    text.replace(p, from.size(), to);
}

// Standard error of the run (the coupling writes its error lines there in console mode) goes to
// a file, so that a lost server does not flood the terminal.
class RedirectStderr {
  public:
    explicit RedirectStderr(const std::string& path) : saved_(::dup(2)) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~RedirectStderr() {
        ::dup2(saved_, 2);
        ::close(saved_);
    }

  private:
    int saved_;
};

} // namespace

int main(int argc, char** argv) {
    double hours = 10.0;
    bool lostServer = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--hours" && i + 1 < argc)
            hours = std::atof(argv[++i]);
        else if (a == "--lost-server")
            lostServer = true;
        else {
            std::fprintf(stderr, "usage: long_run_memory [--hours H] [--lost-server]\n");
            return 2;
        }
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);

    velxtest::TempDir work("long_run_memory");
    const fs::path dir = work.Path();
    fs::copy(VELX_EXAMPLES_DIR "/hauptstrasse", dir, fs::copy_options::recursive);
    velxtest::VelxServerProcess server(dir.string(), "long_run_memory_velx");
    for (const char* name : {"k101.xml", "k102.xml"}) {
        std::string text = ReadText(dir / name);
        Replace(text, "<VELXServerPort>9081</VELXServerPort>",
                "<VELXServerPort>" + std::to_string(server.Port()) + "</VELXServerPort>");
        // No server of its own, should it lose this one.
        Replace(text, "<VELXServer></VELXServer>",
                "<VELXServer>java -jar " + (dir / "none/Zolquin.jar").string() + "</VELXServer>");
        std::ofstream(dir / name, std::ios::binary) << text;
    }
    const simhost::Scenario scenario =
        simhost::LoadScenario((dir / "hauptstrasse.scenario.xml").string());
    fs::current_path(dir); // the simulator's working directory: data files are relative to it

    simhost::ControllerLibrary lib(MAVO_VISSIM_PATH);
    auto set = [&lib](int32_t type, int32_t sc, int32_t idx, int32_t value, double real = 0.0,
                      const char* text = nullptr) {
        lib.SetValue(type, sc, idx, 0, value, real, text);
    };
    const RedirectStderr quiet((dir / "stderr.txt").string());
    set(7, 0, 0, 1); // console mode: nobody answers windows
    for (const auto& c : scenario.controllers) {
        lib.Command(0, c.number);
        set(101, c.number, 1, 0, 0.0, c.configFile.c_str());
        set(5, c.number, 0, 0, 0.0, "08:00:00.0");
        set(6, c.number, 0, 20240514);
        for (const auto& d : c.detectors)
            set(3011, c.number, d.number, 1);
    }
    for (const auto& c : scenario.controllers)
        lib.Command(1, c.number);
    for (const auto& c : scenario.controllers)
        lib.Command(2, c.number);

    const long steps = static_cast<long>(hours * 3600.0);
    std::vector<long> rss;
    long start = -1;
    for (long step = 1; step <= steps; ++step) {
        for (const auto& c : scenario.controllers) {
            set(2, c.number, 0, 0, static_cast<double>(step));
            set(1002, c.number, 0, static_cast<int32_t>(step % 90) * 10);
            for (const auto& sg : c.signalGroups)
                set(2001, c.number, sg.number, 4);
            // Every fourth second a vehicle crosses each detector.
            for (const auto& d : c.detectors) {
                const bool vehicle = (step + d.number) % 4 == 0;
                set(3012, c.number, d.number, vehicle ? 1 : 0);
                set(3013, c.number, d.number, vehicle ? 1 : 0);
                if (vehicle) {
                    set(3014, c.number, d.number, 3);
                    set(3015, c.number, d.number, 7);
                }
            }
            lib.Command(3, c.number);
            int32_t out = 0;
            for (const auto& sg : c.signalGroups)
                lib.GetValue(2002, c.number, sg.number, 0, &out, nullptr, nullptr);
        }
        if (step == 60) {
            start = RssKilobytes();
            if (lostServer) server.Kill();
        }
        if (step % 3600 == 0) rss.push_back(RssKilobytes());
    }
    const long end = RssKilobytes();
    for (const auto& c : scenario.controllers)
        lib.Command(4, c.number);
    lib.Release();

    std::printf("long_run_memory: %.2f simulated hours, %zu controllers, server %s\n", hours,
                scenario.controllers.size(), lostServer ? "lost after 60 s" : "working");
    std::printf("  RSS after 60 s: %ld kB\n", start);
    for (std::size_t h = 0; h < rss.size(); ++h)
        std::printf("  RSS after %2zu h: %ld kB\n", h + 1, rss[h]);
    std::printf("  RSS at the end: %ld kB\n", end);
    if (hours > 60.0 / 3600.0)
        std::printf("  growth: %.1f kB per simulated hour\n",
                    static_cast<double>(end - start) / (hours - 60.0 / 3600.0));
    if (rss.size() >= 6)
        std::printf("  growth over the last 5 hours: %.1f kB per simulated hour\n",
                    static_cast<double>(rss.back() - rss[rss.size() - 6]) / 5.0);
    return 0;
}
