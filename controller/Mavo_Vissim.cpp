/*
 * Implements the three functions the host calls, each wrapping an internal handler so that any
 * exception becomes the answer 0. Values with controller number 0 go to the library-wide record
 * from Library(). For any other number, SetLSAPuffer first selects that controller's buffer, and
 * the buffer helpers and the core wrappers then act on that current buffer. GetValue reads status,
 * signal group, record, channel and detector values back out of that buffer. ExecuteCommand needs
 * ccCreate before any other command for a controller, and it forwards the other commands to the
 * core through the MavoDll wrappers.
 */
#include "Mavo_Vissim.h"

#include "LSA_FEHL.h"
#include "LSA_PUFF.h"
#include "MavoDll.h"
#include "abi/ControllerAbi.h"
#include "abi/Export.h"
#include "abi/ValueTypes.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace lsa {

// The function-local static is built on first use, and every controller and callback shares this
// one instance.
TLibraryValues& Library() {
    static TLibraryValues values;
    return values;
}

// strnlen stops at destSize - 1, so the terminator always fits. For example, destSize 12 and a
// 20-character source copy 11 characters plus '\0'. A null source gives an empty text, and
// destSize 0 writes nothing.
void CopyCut(char* dest, std::size_t destSize, const char* src) {
    if (destSize == 0) return;
    std::size_t n = src ? strnlen(src, destSize - 1) : 0;
    if (n) std::memcpy(dest, src, n);
    dest[n] = '\0';
}

