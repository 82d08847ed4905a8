// Cost of one controller step in the controller library: the host's set-values, command 3 against
// a core that does nothing, and the get-values of the results. Also counts heap allocations per
// step once the first step has run; there must be none.
#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long> gAllocations{0};

using TSet = int32_t (*)(int32_t, int32_t, int32_t, int32_t, int32_t, double, char*);
using TGet = int32_t (*)(int32_t, int32_t, int32_t, int32_t, int32_t*, double*, char*);
using TCmd = int32_t (*)(int32_t, int32_t);

constexpr int kSc = 1;
constexpr int kSignalGroups = 32;
constexpr int kDetectors = 64;

struct Controller {
    void* lib = nullptr;
    TSet set = nullptr;
    TGet get = nullptr;
    TCmd cmd = nullptr;

    Controller() {
        lib = dlopen(NULLCORE_DIR "/Mavo_Vissim.so", RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            std::fprintf(stderr, "%s\n", dlerror());
            std::abort();
        }
        set = reinterpret_cast<TSet>(dlsym(lib, "ControllerSetValue"));
        get = reinterpret_cast<TGet>(dlsym(lib, "ControllerGetValue"));
        cmd = reinterpret_cast<TCmd>(dlsym(lib, "ControllerExecuteCommand"));
        set(7, 0, 0, 0, 1, 0.0, nullptr); // console mode: nothing may block
        cmd(0, kSc);
        set(1001, kSc, 0, 0, 90, 0.0, nullptr);
        for (int sg = 1; sg <= kSignalGroups; ++sg) {
            set(2011, kSc, sg, 0, 5, 0.0, nullptr);
            set(2014, kSc, sg, 0, 3, 0.0, nullptr);
        }
        for (int det = 1; det <= kDetectors; ++det)
            set(3011, kSc, det, 0, 0, 0.0, nullptr);
        cmd(1, kSc);
        cmd(2, kSc);
    }
    ~Controller() {
        cmd(4, kSc);
        dlclose(lib);
    }

    // One step as the host drives it: about 450 set-values, command 3, then the get-values.
    int64_t Step(int32_t tick) {
        set(9101, kSc, 0, 0, tick, 0.0, nullptr);
        set(1002, kSc, 0, 0, tick % 90, 0.0, nullptr);
        for (int sg = 1; sg <= kSignalGroups; ++sg) {
            set(2001, kSc, sg, 0, (tick + sg) % 2 ? 3 : 1, 0.0, nullptr);
            set(2021, kSc, sg, 0, tick % 30, 0.0, nullptr);
        }
        for (int det = 1; det <= kDetectors; ++det) {
            const bool hit = (tick + det) % 5 == 0;
            set(3001, kSc, det, 0, hit, 0.0, nullptr);
            set(3012, kSc, det, 0, hit, 0.0, nullptr);
            set(3013, kSc, det, 0, hit, 0.0, nullptr);
            set(3014, kSc, det, 0, hit ? 3 : -1, 0.0, nullptr);
            set(3015, kSc, det, 0, hit ? 7 : -1, 0.0, nullptr);
            set(3031, kSc, det, 0, hit ? 40 : 0, 0.0, nullptr);
        }
        cmd(3, kSc);
        int64_t sum = 0;
        int32_t v = 0;
        for (int sg = 1; sg <= kSignalGroups; ++sg) {
            get(2002, kSc, sg, 0, &v, nullptr, nullptr);
            sum += v;
            get(201, kSc, sg, 0, &v, nullptr, nullptr);
            sum += v;
        }
        for (int type : {1011, 1002, 301, 10}) {
            get(type, kSc, 0, 0, &v, nullptr, nullptr);
            sum += v;
        }
        return sum;
    }
};

void BM_ControllerStep(benchmark::State& state) {
    Controller controller;
    int32_t tick = 1;
    controller.Step(tick++); // the first step may allocate
    const long before = gAllocations.load();
    for (auto _ : state)
        benchmark::DoNotOptimize(controller.Step(tick++));
    const long allocations = gAllocations.load() - before;
    state.counters["allocs_per_step"] = benchmark::Counter(static_cast<double>(allocations) /
                                                           static_cast<double>(state.iterations()));
    if (allocations != 0) state.SkipWithError("the per-step path allocated memory");
}
BENCHMARK(BM_ControllerStep)->Unit(benchmark::kMicrosecond);

} // namespace

// Counts every allocation of the process, the controller library's included.
void* operator new(std::size_t n) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// NOLINTNEXTLINE: pairs with the malloc above
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

BENCHMARK_MAIN();
