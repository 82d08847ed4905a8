// One run step of a controller with 32 signal groups and 64 detectors against the VELX server
// (Zolquin.jar as a real process), sent through the server client on a kept-alive loopback
// connection and timed from the client side. The counters median_us and p99_us give the
// latency of one step; the goal is a median below 200 µs.
#include "tests/velx_server/VelxServerProcess.h"

#include "server_client/StgMavoDM.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Sizes of the generated supply: detectors are numbered 101 to 164 and detector d goes to group d
// % 32 + 1, so each of the 32 groups gets exactly two detectors.
constexpr int kGroups = 32;
constexpr int kDetectors = 64;
const std::string kHost = "127.0.0.1";

// Four stages of 22 s in a 90 s cycle; every detector extends its signal group.
std::string GeneratedSupply() {
    std::ostringstream s;
    s << "<VelxSupply><Controller znr=\"1\" fnr=\"1\" name=\"Benchmark\" actuated=\"true\" "
         "publicTransport=\"true\"><PartialNode number=\"1\" name=\"TK1\"/>";
    for (int g = 1; g <= kGroups; ++g)
        s << "<SignalGroup number=\"" << g << "\" name=\"K" << g << "\" partialNode=\"1\"/>";
    for (int d = 0; d < kDetectors; ++d)
        s << "<Detector number=\"" << 101 + d << "\" name=\"D" << 101 + d << "\" signalGroup=\""
          << d % kGroups + 1 << "\"/>";
    s << "<Plan number=\"1\" name=\"SP1\" cycle=\"90\">";
    for (int g = 1; g <= kGroups; ++g) {
        // Groups rotate through the four stage starts: g = 1 starts at 22, g = 2 at 44, g = 3 at
        // 66, g = 4 at 0, g = 5 at 22 again, each with 15 s of green.
        const int start = (g % 4) * 22;
        s << "<Green signalGroup=\"" << g << "\" start=\"" << start << "\" end=\"" << start + 15
          << "\" maxExtension=\"2\"/>";
    }
    // Stage starts 0, 22, 44 and 66 are the same four offsets the green times use.
    for (int stage = 0; stage < 4; ++stage)
        s << "<Stage number=\"" << stage + 1 << "\" start=\"" << stage * 22 << "\"/>";
    s << "</Plan>";
    for (int a = 1; a <= 8; ++a)
        s << "<APValue number=\"" << a << "\" value=\"" << a << "\"/>";
    s << "<PhaseValue number=\"1\" kind=\"stage\"/><PhaseValue number=\"2\" kind=\"stageSecond\"/>"
         "<PhaseValue number=\"3\" kind=\"cycleSecond\"/><PhaseValue number=\"4\" "
         "kind=\"program\"/>";
    for (int m = 1; m <= 4; ++m)
        s << "<Modification number=\"" << m << "\" apValue=\"" << m << "\" on=\"1\" off=\"0\"/>";
    // Call point 201 is the one RunPayload reports every 30 s.
    s << "<CallPoint number=\"201\" signalGroup=\"1\" maxExtension=\"2\"/>"
         "<CallPoint number=\"202\" signalGroup=\"1\" type=\"checkOut\"/>"
         "</Controller></VelxSupply>";
    return s.str();
}

// A "Run" payload: every third detector reports a front end and a rear end.
std::string RunPayload(int ATask, int64_t AClock) {
    std::ostringstream s;
    s << ATask << ' ' << AClock << " 1 0:" << AClock << "{\"Run\"}{5;1;0;2;2;0;2;0}{";
    // Every third detector index from 0 to 63 gives 22 entries. Each entry after the first is
    // preceded by '/', and an index in parentheses is written whenever the position does not
    // follow the previous one, so this yields "3!-7/(3)3!-7/(6)3!-7…". Index 0 has no prefix
    // because last starts at -1.
    for (int d = 0, last = -1; d < kDetectors; d += 3) {
        if (last >= 0) s << '/';
        if (d != last + 1) s << '(' << d << ')';
        s << "3!-7";
        last = d;
    }
    // The starting clock is a multiple of 30 and Step raises it by one before each payload, so the
    // call point entry appears on every thirtieth step.
    s << "}{" << (AClock % 30 == 0 ? "201;5;3" : "") << "}{1/2/3/4/5/6/7/8}{1;0/2;2/3;0/4;1}";
    return s.str();
}

// Built once and shared by all runs of the benchmark. The supply is written before the server
// process starts in that directory, then a task is registered and an Init message is sent, all
// before any timing.
struct Fixture {
    Fixture() : dir("bench") {
        dir.Write("velx_supply.xml", GeneratedSupply());
        server = std::make_unique<velxtest::VelxServerProcess>(dir.Path(), "velx_server_bench");
        const std::string reply = client.RecieveTaskDaten(
            kHost, server->Port(), 1, 1, 0,
            TDMStgMavo::RequestText("SetTaskRequest",
                                    "<ID>0</ID><StgKennung>%s</StgKennung><TaskElement>"
                                    "<MessageType>MeldungType</MessageType></TaskElement>"));
        const std::size_t id = reply.find("ID>");
        // The number after the first "ID>" in the reply; atoi gives 0 for non-digits, and both 0
        // and -1 make the benchmark skip.
        task = id == std::string::npos ? -1 : std::atoi(reply.c_str() + id + 3);
        std::ostringstream init;
        // The Init message carries the starting clock with empty detector lists; every later Run
        // carries a strictly larger clock.
        init << task << ' ' << clock << " 1 0:" << clock << "{\"Init\"}{5;1;0;2;2;0;2;0}{}{}";
        client.SendRunDaten(kHost, server->Port(), init.str(), lltInfo, lltError);
    }
    std::string Step() {
        ++clock;
        return client.SendRunDaten(kHost, server->Port(), RunPayload(task, clock), lltInfo,
                                   lltError);
    }

    velxtest::TempDir dir;
    std::unique_ptr<velxtest::VelxServerProcess> server;
    TDMStgMavo client;
    int task = -1;
    int64_t clock = 1403078400;
};

// A function-local static: the server starts on the first call and is reused by later calls, so
// its start-up is not paid again.
Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

void BM_VelxRunStep(benchmark::State& state) {
    Fixture& f = Shared();
    if (f.task < 1) {
        state.SkipWithError("no task registered");
        return;
    }
    // Let the server's compiler settle before measuring (20000 steps, at most 3 s).
    static bool warm = false;
    // The library may call this function several times; the static flag limits the warm-up to the
    // first call, capped at 20000 steps or 3 s, whichever comes first.
    const auto warmEnd = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (int i = 0; !warm && i < 20000 && std::chrono::steady_clock::now() < warmEnd; ++i)
        f.Step();
    warm = true;

    std::vector<double> micros;
    // Reserving avoids reallocations inside the timed loop up to 100000 samples.
    micros.reserve(100000);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        std::string reply = f.Step();
        const auto t1 = std::chrono::steady_clock::now();
        // A reply without the response element means the step failed; samples taken so far are
        // still reported below.
        if (reply.find("PutMessageResponse") == std::string::npos) {
            state.SkipWithError(("unexpected reply: " + reply).c_str());
            break;
        }
        benchmark::DoNotOptimize(reply);
        micros.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    if (micros.empty()) return;
    std::sort(micros.begin(), micros.end());
    // Upper median: 100 samples give index 50. The p99 index is clamped to the last sample, so 100
    // samples give 99, 1000 give 990, and 1 sample gives 0.
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}
BENCHMARK(BM_VelxRunStep)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