namespace {

int32_t SetValue(int32_t value_type, int32_t sc_no, int32_t idx1, int32_t int_value,
                 double real_value, const char* ansi_value) {
    TLibraryValues& lib = Library();
    // Number 0 addresses the library as a whole, where only three value types are accepted and
    // every other type answers 0.
    if (sc_no == 0) {
        switch (value_type) {
        case csvIgnored4:
            return 1;
        case csvConsoleMode:
            lib.consoleMode = int_value != 0;
            return 1;
        case csvRunNumber:
            lib.runNumber = int_value;
            return 1;
        default:
            return 0;
        }
    }
    // An unknown controller answers 0. Otherwise its buffer becomes the current one for the helper
    // calls below.
    if (!SetLSAPuffer(sc_no)) return 0;
    if (value_type == csvDetName) return StringToLSAPuffer(value_type, idx1, ansi_value);
    // This relies on the numeric order of the value types: every type above csvDetName is stored
    // as an integer, except csvIgnored9201, which is accepted and not stored.
    if (value_type > csvDetName)
        return value_type == csvIgnored9201 ? 1 : LongToLSAPuffer(value_type, idx1, int_value);
    switch (value_type) {
    case csvSimTime:
    case csvCycleTimeReal:
    case csvCycleSecondReal:
    case csvSgMinimumGreenReal:
    case csvSgMinimumRedReal:
    case csvSgAmberReal:
    case csvSgRedAmberReal:
    case csvSgDurationReal:
        return DoubleToLSAPuffer(value_type, idx1, real_value);
    // The snapshot base and the time of day are stored library-wide, although the host sends them
    // with a controller number.
    case csvSnapshotBase:
        CopyCut(lib.snapshotBase, sizeof lib.snapshotBase, ansi_value);
        return 1;
    case csvIgnored4:
        return 1;
    case csvTimeOfDay:
        CopyCut(lib.timeOfDay, sizeof lib.timeOfDay, ansi_value);
        return 1;
    case csvStartDate:
        lib.startDate = int_value;
        return 1;
    case csvConsoleMode:
        lib.consoleMode = int_value != 0;
        return 1;
    case csvRunNumber:
        lib.runNumber = int_value;
        return 1;
    // Only idx1 1 and 2 name a data file, and any other index answers 0.
    case csvDataFile: {
        LSAPuffer* p = AktuellerPuffer();
        if (idx1 == 1)
            CopyCut(p->dataFile1, sizeof p->dataFile1, ansi_value);
        else if (idx1 == 2)
            CopyCut(p->dataFile2, sizeof p->dataFile2, ansi_value);
        else
            return 0;
        return 1;
    }
    // Types below csvDetName that have no case of their own are stored as integers.
    default:
        return LongToLSAPuffer(value_type, idx1, int_value);
    }
}

int32_t GetValue(int32_t value_type, int32_t sc_no, int32_t idx1, int32_t* int_out,
                 char* ansi_out) {
    // Number 0 is not valid for reading, so no library-wide value can be read back.
    if (sc_no == 0 || !SetLSAPuffer(sc_no)) return 0;
    const LSAPuffer* p = AktuellerPuffer();
    int32_t result = 0;
    switch (value_type) {
    // Status 3 means the error flag is set, 2 means an error file is named and its name is copied
    // out, and 1 means neither.
    case cgvErrorStatus:
        if (ErrorFlag()) {
            result = 3;
        } else if (!ErrorFileName().empty()) {
            result = 2;
            // The host's buffer is large enough for any error file name (at most 254 characters).
            if (ansi_out) CopyCut(ansi_out, 255, ErrorFileName().c_str());
        } else {
            result = 1;
        }
        break;
    case cgvSgTransition: {
        // A negative slot means the signal group number is unknown to this buffer, and the answer
        // is then 0 with int_out untouched.
        int slot = SgIndex(idx1, "ControllerGetValue", false);
        if (slot < 0) return 0;
        result = p->signalGroups[static_cast<std::size_t>(slot)].transition;
        break;
    }
    case cgvRecordCount:
        result = p->tripelCount;
        break;
    case cgvRecordCode:
    case cgvRecordNumber:
    case cgvRecordValue: {
        // A record index with no record gives null and the answer 0.
        const ProtTripel* t = LeseProtTripel(idx1);
        if (!t) return 0;
        result = value_type == cgvRecordCode     ? t->code
                 : value_type == cgvRecordNumber ? t->number
                                                 : t->value;
        break;
    }
    case cgvFrequency:
        result = static_cast<int32_t>(p->frequency);
        break;
    case cgvCycleSecondTicks:
        // The small offset makes e.g. 61/7 s at frequency 7 come back as 61 and not 60.
        result = static_cast<int32_t>(
            std::trunc(p->cycleSecond * static_cast<double>(p->frequency) + 0.001));
        break;
    case cgvProgramNumber:
        result = p->programNumber;
        break;
    case cgvOutputChannel:
        result = LeseAusgang(idx1);
        break;
    case cgvSgDesiredState: {
        int slot = SgIndex(idx1, "ControllerGetValue", false);
        if (slot < 0) return 0;
        result = puffer_bild(p->signalGroups[static_cast<std::size_t>(slot)].desiredState);
        break;
    }
    case cgvDetStepFlag: {
        int slot = DetIndex(idx1, "ControllerGetValue", false);
        if (slot < 0) return 0;
        result = p->detectors[static_cast<std::size_t>(slot)].stepFlag ? 1 : 0;
        break;
    }
    default:
        return 0;
    }
    // The value is written only for a known type with a successful lookup. A null int_out still
    // answers 1.
    if (int_out) *int_out = result;
    return 1;
}

int32_t ExecuteCommand(int32_t command, int32_t sc_no) {
    // ccCreate creates and selects the buffer, then clears the timestamps and opens a time step,
    // so that later commands find a ready buffer.
    if (command == ccCreate) {
        if (!InitLSAPuffer(sc_no) || !SetLSAPuffer(sc_no)) return 0;
        LoescheZeitstempel();
        NeuerZeitschritt();
        return 1;
    }
    // The range check assumes the commands ccReadDataFiles to ccReadSnapshot are consecutive. Any
    // in-range command without a case below reaches the snapshot branch.
    if (command < ccReadDataFiles || command > ccReadSnapshot) return 0;
    if (!SetLSAPuffer(sc_no)) return 0;
    switch (command) {
    case ccReadDataFiles:
        MavoReadDataFiles();
        break;
    case ccInit:
        // Init answers 1 without looking at the error flag.
        MavoInit();
        return 1;
    case ccCalculate:
        // Calculate always runs in a fresh time step.
        NeuerZeitschritt();
        MavoCalculate();
        // On error the timestamps of this step are left as they are.
        if (ErrorFlag()) return 0;
        // The core may have selected other buffers meanwhile.
        if (SetLSAPuffer(sc_no)) LoescheZeitstempel();
        return 1;
    case ccCleanup:
        // The core is cleaned up while the buffer still exists, and only then is the buffer
        // released.
        MavoCleanup();
        ExitLSAPuffer(sc_no);
        break;
    default: {
        char name[300];
        // The file name is the snapshot base followed by the controller number in decimal, so base
        // "snap_" and sc_no 3 give "snap_3". snprintf cuts longer names at 299 characters.
        std::snprintf(name, sizeof name, "%s%lu", Library().snapshotBase,
                      static_cast<unsigned long>(static_cast<uint32_t>(sc_no)));
        // Only ccWriteSnapshot writes; every other command reaching this branch reads.
        if (command == ccWriteSnapshot)
            MavoWriteSnapshotFile(name);
        else
            MavoReadSnapshotFile(name);
        break;
    }
    }
    return ErrorFlag() ? 0 : 1;
}

} // namespace
} // namespace lsa

// No failure may leave an exported function: the host is not prepared for it.
MAVO_EXPORT int32_t ControllerSetValue(int32_t value_type, int32_t sc_no, int32_t idx1, int32_t,
                                       int32_t int_value, double real_value, char* ansi_value) {
    // The unnamed fourth parameter is ignored.
    try {
        return lsa::SetValue(value_type, sc_no, idx1, int_value, real_value, ansi_value);
    } catch (...) {
        return 0;
    }
}

MAVO_EXPORT int32_t ControllerGetValue(int32_t value_type, int32_t sc_no, int32_t idx1, int32_t,
                                       int32_t* int_out, double*, char* ansi_out) {
    try {
        return lsa::GetValue(value_type, sc_no, idx1, int_out, ansi_out);
    } catch (...) {
        return 0;
    }
}

MAVO_EXPORT int32_t ControllerExecuteCommand(int32_t command, int32_t sc_no) {
    try {
        return lsa::ExecuteCommand(command, sc_no);
    } catch (...) {
        return 0;
    }
}
