/*
 * Reports the controller library's errors and warnings through one shared state built on first
 * use. Errors set a flag that stays set and go to the host's protocol hook first; only when the
 * host gives no answer are they shown in a message box, or on standard error in console mode.
 * Runtime warnings are kept once per pair of current controller number and object number. They go
 * to the host and to an error file that is opened on the first write and flushed after each one.
 * When the library unloads, a guard closes the file and tells the user that warnings were written.
 */
#include "LSA_FEHL.h"

#include "LSA_PUFF.h"
#include "Mavo_Vissim.h"
#include "platform/DynLib.h"
#include "platform/Files.h"
#include "platform/HostHooks.h"
#include "platform/MessageBox.h"
#include "support/StringUtils.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <set>
#include <utility>

namespace lsa {
namespace {

// The library's string table.
constexpr const char* kText2 = "Allgemeiner Fehler";
constexpr const char* kText3 = "Interner Fehler";
constexpr const char* kText4 = "Funktion";
constexpr const char* kText5 = "Grund";
constexpr const char* kText7 = "Unbekannte Fehlernummer";
constexpr const char* kText9 = "LSA";
constexpr const char* kText11 = "Signalgruppennummer %lu unbekannt!";
constexpr const char* kText13 = "Detektornummer %lu unbekannt!";
constexpr const char* kText14 =
    "In der LSA-Steuerungs-DLL %s sind Laufzeitwarnungen aufgetreten. Siehe %s.err!\n";
constexpr const char* kText27 = "Die Fehlermeldungsdatei %s ließ sich nicht öffnen. Folgende "
                                "Meldung sollte geschrieben werden:\n%s";
constexpr const char* kText28 = "Fehler beim Schreiben in die Fehlermeldungsdatei %s. Folgende "
                                "Meldung sollte geschrieben werden:\n%s";

// Shown in the function line when a caller has no function name to give.
constexpr const char* kNoFunctionName = "-";

// Deleter for the error file's unique_ptr, so resetting or destroying the pointer closes the file.
struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};

// fileOpen is true from the first write attempt until closing, and is cleared again when opening
// fails. The two sets hold the (controller number, object number) pairs already warned about.
struct TErrorState {
    bool errorFlag = false;
    std::string fileName;
    std::unique_ptr<std::FILE, FileCloser> file;
    bool fileOpen = false;
    std::set<std::pair<int32_t, uint32_t>> sgWarnings;
    std::set<std::pair<int32_t, uint32_t>> detWarnings;
};

// A function-local static, built on first use, so any caller can reach the state regardless of
// static initialisation order.
TErrorState& State() {
    static TErrorState state;
    return state;
}

using support::Format;

// Cuts UTF-8 text to at most maxBytes without splitting a character.
std::string CutUtf8(std::string text, std::size_t maxBytes) {
    // Steps back from the cut over UTF-8 continuation bytes (10xxxxxx). Example: "abä" is 4 bytes;
    // with maxBytes 3, byte 3 is a continuation byte, so the text becomes "ab".
    if (text.size() <= maxBytes) return text;
    std::size_t end = maxBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    return text;
}

std::string AnsiForDisplay(const std::string& ansi) {
    return support::AnsiToWide(ansi);
}

// A message for a person: the box, or standard error where nobody can answer it.
void Tell(const std::string& utf8Text) {
    if (Library().consoleMode)
        platform::WriteToStandardError(utf8Text, LibraryFileName());
    else
        platform::ShowMessageBox(utf8Text, LibraryFileName(), platform::MsgIcon::Error);
}

// Levels of the host's protocol hook.
constexpr int kHostError = 1;
constexpr int kHostWarning = 2;
constexpr int kHostNotice = 3;

// An error for a person, unless the host program takes it.
void TellError(const std::string& utf8Text) {
    // The host sees the text first; only when it gives no answer does a person see it.
    if (platform::ReportToHost(kHostError, utf8Text) == platform::HostAnswer::None) Tell(utf8Text);
}

// The message names the error file and carries the text that was lost, cut to 999 bytes. Failing
// to write a warning counts as an error and sets the flag.
void ReportFileFailure(const char* textTemplate, const std::string& ansiText) {
    TErrorState& s = State();
    s.errorFlag = true;
    TellError(
        CutUtf8(Format(textTemplate, s.fileName.c_str(), AnsiForDisplay(ansiText).c_str()), 999));
}

bool WriteAll(std::FILE* f, const std::string& text) {
    // Empty text skips the write but is still flushed and checked. A stream error from an earlier
    // call also makes this return false.
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), f) != text.size()) return false;
    // Flushed at once: the file must hold every warning even if the host dies later.
    return std::fflush(f) == 0 && !std::ferror(f);
}

void RaiseError(const char* title, std::size_t maxBytes, const char* functionName,
                const std::string& reason) {
    // Three lines: title, the function line and the reason line. The function falls back to a dash
    // when null.
    std::string text =
        Format("%s!\n%s: %s\n%s:    %s\n", title, kText4,
               functionName ? functionName : kNoFunctionName, kText5, reason.c_str());
    State().errorFlag = true;
    TellError(CutUtf8(std::move(text), maxBytes));
}

