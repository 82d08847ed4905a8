// A simulator stand-in for the core's tests: plain functions over an in-memory model of the
// controllers, handed to a controller list exactly as the controller library hands its callbacks.
#pragma once

#include "abi/CoreAbi.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace coretest {

struct FakeDetector {
    uint32_t nr = 0;
    std::string name;
    int16_t type = 0;
    std::vector<double> frontTimes; // seconds within the step
    std::vector<double> rearTimes;
};

struct FakeTelegram {
    int32_t fields[9] = {}; // call point, line, course, route, prio, length, manual dc, delay, pax
};

struct FakeController {
    std::vector<uint32_t> signalGroups;
    std::vector<FakeDetector> detectors;
    double cycleSecond = 0.0;
    int32_t programNumber = 1;
    std::map<int32_t, int32_t> inputs;
    std::map<int32_t, int32_t> outputs;
    std::map<uint32_t, int32_t> states; // last SG_SetState per signal group
    std::vector<std::tuple<int32_t, int32_t, int32_t>> records;
};

struct FakeVissim {
    double simTime = 0.0;
    std::string timeOfDay = "08:15:30.5";
    int32_t startDate = 20140618;
    bool consoleMode = false;
    std::map<uint32_t, FakeController> controllers;
    std::vector<FakeTelegram> telegrams; // 1 = newest = front
    std::vector<std::string> errFile;
    std::vector<std::string> screen;
    std::vector<std::string> calls; // SG_SetState / SC_SetProgramNumber / channel reads, in order
    bool failSetState = false;

    void Clear() { *this = FakeVissim(); }
};

FakeVissim& Vissim();

// Hands all callbacks over, in ascending index order, as the controller library does.
void InstallCallbacks(const std::function<void(uint32_t, void*)>& AInstall);

} // namespace coretest
