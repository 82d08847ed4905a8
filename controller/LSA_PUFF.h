// The per-controller data buffers of the controller library, the shared list of public-transport
// telegrams, and the translation of signal state codes between the simulator, the buffer and the
// core.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace lsa {

inline constexpr int kSlots = 1000;     // records allocated per buffer
inline constexpr int kMaxObjects = 999; // numbers a buffer accepts; the last slot stays unused
inline constexpr int kTimeSlots = 10;   // front-end / rear-end times per detector and step
// The buffer's own signal state codes (0 to 10), between the simulator's and the core's
// (abi/SignalStates.h).
enum InternalState : int32_t {
    kInGreen = 0,
    kInGreenAmber = 1,
    kInRed = 2,
    kInAmber = 3,
    kInDark = 4,
    kNoState = 5, // no state set
    kInAmberFlashing = 6,
    kInGreenFlashing = 7,
    kInRedFlashing = 8,
    kInRedGreenFlashing = 9,
    kInRedAmber = 10
};
inline constexpr int16_t kEmptyTime = -1; // an empty time slot

struct SgDaten {
    int32_t number = 0;
    int32_t currentState = kNoState;
    int32_t desiredState = kNoState;
    int32_t previousDesiredState = kNoState;
    uint8_t transition = 0;
    double minimumGreen = 0.0;
    double minimumRed = 0.0;
    double redAmberPeriod = 0.0;
    double amberPeriod = 0.0;
    double currentDuration = 0.0;
};

struct DetDaten {
    int32_t number = 0;
    bool presence = false;
    bool stepFlag = false;
    uint16_t frontEnds = 0;
    uint16_t rearEnds = 0;
    uint32_t gapTime = 0; // hundredths of a second
    uint16_t occupancyRate = 0;
    uint16_t occupancyRateSmoothed = 0;
    uint32_t occupancyTime = 0; // hundredths of a second
    uint32_t vehSpeed = 0;      // hundredths
    uint32_t vehLength = 0;     // thousandths
    int16_t type = 0;
    std::string name;
    std::array<int16_t, kTimeSlots> frontEndTimes{};
    std::array<int16_t, kTimeSlots> rearEndTimes{};
};

struct OevTelegramm {
    int32_t callPoint = 0;
    int32_t line = 0;
    int32_t course = 0;
    int32_t route = 0;
    int32_t priority = 0;
    int32_t trainLength = 0;
    int32_t manualDirection = 0;
    int32_t delay = 0;
    int32_t passengers = 0;
};

struct ProtTripel {
    int32_t code = 0;
    int32_t number = 0;
    int32_t value = 0;
};

struct KanalWert {
    int32_t channel = 0;
    int32_t value = 0;
};

// Number → slot. Numbers below kDirectNumbers, which is what networks use in practice, are
// looked up directly in a table; all numbers are also kept sorted by number. Room for every
// number is reserved up front, so that adding a number never allocates.
class TNumberIndex {
  public:
    static constexpr int32_t kDirectNumbers = 4096;

    TNumberIndex();
    int Find(int32_t number) const {
        if (number >= 0 && number < kDirectNumbers)
            return FDirect[static_cast<std::size_t>(number)];
        return FindSorted(number);
    }
    std::size_t Size() const { return FEntries.size(); }
    void Insert(int32_t number, int slot);

  private:
    int FindSorted(int32_t number) const;

    std::vector<int16_t> FDirect;
    std::vector<std::pair<int32_t, int>> FEntries;
};

struct LSAPuffer {
    explicit LSAPuffer(int32_t scNo);

    int32_t scNo;
    char dataFile1[260] = "";
    char dataFile2[260] = "";
    double cycleSecond = 0.0;
    double cycleTime = 0.0;
    int32_t programNumber = 1;
    bool debugMode = false;
    std::vector<DetDaten> detectors;
    int32_t detectorCount = 0;
    TNumberIndex detectorIndex;
    std::vector<SgDaten> signalGroups;
    int32_t signalGroupCount = 0;
    TNumberIndex signalGroupIndex;
    // Entries are kept from step to step and reused; only the first tripelCount are this step's.
    std::vector<ProtTripel> tripel;
    int32_t tripelCount = 0;
    std::vector<KanalWert> inputs;
    std::vector<KanalWert> outputs;
    uint32_t frequency = 1;
    // True while no buffer created earlier carries the same number, i.e. lookups find this one.
    bool firstOfNumber = true;
};

// The buffer that the last successful SetLSAPuffer selected, or null.
LSAPuffer* AktuellerPuffer();
// Number of the current controller, 0 when none is current.
int32_t AktuelleSCNr();

bool SetLSAPuffer(int32_t scNo);
bool InitLSAPuffer(int32_t scNo);
void ExitLSAPuffer(int32_t scNo);

// Slot of a signal group (detector) number in the current buffer, or -1. With create, a new
// number gets the next slot; without, an unknown number is reported as a runtime warning when a
// function name is given.
int SgIndex(int32_t number, const char* functionName, bool create);
int DetIndex(int32_t number, const char* functionName, bool create);

void NeuerZeitschritt();
void LoescheZeitstempel();

int32_t DoubleToLSAPuffer(int32_t valueType, int32_t index, double value);
int32_t LongToLSAPuffer(int32_t valueType, int32_t index, int32_t value);
int32_t StringToLSAPuffer(int32_t valueType, int32_t index, const char* value);

void VonLSA(int32_t state, int32_t number, int32_t transition);
int32_t lsa_bild(int32_t simulatorCode);
int32_t puffer_bild(int32_t internalCode);
int32_t signal_state_code(int32_t internalCode);

// Shared telegram list; telegram 1 is the newest.
void neues_oev_telegramm(int32_t callPoint);
int32_t TelegramCount();
const OevTelegramm* Telegram(uint32_t index);
void LoescheTelegramme();

bool SchreibeProtTripel(int32_t code, int32_t number, int32_t value);
const ProtTripel* LeseProtTripel(int32_t k);

bool SetzeAusgang(int32_t channel, int32_t value);
int32_t LeseEingang(int32_t channel);
int32_t LeseAusgang(int32_t channel);

} // namespace lsa
