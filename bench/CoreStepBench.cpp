// Core CPU per controller step without the network: compose the run message and parse and apply
// the reply, for a controller with 32 signal groups, 64 detectors with 4 events each and 20 AP
// values.
#include "core/VissimSC.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <string>

namespace {

constexpr uint32_t kSc = 1;
constexpr int kSignalGroups = 32;
constexpr int kDetectors = 64;
constexpr int kApValues = 20;

// A simulator whose look-ups cost nothing worth measuring: detector data by number.
struct TinyVissim {
    std::array<double, 4> times = {12.0, 40.0, 55.0, 81.0};
    // Indexed directly by signal group number, so numbers 1 to 32 fit without shifting.
    std::array<int32_t, kSignalGroups + 1> states{};
};
TinyVissim gSim;

int32_t Two(uint32_t, uint32_t) {
    return 2;
}
double Time(uint32_t, uint32_t, int32_t k) {
    // The mask maps k to the four stored times and wraps past four, so any k stays in range: k=6
    // gives (5&3)=1, which returns 40.0.
    return gSim.times[static_cast<std::size_t>((k - 1) & 3)];
}
int32_t SetState(uint32_t, uint32_t sg, int32_t state, int32_t) {
    // The modulo keeps any group number inside the array; for example, group 33 lands on index 0.
    gSim.states[sg % gSim.states.size()] = state;
    return 1;
}
int32_t SetCycleSecond(uint32_t, double) {
    return 1;
}
int32_t SetProgram(uint32_t, uint32_t) {
    return 1;
}
int32_t NoTelegrams() {
    return 0;
}
double SimTime() {
    return 3600.0;
}
const char* TimeOfDay() {
    return "07:00:00.0";
}
int32_t StartDate() {
    return 20261212;
}

// InitVissimFkt takes an untyped pointer, so each function here must match the slot type listed
// for its index in the callback table.
template <class F> void* Fn(F f) {
    return reinterpret_cast<void*>(f);
}

void BM_CoreStep(benchmark::State& state) {
    TVissimSCList list;
    // Hands over eleven callbacks under their table indexes before InitList; 406 and 407, for
    // example, take (sc_no, det_no, k) and return a double.
    list.InitVissimFkt(101, Fn(&SimTime));
    list.InitVissimFkt(102, Fn(&TimeOfDay));
    list.InitVissimFkt(103, Fn(&StartDate));
    list.InitVissimFkt(202, Fn(&SetCycleSecond));
    list.InitVissimFkt(205, Fn(&SetProgram));
    list.InitVissimFkt(302, Fn(&SetState));
    list.InitVissimFkt(404, Fn(&Two));
    list.InitVissimFkt(405, Fn(&Two));
    list.InitVissimFkt(406, Fn(&Time));
    list.InitVissimFkt(407, Fn(&Time));
    list.InitVissimFkt(501, Fn(&NoTelegrams));
    list.InitList();

    TVissimSC* sc = list.AddObj(kSc);
    for (int i = 0; i < kSignalGroups; ++i) {
        TMavoElement* e =
            sc->SgrList().AddObj(static_cast<uint32_t>(i + 1), "K" + std::to_string(i + 1));
        e->SetIxMavo(i);
        e->SetIxVissim(i);
    }
    for (int i = 0; i < kDetectors; ++i) {
        TMavoElement* e =
            sc->DetList().AddObj(static_cast<uint32_t>(100 + i), "D" + std::to_string(i));
        e->SetIxMavo(i);
        e->SetIxVissim(i);
    }
    std::string apReply;
    for (int i = 0; i < kApValues; ++i) {
        sc->APWertList().AddObj(i + 1, "AP" + std::to_string(i + 1))->SetIxMavo(i);
        // The AP values joined by slashes, i*3 each: "0/3/6/…/57".
        apReply += (i ? "/" : "") + std::to_string(i * 3);
    }
    std::string codes;
    for (int i = 0; i < kSignalGroups; ++i)
        codes += (i ? "/" : "") + std::string(i % 2 ? "48" : "3");
    const std::string reply = "<PutMessageResponse>5400:{12.5}{0,5390,1,2,1,0,1,0,0,1}{" + codes +
                              "}{}{1/7}{" + apReply + "}</PutMessageResponse>";
    // Builds the "Init" message outside the timed loop, so that the loop measures only the
    // messages that follow it.
    sc->BuildRunMessage(false); // the "Init" message

    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string msg = sc->BuildRunMessage(false);
        bytes += msg.size();
        benchmark::DoNotOptimize(sc->ApplyRunResponse(reply));
    }
    // msg_bytes is the average run-message size per iteration.
    state.counters["msg_bytes"] =
        benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_CoreStep)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