// Closes the error file when the library is unloaded.
// Closes the error file when the library is unloaded. The state it uses is built first, so that
// it is destroyed only after this guard has run.
struct TUnloadGuard {
    TUnloadGuard() {
        State();
        LibraryFileName();
    }
    ~TUnloadGuard() { SchliesseFehlerdatei(); }
};

} // namespace

const std::string& LibraryFileName() {
    // Base name of the module that contains this function, computed once and kept for the
    // library's lifetime. The fallback name applies only when the platform reports none.
    static const std::string name = [] {
        std::string n = platform::ModuleBaseName(reinterpret_cast<const void*>(&LibraryFileName));
        return n.empty() ? std::string("Mavo_Vissim") + platform::SharedLibrarySuffix() : n;
    }();
    return name;
}

void AllgemeinerFehler(const char* functionName, const std::string& reason) {
    // General errors are cut to 199 bytes; internal errors below allow 499.
    RaiseError(kText2, 199, functionName, reason);
}

void InternerFehler(const char* functionName, const std::string& reason) {
    RaiseError(kText3, 499, functionName, reason);
}

void Laufzeitfehler(int kind, const char* functionName, uint32_t number) {
    TErrorState& s = State();
    // Key of the current controller's number and the object number. The same number on another
    // controller is warned about again.
    const std::pair<int32_t, uint32_t> key{AktuelleSCNr(), number};
    std::string warning;
    if (kind == kWarnSignalGroup) {
        // insert reports false for a pair already present, so repeats return without any output.
        if (!s.sgWarnings.insert(key).second) return;
        warning = Format(kText11, static_cast<unsigned long>(number));
    } else if (kind == kWarnDetector) {
        if (!s.detWarnings.insert(key).second) return;
        warning = Format(kText13, static_cast<unsigned long>(number));
    } else {
        // Any kind other than the two warning kinds is an internal error and is not written to the
        // file.
        InternerFehler("LSA_FEHL.Laufzeitfehler", kText7);
        return;
    }
    std::string entry =
        Format("%s %s:\n", kText4, functionName ? functionName : kNoFunctionName) + warning + "\n";
    entry = CutUtf8(std::move(entry), 199);
    // The host's answer is not checked: the warning goes to the file as well.
    platform::ReportToHost(kHostWarning, entry);
    SchreibeFehlerdatei(entry);
}

void SchreibeFehlerdatei(const std::string& text) {
    TErrorState& s = State();
    // Opening happens on the first write only. fileOpen is set before the attempt and cleared on
    // failure, so the next write tries again.
    if (!s.fileOpen) {
        s.fileOpen = true;
        if (s.fileName.empty()) {
            // Formed once and kept even if opening fails. Example: library "X.so" with run number
            // 3 gives "X.so.err_3"; run number 0 gives "X.so.err".
            s.fileName = LibraryFileName() + ".err";
            if (Library().runNumber != 0)
                s.fileName = Format("%s_%d", s.fileName.c_str(), Library().runNumber);
        }
        // The name carries no directory: the file lands in the current directory.
        s.file.reset(platform::OpenFile(s.fileName, "wb"));
        if (!s.file) {
            s.fileOpen = false;
            ReportFileFailure(kText27, text);
            return;
        }
        // The first line names the controller current at the moment of opening, not the one each
        // warning belongs to.
        std::string header = Format(
            "%s %lu\n", kText9, static_cast<unsigned long>(static_cast<uint32_t>(AktuelleSCNr())));
        // A failed header write returns without writing the text, but the file stays open for
        // later calls.
        if (!WriteAll(s.file.get(), header)) {
            ReportFileFailure(kText28, header);
            return;
        }
    }
    if (!WriteAll(s.file.get(), text)) ReportFileFailure(kText28, text);
}

void SchliesseFehlerdatei() {
    TErrorState& s = State();
    if (!s.fileOpen) return;
    s.fileOpen = false;
    // Clearing the sets means every warning is written again if the file is reopened later.
    s.sgWarnings.clear();
    s.detWarnings.clear();
    s.file.reset();
    const std::string& lib = LibraryFileName();
    const std::string text = Format(kText14, lib.c_str(), lib.c_str());
    // Sent to the host as a notice; the user is told only when the host gives no answer.
    if (platform::ReportToHost(kHostNotice, text) == platform::HostAnswer::None) Tell(text);
}

void ScreenMessage(const std::string& ansiText) {
    // In console mode the text goes to the error file, not to standard error, and is not
    // converted.
    if (Library().consoleMode)
        SchreibeFehlerdatei(ansiText);
    else
        platform::ShowMessageBox(AnsiForDisplay(ansiText), LibraryFileName(),
                                 platform::MsgIcon::Error);
}

// Set by every reported error and every failed file operation; nothing in this file clears it.
bool ErrorFlag() {
    return State().errorFlag;
}

namespace {
// Namespace-scope object whose destructor runs when the library's static objects are destroyed,
// closing the file before the state goes.
TUnloadGuard gUnloadGuard;
}

// Empty until the first SchreibeFehlerdatei call forms the name.
const std::string& ErrorFileName() {
    return State().fileName;
}

} // namespace lsa
