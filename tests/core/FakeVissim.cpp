/*
 * Implements the simulator's callbacks as plain functions over the single in-memory model returned
 * by Vissim(), and InstallCallbacks hands each of them, tagged with its index, to whatever
 * installer it is given. Tests fill the model before driving the core and read it afterwards.
 * Getters for an unknown controller, detector or telegram return a not-found value (0, -1, -1.0 or
 * an empty string) instead of failing. Setters write into the controller model; SetProgramNumber,
 * ReadInputChannel and SgSetState also append a text line to calls, so a test can check their
 * order.
 */
#include "FakeVissim.h"

#include <stdexcept>

namespace coretest {

// Function-local static, created on first use; every test in the process shares this one model, so
// state carries over unless Clear() resets it.
FakeVissim& Vissim() {
    static FakeVissim v;
    return v;
}

namespace {

// The pointer refers into the std::map node and stays valid while that controller entry exists;
// callers use it straight away.
FakeController* Sc(uint32_t sc) {
    auto it = Vissim().controllers.find(sc);
    return it == Vissim().controllers.end() ? nullptr : &it->second;
}

// Returns the first detector with this number, so a duplicated number hides the later entries.
FakeDetector* Det(uint32_t sc, uint32_t nr) {
    if (FakeController* c = Sc(sc))
        for (auto& d : c->detectors)
            if (d.nr == nr) return &d;
    return nullptr;
}

// Indices count from 1, and index 1 is the front of telegrams; 0 or anything beyond the size gives
// nullptr.
const FakeTelegram* Tele(uint32_t index) {
    auto& t = Vissim().telegrams;
    return index >= 1 && index <= t.size() ? &t[index - 1] : nullptr;
}

double SimTime() {
    return Vissim().simTime;
}
const char* TimeOfDay() {
    return Vissim().timeOfDay.c_str();
}
int32_t StartDate() {
    return Vissim().startDate;
}
double CycleSecond(uint32_t sc) {
    return Sc(sc) ? Sc(sc)->cycleSecond : 0.0;
}
// Returns 0 for an unknown controller and leaves the model untouched; 1 on success.
int32_t SetCycleSecond(uint32_t sc, double cs) {
    if (!Sc(sc)) return 0;
    Sc(sc)->cycleSecond = cs;
    return 1;
}
// Fixed value for every controller; the model has no cycle time field.
double CycleTime(uint32_t) {
    return 90.0;
}
int32_t ProgramNumber(uint32_t sc) {
    return Sc(sc) ? Sc(sc)->programNumber : 0;
}
// The call line is logged before the controller check, so a request for an unknown controller
// still shows up in calls.
int32_t SetProgramNumber(uint32_t sc, uint32_t pn) {
    Vissim().calls.push_back("program " + std::to_string(sc) + "=" + std::to_string(pn));
    if (!Sc(sc)) return 0;
    Sc(sc)->programNumber = static_cast<int32_t>(pn);
    return 1;
}
int32_t WriteRecordValue(uint32_t sc, int32_t code, int32_t number, int32_t value) {
    if (!Sc(sc)) return 0;
    Sc(sc)->records.emplace_back(code, number, value);
    return 1;
}
// Every read is logged, including the failed ones; -1 comes back both for an unknown controller
// and for a channel missing from inputs.
int32_t ReadInputChannel(uint32_t sc, int32_t ch) {
    Vissim().calls.push_back("input " + std::to_string(sc) + "/" + std::to_string(ch));
    if (!Sc(sc)) return -1;
    auto it = Sc(sc)->inputs.find(ch);
    return it == Sc(sc)->inputs.end() ? -1 : it->second;
}
int32_t SetOutputChannel(uint32_t sc, int32_t ch, int32_t value) {
    if (!Sc(sc)) return 0;
    Sc(sc)->outputs[ch] = value;
    return 1;
}
int32_t DebugMode(uint32_t) {
    return 0;
}
int32_t SetFrequency(uint32_t, uint32_t) {
    return 1;
}
int32_t SgDefined(uint32_t, uint32_t) {
    return 1;
}
// With failSetState set, it throws before logging, so a failed call leaves neither a calls line
// nor a stored state.
int32_t SgSetState(uint32_t sc, uint32_t sg, int32_t state, int32_t) {
    if (Vissim().failSetState) throw std::runtime_error("SG_SetState failed");
    Vissim().calls.push_back("state " + std::to_string(sg) + "=" + std::to_string(state));
    if (!Sc(sc)) return 0;
    Sc(sc)->states[sg] = state;
    return 1;
}
// Also installed for a second index; it ignores its arguments.
int32_t SgInt(uint32_t, uint32_t) {
    return 0;
}
// Shared by several indices; every one of them reads 0.0.
double SgDouble(uint32_t, uint32_t) {
    return 0.0;
}
int32_t DetDefined(uint32_t sc, uint32_t nr) {
    return Det(sc, nr) ? 1 : 0;
}
// -1 marks an unknown detector, whereas 0 is a known detector with no events in the step.
int32_t DetFrontEnds(uint32_t sc, uint32_t nr) {
    return Det(sc, nr) ? static_cast<int32_t>(Det(sc, nr)->frontTimes.size()) : -1;
}
int32_t DetRearEnds(uint32_t sc, uint32_t nr) {
    return Det(sc, nr) ? static_cast<int32_t>(Det(sc, nr)->rearTimes.size()) : -1;
}
// k counts from 1: with times {11.0}, k = 1 gives 11.0, while k = 0 or k = 2 gives -1.0.
double EndTime(const std::vector<double>& t, int32_t k) {
    return k >= 1 && k <= static_cast<int32_t>(t.size()) ? t[static_cast<std::size_t>(k - 1)]
                                                         : -1.0;
}
double DetFrontEndTime(uint32_t sc, uint32_t nr, int32_t k) {
    return Det(sc, nr) ? EndTime(Det(sc, nr)->frontTimes, k) : -1.0;
}
double DetRearEndTime(uint32_t sc, uint32_t nr, int32_t k) {
    return Det(sc, nr) ? EndTime(Det(sc, nr)->rearTimes, k) : -1.0;
}
int32_t DetInt(uint32_t, uint32_t) {
    return 0;
}
double DetDouble(uint32_t, uint32_t) {
    return 0.0;
}
int16_t DetType(uint32_t sc, uint32_t nr) {
    return Det(sc, nr) ? Det(sc, nr)->type : -1;
}
int32_t Telegrams() {
    return static_cast<int32_t>(Vissim().telegrams.size());
}
// One instantiation per field index; for a missing telegram, fields 0 to 6 give -1 and fields 7
// and 8 give 0.
template <int Field> int32_t TeleField(uint32_t index) {
    const FakeTelegram* t = Tele(index);
    return t ? t->fields[Field] : (Field >= 7 ? 0 : -1);
}
int32_t Net3(int32_t, int32_t, int32_t) {
    return 1;
}
// A null message is stored as the text "(null)" so the vector never takes a null pointer.
void ErrFile(const char* m) {
    Vissim().errFile.emplace_back(m ? m : "(null)");
}
void Screen(const char* m) {
    Vissim().screen.emplace_back(m ? m : "(null)");
}
bool ConsoleMode() {
    return Vissim().consoleMode;
}
int32_t RunId() {
    return 0;
}
int32_t SgCount(uint32_t sc) {
    return Sc(sc) ? static_cast<int32_t>(Sc(sc)->signalGroups.size()) : 0;
}
int32_t DetCount(uint32_t sc) {
    return Sc(sc) ? static_cast<int32_t>(Sc(sc)->detectors.size()) : 0;
}
// ix counts from 0, unlike the telegram and end-time indices, which count from 1.
int32_t SgNr(uint32_t sc, uint32_t ix) {
    return Sc(sc) && ix < Sc(sc)->signalGroups.size()
               ? static_cast<int32_t>(Sc(sc)->signalGroups[ix])
               : -1;
}
int32_t DetNr(uint32_t sc, uint32_t ix) {
    return Sc(sc) && ix < Sc(sc)->detectors.size() ? static_cast<int32_t>(Sc(sc)->detectors[ix].nr)
                                                   : -1;
}
// The returned pointer stays valid only until the detector's name or the detector list changes.
const char* DetName(uint32_t sc, uint32_t ix) {
    return Sc(sc) && ix < Sc(sc)->detectors.size() ? Sc(sc)->detectors[ix].name.c_str() : "";
}

// Converts a function pointer to the void* that the installer takes; the receiver must cast it
// back to the exact signature before calling it.
template <class F> void* Fn(F f) {
    return reinterpret_cast<void*>(f);
}

} // namespace

// Indices are listed in ascending order, and several indices share one function (SgInt, SgDouble,
// DetInt, DetDouble, Net3).
void InstallCallbacks(const std::function<void(uint32_t, void*)>& AInstall) {
    const std::pair<uint32_t, void*> table[] = {
        {101, Fn(&SimTime)},
        {102, Fn(&TimeOfDay)},
        {103, Fn(&StartDate)},
        {201, Fn(&CycleSecond)},
        {202, Fn(&SetCycleSecond)},
        {203, Fn(&CycleTime)},
        {204, Fn(&ProgramNumber)},
        {205, Fn(&SetProgramNumber)},
        {206, Fn(&WriteRecordValue)},
        {207, Fn(&ReadInputChannel)},
        {208, Fn(&SetOutputChannel)},
        {209, Fn(&DebugMode)},
        {210, Fn(&SetFrequency)},
        {301, Fn(&SgDefined)},
        {302, Fn(&SgSetState)},
        {303, Fn(&SgInt)},
        {304, Fn(&SgDouble)},
        {305, Fn(&SgInt)},
        {306, Fn(&SgDouble)},
        {307, Fn(&SgDouble)},
        {308, Fn(&SgDouble)},
        {309, Fn(&SgDouble)},
        {401, Fn(&DetDefined)},
        {402, Fn(&DetInt)},
        {403, Fn(&DetInt)},
        {404, Fn(&DetFrontEnds)},
        {405, Fn(&DetRearEnds)},
        {406, Fn(&DetFrontEndTime)},
        {407, Fn(&DetRearEndTime)},
        {408, Fn(&DetDouble)},
        {409, Fn(&DetDouble)},
        {410, Fn(&DetDouble)},
        {411, Fn(&DetDouble)},
        {412, Fn(&DetDouble)},
        {413, Fn(&DetDouble)},
        {416, Fn(&DetType)},
        {501, Fn(&Telegrams)},
        {502, Fn(&TeleField<0>)},
        {503, Fn(&TeleField<1>)},
        {504, Fn(&TeleField<2>)},
        {505, Fn(&TeleField<3>)},
        {506, Fn(&TeleField<4>)},
        {507, Fn(&TeleField<5>)},
        {508, Fn(&TeleField<6>)},
        {509, Fn(&TeleField<7>)},
        {510, Fn(&TeleField<8>)},
        {601, Fn(&Net3)},
        {602, Fn(&Net3)},
        {603, Fn(&Net3)},
        {701, Fn(&ErrFile)},
        {702, Fn(&Screen)},
        {703, Fn(&ConsoleMode)},
        {704, Fn(&RunId)},
        {10001, Fn(&SgCount)},
        {10002, Fn(&DetCount)},
        {10003, Fn(&SgNr)},
        {10004, Fn(&DetNr)},
        {10005, Fn(&DetName)},
    };
    // Calls the installer once per table entry, in table order.
    for (const auto& [index, fn] : table)
        AInstall(index, fn);
}

} // namespace coretest
