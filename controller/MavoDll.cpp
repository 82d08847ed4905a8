#include "MavoDll.h"

#include "LSA_FEHL.h"
#include "LSA_PUFF.h"
#include "Mavo_Vissim.h"
#include "abi/CoreAbi.h"
#include "platform/DynLib.h"

#include <cstdlib>
#include <string>

namespace lsa {
namespace {

struct TBinding {
    platform::LibHandle module = nullptr;
    // This library itself, held while the core is loaded: see ~TBinding.
    platform::LibHandle self = nullptr;
    TmavoInitVissimFkt initVissimFkt = nullptr;
    TmavoReadDataFiles readDataFiles = nullptr;
    TmavoInit init = nullptr;
    TmavoCalculate calculate = nullptr;
    TmavoCleanup cleanup = nullptr;
    TmavoWriteSnapshotFile writeSnapshotFile = nullptr;
    TmavoReadSnapshotFile readSnapshotFile = nullptr;
    bool loaded = false;
    int32_t initCount = 0;

    // Forgets the core's exports and unloads it; this library stays held.
    void UnloadCore() {
        loaded = false;
        initCount = 0;
        initVissimFkt = nullptr;
        readDataFiles = nullptr;
        init = nullptr;
        calculate = nullptr;
        cleanup = nullptr;
        writeSnapshotFile = nullptr;
        readSnapshotFile = nullptr;
        if (module) {
            platform::LibHandle m = module;
            module = nullptr;
            platform::FreeLibraryHandle(m);
        }
    }

    void Unbind() {
        UnloadCore();
        // Only now, with the core gone, may this library be unloaded.
        if (self) {
            platform::LibHandle s = self;
            self = nullptr;
            platform::FreeLibraryHandle(s);
        }
    }

