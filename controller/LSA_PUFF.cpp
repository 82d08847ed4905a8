/*
 * Keeps one data buffer per signal controller and the global list of public-transport telegrams.
 * All per-controller calls act on the buffer chosen by SetLSAPuffer, so a buffer must be created
 * with InitLSAPuffer and selected first; with none selected, the calls return 0, -1, false, null
 * or nothing. Values from the simulator enter through the three ToLSAPuffer functions and create
 * signal-group or detector records on first sight. Commands from the core come in through VonLSA.
 * Lookup tables translate signal-state codes between the simulator, the internal set and the core.
 * Per-step data is reset by NeuerZeitschritt. Telegrams are cleared whenever simulation time moves
 * on.
 */
#include "LSA_PUFF.h"

#include "LSA_FEHL.h"
#include "Mavo_Vissim.h"
#include "abi/SignalStates.h"
#include "abi/ValueTypes.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <new>
#include <unordered_map>

namespace lsa {
namespace {

// Buffers in order of creation; lookups find the earliest buffer of a number.
std::vector<std::unique_ptr<LSAPuffer>> gBuffers;
// The selected buffer; null before any selection and after its buffer is removed.
LSAPuffer* gCurrent = nullptr;
// The earliest buffer of each number and how many carry it, so that neither a lookup nor a new
// buffer walks all of them (a network has thousands).
struct NumberEntry {
    // first is the earliest live buffer with this number; count is how many live buffers carry it.
    // An entry exists only while count is above zero.
    LSAPuffer* first;
    std::size_t count;
};
// Keyed by controller number.
std::unordered_map<int32_t, NumberEntry> gByNumber;
// Newest telegram last; telegram 1 is the back of the vector.
std::vector<OevTelegramm> gTelegrams;

// Internal code → the simulator's code and the core's code it is given as.
constexpr int32_t kPufferBild[] = {
    sssGreen,            // kInGreen
    sssGreenAmber,       // kInGreenAmber
    sssRed,              // kInRed
    sssAmber,            // kInAmber
    sssDark,             // kInDark
    sssNoCommand,        // kNoState
    sssAmberFlashing,    // kInAmberFlashing
    sssGreenFlashing,    // kInGreenFlashing
    sssRedFlashing,      // kInRedFlashing
    sssRedGreenFlashing, // kInRedGreenFlashing
    sssRedAmber,         // kInRedAmber
};
constexpr int32_t kSignalStateCode[] = {
    cssGreen,            // kInGreen
    cssGreenAmber,       // kInGreenAmber
    cssRed,              // kInRed
    cssAmber,            // kInAmber
    cssDark,             // kInDark
    cssNone,             // kNoState
    cssAmberFlashing,    // kInAmberFlashing
    cssGreenFlashing,    // kInGreenFlashing
    cssRedFlashing,      // kInRedFlashing
    cssRedGreenFlashing, // kInRedGreenFlashing
    cssRedAmber,         // kInRedAmber
};
// The simulator's code → internal code.
constexpr int32_t kLsaBild[] = {
    kInDark,             // sssDark
    kInRed,              // sssRedToo
    kInGreen,            // sssGreen
    kInGreenAmber,       // sssGreenAmber
    kInRed,              // sssRed
    kInAmber,            // sssAmber
    kInAmberFlashing,    // sssAmberFlashing
    kInGreenFlashing,    // sssGreenFlashing
    kInRedFlashing,      // sssRedFlashing
    kInRedGreenFlashing, // sssRedGreenFlashing
    kInRedAmber,         // sssRedAmber
};
// The core's code (cssRed to cssRedAmber) → internal code.
constexpr int32_t kVonLsa[] = {
    -1,                  // cssNone: not taken
    kInRed,              // cssRed
    kInGreen,            // cssGreen
    kInRed,              // cssRedToo3
    kInDark,             // cssDark
    kInRed,              // cssRedToo5
    kInDark,             // cssDarkToo6
    kInGreenAmber,       // cssGreenAmber
    kInAmber,            // cssAmber
    kInAmberFlashing,    // cssAmberFlashing
    kInGreenFlashing,    // cssGreenFlashing
    kInRedFlashing,      // cssRedFlashing
    kInRedGreenFlashing, // cssRedGreenFlashing
    kInRedAmber,         // cssRedAmber
};
// The two tables indexed by internal code must cover all 11 internal codes, and the two tables
// indexed by external code must reach the highest code that their callers' range checks admit.
static_assert(std::size(kPufferBild) == 11 && std::size(kSignalStateCode) == 11 &&
              std::size(kLsaBild) == sssRedAmber + 1 && std::size(kVonLsa) == cssRedAmber + 1);

// Fills a printf-style template with one unsigned long, cut to 127 bytes.
std::string FormatNumber(const char* fmt, unsigned long n) {
    char buf[128];
    std::snprintf(buf, sizeof buf, fmt, n);
    return buf;
}

// Returns the record slot of a number, or -1. Slots are handed out in order of first appearance,
// so slots 0 to count-1 are exactly the records in use. With create false and a null function
// name, a miss returns -1 without any warning.
int LookupOrCreate(TNumberIndex& index, int32_t& count, auto& records, int32_t number,
                   const char* functionName, bool create, int warningKind,
                   const char* tooManyText) {
    int slot = index.Find(number);
    if (slot >= 0) return slot;
    if (create) {
        // The limit is counted by index entries, so the check fails before count or the records
        // are touched.
        if (index.Size() >= static_cast<std::size_t>(kMaxObjects)) {
            AllgemeinerFehler(functionName, FormatNumber(tooManyText, kMaxObjects));
            return -1;
        }
        // The new slot is the next free one, and the record's number is stored there.
        slot = count++;
        index.Insert(number, slot);
        records[static_cast<std::size_t>(slot)].number = number;
        return slot;
    }
    if (functionName) Laufzeitfehler(warningKind, functionName, static_cast<uint32_t>(number));
    return -1;
}

// Writes into the first empty time slot. When all kTimeSlots slots hold times, the value is
// dropped.
void AppendTime(std::array<int16_t, kTimeSlots>& times, int32_t value) {
    auto it = std::find(times.begin(), times.end(), kEmptyTime);
    if (it != times.end()) *it = static_cast<int16_t>(value);
}

// Updates the channel's entry if present, otherwise appends one. Returns false only when appending
// runs out of memory, after reporting it.
bool SetChannel(std::vector<KanalWert>& list, int32_t channel, int32_t value,
                const char* functionName) {
    for (KanalWert& k : list) {
        if (k.channel == channel) {
            k.value = value;
            return true;
        }
    }
    try {
        list.push_back({channel, value});
    } catch (const std::bad_alloc&) {
        AllgemeinerFehler(functionName, kTextOutOfMemory);
        return false;
    }
    return true;
}

} // namespace

// Every direct slot starts at -1. Reserving kMaxObjects entries means inserts up to the limit do
// not reallocate.
TNumberIndex::TNumberIndex() : FDirect(kDirectNumbers, -1) {
    FEntries.reserve(kMaxObjects);
}

// Binary search; valid only because Insert keeps FEntries sorted by number.
int TNumberIndex::FindSorted(int32_t number) const {
    auto it = std::lower_bound(FEntries.begin(), FEntries.end(), number,
                               [](const auto& e, int32_t n) { return e.first < n; });
    return it != FEntries.end() && it->first == number ? it->second : -1;
}

// Inserts at the lower bound, which keeps the sort order. Numbers from 0 to kDirectNumbers-1 are
// also written to the direct table, with the slot stored as int16_t.
void TNumberIndex::Insert(int32_t number, int slot) {
    auto it = std::lower_bound(FEntries.begin(), FEntries.end(), number,
                               [](const auto& e, int32_t n) { return e.first < n; });
    FEntries.insert(it, {number, slot});
    if (number >= 0 && number < kDirectNumbers)
        FDirect[static_cast<std::size_t>(number)] = static_cast<int16_t>(slot);
}

// Both record tables are sized to kSlots up front, and every detector time slot is marked empty so
// that AppendTime finds free places.
LSAPuffer::LSAPuffer(int32_t no) : scNo(no), detectors(kSlots), signalGroups(kSlots) {
    for (DetDaten& d : detectors) {
        d.frontEndTimes.fill(kEmptyTime);
        d.rearEndTimes.fill(kEmptyTime);
    }
}

LSAPuffer* AktuellerPuffer() {
    return gCurrent;
}

// Returns 0 when no buffer is selected.
int32_t AktuelleSCNr() {
    return gCurrent ? gCurrent->scNo : 0;
}

// The fast path applies only when the current buffer is the earliest of its number. If it is a
// later duplicate, the map moves the selection to the earliest one, which is what every lookup
// returns.
bool SetLSAPuffer(int32_t scNo) {
    // Most calls name the controller that is already current.
    if (gCurrent && gCurrent->scNo == scNo && gCurrent->firstOfNumber) return true;
    if (const auto found = gByNumber.find(scNo); found != gByNumber.end()) {
        gCurrent = found->second.first;
        return true;
    }
    AllgemeinerFehler("LSA_PUFF.SetLSAPuffer", FormatNumber("SC No. %ld not found!", scNo));
    return false;
}

// The new buffer goes to the back of the list. try_emplace leaves an existing entry unchanged, so
// the earliest buffer of a number stays the one that is found.
bool InitLSAPuffer(int32_t scNo) {
    try {
        gBuffers.push_back(std::make_unique<LSAPuffer>(scNo));
        LSAPuffer* buffer = gBuffers.back().get();
        try {
            const auto [entry, isFirst] = gByNumber.try_emplace(scNo, NumberEntry{buffer, 0});
            ++entry->second.count;
            buffer->firstOfNumber = isFirst;
        } catch (const std::bad_alloc&) {
            // Removing the buffer again keeps gBuffers and gByNumber consistent before the error
            // is reported.
            gBuffers.pop_back();
            throw;
        }
    } catch (const std::bad_alloc&) {
        AllgemeinerFehler("LSA_PUFF.InitLSAPuffer", kTextOutOfMemory);
        return false;
    }
    // Telegrams are global, so creating any controller discards all of them.
    LoescheTelegramme();
    return true;
}

// Does nothing for an unknown number. Otherwise removes one buffer of that number and clears all
// telegrams.
void ExitLSAPuffer(int32_t scNo) {
    const auto entry = gByNumber.find(scNo);
    if (entry == gByNumber.end()) return;
    // The earliest buffer of the number goes, as a lookup would find it.
    auto it =
        std::find_if(gBuffers.begin(), gBuffers.end(),
                     [first = entry->second.first](const auto& b) { return b.get() == first; });
    LoescheTelegramme();
    // Selection is dropped when its buffer goes, so later calls see no current buffer.
    if (it->get() == gCurrent) gCurrent = nullptr;
    it = gBuffers.erase(it);
    // Once the last buffer of a number goes, the number disappears from the map and SetLSAPuffer
    // fails for it.
    if (--entry->second.count == 0) {
        gByNumber.erase(entry);
        return;
    }
    // The next buffer of the number, created later, is the one lookups find now.
    it = std::find_if(it, gBuffers.end(), [scNo](const auto& b) { return b->scNo == scNo; });
    (*it)->firstOfNumber = true;
    // Buffers of a number appear in creation order, so searching onward from the erased position
    // finds the next one. A count above zero means one exists.
    entry->second.first = it->get();
}

// With create true, a new number gets a record. With create false and a function name, an unknown
// number is warned about once per controller.
int SgIndex(int32_t number, const char* functionName, bool create) {
    LSAPuffer* p = gCurrent;
    if (!p) return -1;
    return LookupOrCreate(p->signalGroupIndex, p->signalGroupCount, p->signalGroups, number,
                          functionName, create, kWarnSignalGroup, kTextTooManySignalGroups);
}

int DetIndex(int32_t number, const char* functionName, bool create) {
    LSAPuffer* p = gCurrent;
    if (!p) return -1;
    return LookupOrCreate(p->detectorIndex, p->detectorCount, p->detectors, number, functionName,
                          create, kWarnDetector, kTextTooManyDetectors);
}

// Only assigned slots can hold anything to reset: every other slot keeps its initial values.
void NeuerZeitschritt() {
    LSAPuffer* p = gCurrent;
    if (!p) return;
    for (int i = 0; i < p->signalGroupCount; ++i) {
        SgDaten& sg = p->signalGroups[static_cast<std::size_t>(i)];
        // Only an actual command is carried over, so previousDesiredState keeps the last real
        // command across steps without one.
        if (sg.desiredState != kNoState) sg.previousDesiredState = sg.desiredState;
        sg.desiredState = kNoState;
    }
    for (int i = 0; i < p->detectorCount; ++i)
        p->detectors[static_cast<std::size_t>(i)].stepFlag = false;
    // Rewinds the protocol triples; their storage is kept for reuse.
    p->tripelCount = 0;
}

// Empties the front- and rear-end time lists of every record in use, so AppendTime fills them from
// the start again.
void LoescheZeitstempel() {
    LSAPuffer* p = gCurrent;
    if (!p) return;
    for (int i = 0; i < p->detectorCount; ++i) {
        DetDaten& d = p->detectors[static_cast<std::size_t>(i)];
        d.frontEndTimes.fill(kEmptyTime);
        d.rearEndTimes.fill(kEmptyTime);
    }
}

namespace {

// Signal-group and detector values create their record when the number is new. A full table has
// been reported as an error, which fails the step; the value goes.
template <class F> int32_t ToSignalGroup(LSAPuffer& p, int32_t number, F apply) {
    // A null function name means no warning is possible; with create true, a miss arises only from
    // a full table.
    const int slot = SgIndex(number, nullptr, true);
    if (slot >= 0) apply(p.signalGroups[static_cast<std::size_t>(slot)]);
    return 1;
}
// Stores one double field through a member pointer, e.g. &SgDaten::amberPeriod.
int32_t ToSignalGroup(LSAPuffer& p, int32_t number, double SgDaten::*field, double value) {
    return ToSignalGroup(p, number, [field, value](SgDaten& sg) { sg.*field = value; });
}

template <class F> int32_t ToDetector(LSAPuffer& p, int32_t number, F apply) {
    const int slot = DetIndex(number, nullptr, true);
    if (slot >= 0) apply(p.detectors[static_cast<std::size_t>(slot)]);
    return 1;
}

// Keeps the low 16 bits; for example, 70000 becomes 70000 − 65536 = 4464.
uint16_t Low16(int32_t value) {
    return static_cast<uint16_t>(value & 0xFFFF);
}

} // namespace

// Returns 1 for a value type handled here and 0 for any other type or when no buffer is selected.
int32_t DoubleToLSAPuffer(int32_t valueType, int32_t index, double value) {
    LSAPuffer* p = gCurrent;
    if (!p) return 0;
    switch (valueType) {
    case csvSimTime:
        // Any change of simulation time, forward or back, clears the telegrams before the new time
        // is stored.
        if (value != Library().simTime) LoescheTelegramme();
        Library().simTime = value;
        return 1;
    case csvCycleTimeReal:
        p->cycleTime = value;
        return 1;
    case csvCycleSecondReal:
        p->cycleSecond = value;
        return 1;
    case csvSgMinimumGreenReal:
        return ToSignalGroup(*p, index, &SgDaten::minimumGreen, value);
    case csvSgMinimumRedReal:
        return ToSignalGroup(*p, index, &SgDaten::minimumRed, value);
    case csvSgAmberReal:
        return ToSignalGroup(*p, index, &SgDaten::amberPeriod, value);
    case csvSgRedAmberReal:
        return ToSignalGroup(*p, index, &SgDaten::redAmberPeriod, value);
    case csvSgDurationReal:
        return ToSignalGroup(*p, index, &SgDaten::currentDuration, value);
    default:
        return 0;
    }
}

// Same return rule as the double variant. Tick values are divided by the buffer's frequency to
// give seconds.
int32_t LongToLSAPuffer(int32_t valueType, int32_t index, int32_t value) {
    LSAPuffer* p = gCurrent;
    if (!p) return 0;
    const double frequency = static_cast<double>(p->frequency);
    const double real = static_cast<double>(value);
    switch (valueType) {
    case csvIgnored999:
        return 1;
    case csvCycleTime:
        p->cycleTime = real;
        return 1;
    case csvCycleSecondTicks:
        // Example: 25 ticks at frequency 10 give cycle second 2.5.
        p->cycleSecond = real / frequency;
        return 1;
    case csvProgramNumber:
        p->programNumber = value;
        return 1;
    case csvInputChannel:
        return SetChannel(p->inputs, index, value, "LSA_PUFF.LongToLSAPuffer") ? 1 : 0;
    case csvDebugMode:
        p->debugMode = value != 0;
        return 1;
    case csvSimTimeTicks: {
        const double t = real / frequency;
        // Only an advance of more than a millisecond clears telegrams, so rounding noise in the
        // tick conversion keeps them.
        if (t - Library().simTime > 0.001) LoescheTelegramme();
        Library().simTime = t;
        return 1;
    }
    case csvTelegram:
        // Starts a new telegram for the call point in index; the field value types below fill it
        // in.
        neues_oev_telegramm(index);
        return 1;
    case csvTeleLine:
    case csvTeleCourse:
    case csvTeleRoute:
    case csvTelePrio:
    case csvTeleLength:
    case csvTeleManualDC:
    case csvTeleDelay:
    case csvTelePassengers: {
        // Only the newest telegram can be completed, and only for its own call point.
        if (gTelegrams.empty() || gTelegrams.back().callPoint != index) return 1;
        OevTelegramm& t = gTelegrams.back();
        // Requires the value types from csvTeleLine to csvTelePassengers to be consecutive and in
        // this order, so the offset from csvTeleLine selects the field. Values for an older
        // telegram, or for another call point, are accepted and dropped.
        int32_t* fields[] = {&t.line,        &t.course,          &t.route, &t.priority,
                             &t.trainLength, &t.manualDirection, &t.delay, &t.passengers};
        *fields[valueType - csvTeleLine] = value;
        return 1;
    }
    case csvSgCurrentState:
        // The simulator's code is translated to the internal code; an unknown code is reported and
        // stored as dark.
        return ToSignalGroup(*p, index,
                             [value](SgDaten& sg) { sg.currentState = lsa_bild(value); });
    case csvSgMinimumGreen:
        return ToSignalGroup(*p, index, &SgDaten::minimumGreen, real);
    case csvSgMinimumRed:
        return ToSignalGroup(*p, index, &SgDaten::minimumRed, real);
    case csvSgRedAmber:
        return ToSignalGroup(*p, index, &SgDaten::redAmberPeriod, real);
    case csvSgAmber:
        return ToSignalGroup(*p, index, &SgDaten::amberPeriod, real);
    case csvSgDuration:
        return ToSignalGroup(*p, index, &SgDaten::currentDuration, real);
    case csvDetPresence:
        return ToDetector(*p, index, [value](DetDaten& d) { d.presence = value != 0; });
    case csvDetRegister:
    case csvDetRegisterToo:
        // Only makes sure the detector record exists; nothing is stored.
        return ToDetector(*p, index, [](DetDaten&) {});
    case csvDetFrontEnds:
        return ToDetector(*p, index, [value](DetDaten& d) { d.frontEnds = Low16(value); });
    case csvDetRearEnds:
        return ToDetector(*p, index, [value](DetDaten& d) { d.rearEnds = Low16(value); });
    case csvDetFrontEndTime:
        // The time is kept as its low 16 bits and appended to the list that LoescheZeitstempel
        // empties.
        return ToDetector(*p, index, [value](DetDaten& d) {
            AppendTime(d.frontEndTimes, static_cast<int16_t>(Low16(value)));
        });
    case csvDetRearEndTime:
        return ToDetector(*p, index, [value](DetDaten& d) {
            AppendTime(d.rearEndTimes, static_cast<int16_t>(Low16(value)));
        });
    case csvDetGapTime:
        return ToDetector(*p, index,
                          [value](DetDaten& d) { d.gapTime = static_cast<uint32_t>(value); });
    case csvDetOccupancyTime:
        return ToDetector(*p, index,
                          [value](DetDaten& d) { d.occupancyTime = static_cast<uint32_t>(value); });
    case csvDetOccupancyRate:
        return ToDetector(*p, index, [value](DetDaten& d) { d.occupancyRate = Low16(value); });
    case csvDetOccupancyRateSmoothed:
        return ToDetector(*p, index,
                          [value](DetDaten& d) { d.occupancyRateSmoothed = Low16(value); });
    case csvDetVehSpeed:
        return ToDetector(*p, index,
                          [value](DetDaten& d) { d.vehSpeed = static_cast<uint32_t>(value); });
    case csvDetVehLength:
        return ToDetector(*p, index,
                          [value](DetDaten& d) { d.vehLength = static_cast<uint32_t>(value); });
    case csvDetType:
        return ToDetector(*p, index,
                          [value](DetDaten& d) { d.type = static_cast<int16_t>(Low16(value)); });
    default:
        return 0;
    }
}

// Takes only detector names, creating the record if needed. A null string stores an empty name.
int32_t StringToLSAPuffer(int32_t valueType, int32_t index, const char* value) {
    LSAPuffer* p = gCurrent;
    if (!p || valueType != csvDetName) return 0;
    int slot = DetIndex(index, nullptr, true);
    // A full table has been reported as an error, which fails the step; the value goes.
    if (slot < 0) return 1;
    try {
        p->detectors[static_cast<std::size_t>(slot)].name = value ? value : "";
    } catch (const std::bad_alloc&) {
        AllgemeinerFehler("LSA_PUFF.StringToLSAPuffer", kTextOutOfMemory);
        return 0;
    }
    return 1;
}

// Unknown group numbers are warned about and ignored. The transition keeps its low 8 bits and is
// stored before the state is checked.
void VonLSA(int32_t state, int32_t number, int32_t transition) {
    LSAPuffer* p = gCurrent;
    if (!p) return;
    int slot = SgIndex(number, "LSA_PUFF.VonLSA", false);
    if (slot < 0) return;
    SgDaten& sg = p->signalGroups[static_cast<std::size_t>(slot)];
    sg.transition = static_cast<uint8_t>(transition & 0xFF);
    if (state < cssRed || state > cssRedAmber) {
        InternerFehler("LSA_PUFF.VonLSA", kTextBadCommand);
        return;
    }
    // cssNone lies outside the admitted range, so kVonLsa's -1 entry is never stored.
    sg.desiredState = kVonLsa[state];
}

// Out-of-range codes are reported as internal errors, and dark is returned so that the caller
// still gets a valid internal code.
int32_t lsa_bild(int32_t simulatorCode) {
    if (simulatorCode < sssDark || simulatorCode > sssRedAmber) {
        InternerFehler("LSA_PUFF.lsa_bild", kTextUnknownState);
        return kInDark;
    }
    return kLsaBild[simulatorCode];
}

// Returns -1 after reporting an out-of-range internal code.
int32_t puffer_bild(int32_t internalCode) {
    if (internalCode < kInGreen || internalCode > kInRedAmber) {
        InternerFehler("LSA_PUFF.puffer_bild", kTextUnknownState);
        return -1;
    }
    return kPufferBild[internalCode];
}

// Returns cssNone after reporting an out-of-range internal code.
int32_t signal_state_code(int32_t internalCode) {
    if (internalCode < kInGreen || internalCode > kInRedAmber) {
        InternerFehler("signal_state_code", kTextUnknownState);
        return cssNone;
    }
    return kSignalStateCode[internalCode];
}

// Telegrams belong to no controller; they stay in the global list until the next clearing.
void neues_oev_telegramm(int32_t callPoint) {
    try {
        OevTelegramm t;
        t.callPoint = callPoint;
        gTelegrams.push_back(t);
    } catch (const std::bad_alloc&) {
        AllgemeinerFehler("LSA_PUFF.neues_oev_telegramm", kTextOutOfMemory);
    }
}

int32_t TelegramCount() {
    return static_cast<int32_t>(gTelegrams.size());
}

// Counts from the newest: with three telegrams, index 1 gives element 2 and index 3 gives element
// 0. 0 and anything above the count give null.
const OevTelegramm* Telegram(uint32_t index) {
    if (index < 1 || index > gTelegrams.size()) return nullptr;
    return &gTelegrams[gTelegrams.size() - index];
}

void LoescheTelegramme() {
    gTelegrams.clear();
}

// Writes at tripelCount. The vector grows only when every existing element is in use, so storage
// from earlier steps is overwritten, not reallocated.
bool SchreibeProtTripel(int32_t code, int32_t number, int32_t value) {
    LSAPuffer* p = gCurrent;
    if (!p) return false;
    const auto pos = static_cast<std::size_t>(p->tripelCount);
    if (pos == p->tripel.size()) {
        try {
            p->tripel.emplace_back();
        } catch (const std::bad_alloc&) {
            AllgemeinerFehler("LSA_PUFF.SchreibeProtTripel", kTextOutOfMemory);
            return false;
        }
    }
    p->tripel[pos] = {code, number, value};
    ++p->tripelCount;
    return true;
}

// One-based; values below 1 are read as 1, and indices past this step's count give null.
const ProtTripel* LeseProtTripel(int32_t k) {
    LSAPuffer* p = gCurrent;
    if (!p) return nullptr;
    if (k < 1) k = 1;
    if (k > p->tripelCount) return nullptr;
    return &p->tripel[static_cast<std::size_t>(k - 1)];
}

// Fails without a selected buffer or when appending runs out of memory.
bool SetzeAusgang(int32_t channel, int32_t value) {
    LSAPuffer* p = gCurrent;
    return p && SetChannel(p->outputs, channel, value, "SetzeAusgang");
}

// Returns -1 for a channel never set, or when no buffer is selected.
int32_t LeseEingang(int32_t channel) {
    if (const LSAPuffer* p = gCurrent)
        for (const KanalWert& k : p->inputs)
            if (k.channel == channel) return k.value;
    return -1;
}

// Returns 0 for a channel never set, unlike LeseEingang's -1.
int32_t LeseAusgang(int32_t channel) {
    if (const LSAPuffer* p = gCurrent)
        for (const KanalWert& k : p->outputs)
            if (k.channel == channel) return k.value;
    return 0;
}

} // namespace lsa