    // The core holds callbacks into this library, and its finalizers may still call them, so the
    // core must be gone before this library is. An unload of the core from a finalizer of this
    // library would come too late: the loader postpones an unload requested while it unloads
    // another library until that one is gone. Therefore this library holds itself while the core
    // is loaded (a host unloading it without the last cleanup leaves both loaded), and when the
    // process ends, an exit handler unloads the core before any library is finalized. Here,
    // with the library still held, the process is ending and the core is gone already.
    ~TBinding() {
        if (!self) Unbind();
    }
};

TBinding gBinding;

template <class T> T Bind(const char* name) {
    return reinterpret_cast<T>(platform::GetExport(gBinding.module, name));
}

// Runs before the finalizers of the libraries when the process ends (registered after the core
// was loaded); a no-op when the core is not loaded. This library stays held: the process ends.
void UnloadCoreAtExit() {
    gBinding.UnloadCore();
}

uint32_t CurrentNo() {
    return static_cast<uint32_t>(AktuelleSCNr());
}

// ---- Callbacks handed to the core -------------------------------------------------------------

// Named like their slots (abi/CoreAbi.h), so that the table below is made from the same list.
namespace cb {

// Selects the controller's buffer; an unknown number is reported by SetLSAPuffer.
bool Select(uint32_t sc_no) {
    return SetLSAPuffer(static_cast<int32_t>(sc_no));
}

SgDaten* Sg(uint32_t sg_no, const char* name) {
    int slot = SgIndex(static_cast<int32_t>(sg_no), name, false);
    return slot < 0 ? nullptr : &AktuellerPuffer()->signalGroups[static_cast<std::size_t>(slot)];
}

DetDaten* Det(uint32_t det_no, const char* name) {
    int slot = DetIndex(static_cast<int32_t>(det_no), name, false);
    return slot < 0 ? nullptr : &AktuellerPuffer()->detectors[static_cast<std::size_t>(slot)];
}

double Sim_Time() {
    return Library().simTime;
}
const char* Sim_Time_of_Day() {
    return Library().timeOfDay;
}
int32_t Sim_Start_Date() {
    return Library().startDate;
}

double SC_CycleSecond(uint32_t sc_no) {
    return Select(sc_no) ? AktuellerPuffer()->cycleSecond : 0.0;
}
int32_t SC_SetCycleSecond(uint32_t sc_no, double cs) {
    if (!Select(sc_no)) return 0;
    AktuellerPuffer()->cycleSecond = cs;
    return 1;
}
double SC_CycleTime(uint32_t sc_no) {
    return Select(sc_no) ? AktuellerPuffer()->cycleTime : 0.0;
}
int32_t SC_ProgramNumber(uint32_t sc_no) {
    return Select(sc_no) ? AktuellerPuffer()->programNumber : 0;
}
int32_t SC_SetProgramNumber(uint32_t sc_no, uint32_t pn) {
    if (!Select(sc_no)) return 0;
    AktuellerPuffer()->programNumber = static_cast<int32_t>(pn);
    return 1;
}
int32_t SC_WriteRecordValue(uint32_t sc_no, int32_t code, int32_t number, int32_t value) {
    if (!Select(sc_no)) return 0;
    SchreibeProtTripel(code, number, value); // a triple that cannot be stored has been reported
    return 1;
}
int32_t SC_ReadInputChannel(uint32_t sc_no, int32_t ch_no) {
    return Select(sc_no) ? LeseEingang(ch_no) : -1;
}
int32_t SC_SetOutputChannel(uint32_t sc_no, int32_t ch_no, int32_t value) {
    return Select(sc_no) && SetzeAusgang(ch_no, value) ? 1 : 0;
}
int32_t SC_Debug_Mode(uint32_t sc_no) {
    return Select(sc_no) ? (AktuellerPuffer()->debugMode ? 1 : 0) : -1;
}
int32_t SC_SetFrequency(uint32_t sc_no, uint32_t freq) {
    if (!Select(sc_no) || freq < 1 || freq > 10) return 0;
    AktuellerPuffer()->frequency = freq;
    return 1;
}

int32_t SG_Defined(uint32_t sc_no, uint32_t sg_no) {
    return Select(sc_no) && Sg(sg_no, nullptr) ? 1 : 0;
}
int32_t SG_SetState(uint32_t sc_no, uint32_t sg_no, int32_t state, int32_t transition) {
    if (!Select(sc_no)) return 0;
    if (SgIndex(static_cast<int32_t>(sg_no), "SG_SetState", false) < 0) return 0;
    VonLSA(state, static_cast<int32_t>(sg_no), transition);
    return ErrorFlag() ? 0 : 1;
}
int32_t SG_CurrentState(uint32_t sc_no, uint32_t sg_no) {
    if (!Select(sc_no)) return 0;
    const SgDaten* sg = Sg(sg_no, "SG_CurrentState");
    return sg ? signal_state_code(sg->currentState) : 0;
}
int32_t SG_DesiredState(uint32_t sc_no, uint32_t sg_no) {
    if (!Select(sc_no)) return 0;
    const SgDaten* sg = Sg(sg_no, "SG_DesiredState");
    if (!sg) return 0;
    return signal_state_code(sg->desiredState != kNoState ? sg->desiredState
                                                          : sg->previousDesiredState);
}

template <double SgDaten::*Field> double SgTime(uint32_t sc_no, uint32_t sg_no, const char* name) {
    if (!Select(sc_no)) return 0.0;
    const SgDaten* sg = Sg(sg_no, name);
    return sg ? sg->*Field : 0.0;
}
double SG_CurrentDuration(uint32_t sc_no, uint32_t sg_no) {
    return SgTime<&SgDaten::currentDuration>(sc_no, sg_no, "SG_CurrentDuration");
}
double SG_MinimumRed(uint32_t sc_no, uint32_t sg_no) {
    return SgTime<&SgDaten::minimumRed>(sc_no, sg_no, "SG_MinimumRed");
}
double SG_MinimumGreen(uint32_t sc_no, uint32_t sg_no) {
    return SgTime<&SgDaten::minimumGreen>(sc_no, sg_no, "SG_MinimumGreen");
}
double SG_AmberPeriod(uint32_t sc_no, uint32_t sg_no) {
    return SgTime<&SgDaten::amberPeriod>(sc_no, sg_no, "SG_AmberPeriod");
}
double SG_RedAmberPeriod(uint32_t sc_no, uint32_t sg_no) {
    return SgTime<&SgDaten::redAmberPeriod>(sc_no, sg_no, "SG_RedAmberPeriod");
}

// Detector callbacks: an unknown controller or detector gives `fail`.
template <class R, class F>
R WithDet(uint32_t sc_no, uint32_t det_no, const char* name, R fail, F f) {
    if (!Select(sc_no)) return fail;
    const DetDaten* d = Det(det_no, name);
    return d ? f(*d) : fail;
}

int32_t Det_Defined(uint32_t sc_no, uint32_t det_no) {
    if (!Select(sc_no)) return -1;
    return Det(det_no, nullptr) ? 1 : 0;
}
int32_t Det_Detection(uint32_t sc_no, uint32_t det_no) {
    return WithDet(sc_no, det_no, "Det_Detection", -1, [](const DetDaten& d) {
        return d.presence || d.frontEnds > 0 || d.rearEnds > 0 ? 1 : 0;
    });
}
int32_t Det_Presence(uint32_t sc_no, uint32_t det_no) {
    return WithDet(sc_no, det_no, "Det_Presence", -1,
                   [](const DetDaten& d) { return d.presence ? 1 : 0; });
}
int32_t Det_FrontEnds(uint32_t sc_no, uint32_t det_no) {
    return WithDet(sc_no, det_no, "Det_FrontEnds", -1,
                   [](const DetDaten& d) { return static_cast<int32_t>(d.frontEnds); });
}
int32_t Det_RearEnds(uint32_t sc_no, uint32_t det_no) {
    return WithDet(sc_no, det_no, "Det_RearEnds", -1,
                   [](const DetDaten& d) { return static_cast<int32_t>(d.rearEnds); });
}

// Time k (1-based) of the step's vehicle ends, in seconds; -1.0 outside the step's ends.
double EndTime(const std::array<int16_t, kTimeSlots>& times, uint16_t ends, int32_t k) {
    const int32_t used = ends < kTimeSlots ? ends : kTimeSlots;
    if (k < 1 || k > used) return -1.0;
    return static_cast<double>(times[static_cast<std::size_t>(k - 1)]) /
           static_cast<double>(AktuellerPuffer()->frequency);
}
double Det_FrontEndTime(uint32_t sc_no, uint32_t det_no, int32_t k) {
    return WithDet(sc_no, det_no, "Det_FrontEndTime", -1.0,
                   [k](const DetDaten& d) { return EndTime(d.frontEndTimes, d.frontEnds, k); });
}
double Det_RearEndTime(uint32_t sc_no, uint32_t det_no, int32_t k) {
    return WithDet(sc_no, det_no, "Det_RearEndTime", -1.0,
                   [k](const DetDaten& d) { return EndTime(d.rearEndTimes, d.rearEnds, k); });
}
double Det_OccupancyTime(uint32_t sc_no, uint32_t det_no) {
    return WithDet(sc_no, det_no, "Det_OccupancyTime", -1.0, [](const DetDaten& d) {
        return d.presence ? static_cast<double>(d.occupancyTime) / 100.0 : 0.0;
    });
}
double Det_OccupancyRate(uint32_t sc_no, uint32_t det_no) {
    return WithDet(sc_no, det_no, "Det_OccupancyRate", -1.0,
                   [](const DetDaten& d) { return static_cast<double>(d.occupancyRate); });
}
double Det_OccupancyRateSmoothed(uint32_t sc_no, uint32_t det_no) {
    return WithDet(sc_no, det_no, "Det_OccupancyRateSmoothed", -1.0,
                   [](const DetDaten& d) { return static_cast<double>(d.occupancyRateSmoothed); });
}
double Det_GapTime(uint32_t sc_no, uint32_t det_no) {
    return WithDet(sc_no, det_no, "Det_GapTime", -1.0,
                   [](const DetDaten& d) { return static_cast<double>(d.gapTime) / 100.0; });
}
double Det_VehSpeed(uint32_t sc_no, uint32_t det_no) {
    return WithDet(sc_no, det_no, "Det_VehSpeed", -1.0,
                   [](const DetDaten& d) { return static_cast<double>(d.vehSpeed) / 100.0; });
}
double Det_VehLength(uint32_t sc_no, uint32_t det_no) {
    return WithDet(sc_no, det_no, "Det_VehLength", -1.0,
                   [](const DetDaten& d) { return static_cast<double>(d.vehLength) / 1000.0; });
}
int16_t Det_Type(uint32_t sc_no, uint32_t det_no) {
    return WithDet(sc_no, det_no, "Det_Type", static_cast<int16_t>(-1),
                   [](const DetDaten& d) { return d.type; });
}

int32_t CP_Telegrams() {
    return TelegramCount();
}

template <int32_t OevTelegramm::*Field, int32_t Missing> int32_t TeleField(uint32_t Index) {
    const OevTelegramm* t = Telegram(Index);
    return t ? t->*Field : Missing;
}
int32_t CP_Tele_CP(uint32_t Index) {
    return TeleField<&OevTelegramm::callPoint, -1>(Index);
}
int32_t CP_Tele_Line(uint32_t Index) {
    return TeleField<&OevTelegramm::line, -1>(Index);
}
int32_t CP_Tele_Course(uint32_t Index) {
    return TeleField<&OevTelegramm::course, -1>(Index);
}
int32_t CP_Tele_Route(uint32_t Index) {
    return TeleField<&OevTelegramm::route, -1>(Index);
}
int32_t CP_Tele_Prio(uint32_t Index) {
    return TeleField<&OevTelegramm::priority, -1>(Index);
}
int32_t CP_Tele_Length(uint32_t Index) {
    return TeleField<&OevTelegramm::trainLength, -1>(Index);
}
int32_t CP_Tele_ManualDC(uint32_t Index) {
    return TeleField<&OevTelegramm::manualDirection, -1>(Index);
}
int32_t CP_Tele_Delay(uint32_t Index) {
    return TeleField<&OevTelegramm::delay, 0>(Index);
}
int32_t CP_Tele_Passengers(uint32_t Index) {
    return TeleField<&OevTelegramm::passengers, 0>(Index);
}

// Two record triples that belong together: the second is written only when the first was.
int32_t TriplePair(int32_t code1, int32_t number1, int32_t code2, int32_t number2, int32_t value2) {
    return SchreibeProtTripel(code1, number1, 0) && SchreibeProtTripel(code2, number2, value2) ? 1
                                                                                               : 0;
}
int32_t Net_SetRouteFlow(int32_t dec_no, int32_t route_no, int32_t rel_flow) {
    return TriplePair(7001, dec_no, 7002, route_no, rel_flow);
}
int32_t Net_SetDesSpeedDec(int32_t dec_no, int32_t veh_cl, int32_t speed_dist) {
    return TriplePair(7011, dec_no, 7012, veh_cl, speed_dist);
}
int32_t Net_SetStopTimeDist(int32_t stop, int32_t veh_cl, int32_t speed_dist) {
    return TriplePair(7101, stop, 7102, veh_cl, speed_dist);
}

void ErrFileMessage(const char* AMessage) {
    SchreibeFehlerdatei(AMessage ? AMessage : "");
}
void ScreenMessage(const char* AMessage) {
    lsa::ScreenMessage(AMessage ? AMessage : "");
}
bool IsConsoleMode() {
    return Library().consoleMode;
}
int32_t ProcessSimRunID() {
    return Library().runNumber;
}

int32_t GetSGCount(uint32_t sc_no) {
    return Select(sc_no) ? AktuellerPuffer()->signalGroupCount : 0;
}
int32_t GetDetCount(uint32_t sc_no) {
    return Select(sc_no) ? AktuellerPuffer()->detectorCount : 0;
}
int32_t GetSGNr(uint32_t sc_no, uint32_t ix) {
    if (!Select(sc_no) || ix >= static_cast<uint32_t>(kSlots)) return -1;
    return AktuellerPuffer()->signalGroups[ix].number;
}
int32_t GetDetNr(uint32_t sc_no, uint32_t ix) {
    if (!Select(sc_no) || ix >= static_cast<uint32_t>(kSlots)) return -1;
    return AktuellerPuffer()->detectors[ix].number;
}
const char* GetDetName(uint32_t sc_no, uint32_t det_ix) {
    if (!Select(sc_no) || det_ix >= static_cast<uint32_t>(kSlots)) return "";
    return AktuellerPuffer()->detectors[det_ix].name.c_str();
}

} // namespace cb

// Every slot filled with the callback of its name; one of another type does not compile.
constexpr TVissimCallbacks kCallbacks = {
#define MAVO_CALLBACK(Index, Name, Type, Result, Params) &cb::Name,
    MAVO_VISSIM_CALLBACKS(MAVO_CALLBACK)
#undef MAVO_CALLBACK
};

// In ascending order of index, the order of the list.
void HandOverCallbacks(TmavoInitVissimFkt initVissimFkt) {
#define MAVO_CALLBACK(Index, Name, Type, Result, Params)                                           \
    initVissimFkt(Index, reinterpret_cast<void*>(kCallbacks.Name));
    MAVO_VISSIM_CALLBACKS(MAVO_CALLBACK)
#undef MAVO_CALLBACK
}

} // namespace

void LadeMavoDll() {
    gBinding.initCount = 0;
    // From this library's own folder, by absolute path: the host's search path (on Windows the
    // simulator's folder and the current directory) need not contain it, and a loader that does
    // not apply this library's own search path (as a sanitizer's does) cannot lead elsewhere.
    const std::string name = std::string("Vissim2Mavo") + platform::SharedLibrarySuffix();
    gBinding.module =
        platform::LoadLibraryBeside(reinterpret_cast<const void*>(&LadeMavoDll), name);
    if (!gBinding.module) {
        ScreenMessage("Fehler beim Laden der MAVO-DLL");
        return;
    }
    gBinding.self = platform::PinModule(reinterpret_cast<const void*>(&LadeMavoDll));
    static const bool exitHandler = std::atexit(&UnloadCoreAtExit) == 0;
    (void)exitHandler;
    gBinding.initVissimFkt = Bind<TmavoInitVissimFkt>("mavoInitVissimFkt");
    gBinding.readDataFiles = Bind<TmavoReadDataFiles>("mavoReadDataFiles");
    gBinding.init = Bind<TmavoInit>("mavoInit");
    gBinding.calculate = Bind<TmavoCalculate>("mavoCalculate");
    gBinding.cleanup = Bind<TmavoCleanup>("mavoCleanup");
    gBinding.writeSnapshotFile = Bind<TmavoWriteSnapshotFile>("mavoWriteSnapshotFile");
    gBinding.readSnapshotFile = Bind<TmavoReadSnapshotFile>("mavoReadSnapshotFile");
    if (gBinding.initVissimFkt) HandOverCallbacks(gBinding.initVissimFkt);
    gBinding.loaded = true;
}

void MavoReadDataFiles() {
    if (!gBinding.loaded) LadeMavoDll();
    if (!gBinding.readDataFiles) return;
    // Copies: the core may select other buffers while it works.
    const LSAPuffer* p = AktuellerPuffer();
    char file1[260], file2[260];
    CopyCut(file1, sizeof file1, p ? p->dataFile1 : "");
    CopyCut(file2, sizeof file2, p ? p->dataFile2 : "");
    gBinding.readDataFiles(CurrentNo(), file1, file2);
}

void MavoInit() {
    if (!gBinding.loaded) LadeMavoDll();
    if (!gBinding.init) return;
    gBinding.init(CurrentNo());
    ++gBinding.initCount;
}

void MavoCalculate() {
    if (gBinding.calculate) gBinding.calculate(CurrentNo());
}

void MavoCleanup() {
    if (gBinding.cleanup) {
        gBinding.cleanup(CurrentNo());
        --gBinding.initCount;
    }
    if (gBinding.initCount == 0) gBinding.Unbind();
}

void MavoWriteSnapshotFile(const char* fileName) {
    if (gBinding.writeSnapshotFile) gBinding.writeSnapshotFile(CurrentNo(), fileName);
}

void MavoReadSnapshotFile(const char* fileName) {
    if (gBinding.readSnapshotFile) gBinding.readSnapshotFile(CurrentNo(), fileName);
}

bool MavoDllLoaded() {
    return gBinding.loaded;
}

} // namespace lsa
