/*
 * Routes the simulator's commands for each controller to the right controller, and holds what all
 * controllers share: the server client, the panel, the central, the list of servers, the
 * simulation start time and the protocol. ReadDataFiles, Init, Run and Clean look a controller up
 * by its number; the first two add it when it is missing. The first controller's ReadDataFiles
 * fixes the configuration file path and loads the panel settings. Run passes a step to one
 * controller and mirrors that controller onto the panel when the panel shows it. Every log line
 * goes through logMsg, which counts errors, escapes the text, tells the host, may show a dialog
 * that stops the simulation, and writes to the panel's protocol.
 */
#include "VissimSCList.h"

#include "core/VissimSC.h"
#include "core/VissimZentrale.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/HostHooks.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "server_client/StgMavoDM.h"
#include "support/StartProgress.h"
#include "support/StringUtils.h"
#include "support/Translate.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>

using support::Format;

TVissimSCList::TVissimSCList(IVissimWindows* AWindows) : FWindows(AWindows) {
    FStgMavo = std::make_unique<TDMStgMavo>();
    FStgMavo->KeepConfigurationFiles(true);
    // Log lines from the server client enter the same logMsg sink, so they are counted and shown
    // like the core's own lines.
    FStgMavo->SetOnLogMsg([this](TLogLevelType l, const std::string& m) { logMsg(l, m); });
    FStgMavo->SetTimeOut(FTimeOut);
    // The panel exists only when windows were given, and the start window below is opened through
    // it, so this must come first.
    if (FWindows) FFrmVissimBT = FWindows->CreatePanel(*this);
    FZentrale = std::make_unique<TVissimZentrale>(this);
    FVELXServerList = std::make_unique<TVELXServerValueList>();

    const std::vector<std::string> args = platform::HostCommandLine();
    // Debug mode needs "-DEBUG" as the first argument after the program name; the start window is
    // opened with the negated flag.
    FDebug = args.size() > 1 && support::SameText(args[1], "-DEBUG");

    // The start window belongs to the panel, which closes it when start-up is over.
    if (FFrmVissimBT) {
        FStartProgress = &FFrmVissimBT->OpenStartWindow(!FDebug);
        FStgMavo->SetStartProgress(FStartProgress);
    }

    // Zero takes the non-negative branch of SetFlashTimer: a 15000 ms flash timer and the
    // start-window text for controller 0.
    SetFlashTimer(0);
}

// Order matters here: the start window is detached from the client before the panel closes it, so
// the client keeps no dangling pointer. The panel settings are saved through FStgMavo before
// Close, and FStgMavo is freed last because SaveBTSettings needs it.
TVissimSCList::~TVissimSCList() {
    FVELXServerList.reset();
    FZentrale.reset();
    if (FFrmVissimBT) {
        FStgMavo->SetStartProgress(nullptr);
        FStartProgress = nullptr;
        FFrmVissimBT->SetIsCleanup(true);
        SaveBTSettings();
        FFrmVissimBT->Close();
        FFrmVissimBT.reset();
    }
    FStgMavo.reset();
    // The base class then empties the function table and frees the remaining controllers.
}

void TVissimSCList::SetTimeOut(int32_t v) {
    // Kept as the settings give it, so that they are written back unchanged; the client reads
    // 0 or less as its default.
    FTimeOut = v;
    // A hung server must not hold the simulation for longer than the user allows.
    if (FStgMavo) FStgMavo->SetTimeOut(v);
}

void TVissimSCList::SetStopSimu(bool v) {
    FStopSimu = v;
    // Once set, every phase method of the list returns false at once, and the client is told to
    // stop as well.
    if (FStgMavo) FStgMavo->SetStopped(v);
}

bool TVissimSCList::HasZentrale() const {
    return FZentrale && FZentrale->IsZentrale();
}

TVissimSC* TVissimSCList::AddObj(uint32_t ASC_No) {
    auto sc = std::make_unique<TVissimSC>(this, ASC_No);
    TVissimSC* raw = sc.get();
    Add(std::move(sc));
    if (FFrmVissimBT) FFrmVissimBT->AddSC(ASC_No);
    return raw;
}

TVissimSC* TVissimSCList::GetVissimSC(int ix) const {
    return static_cast<TVissimSC*>(Item(ix));
}

int TVissimSCList::IndexBySC_No(uint32_t ASC_No) const {
    // The simulator calls its controllers in the same order every step: the one after the last
    // one found is looked at first, so that a step does not cost more with more controllers.
    const int count = Count();
    for (int k = 0; k < count; ++k) {
        // With 3 controllers and FLastFound = 1, i runs 2, 0, 1. At the start, FLastFound is -1,
        // so the search begins at 0. With no controllers the loop never runs, so there is no
        // modulo by zero. Because of the modulo, an FLastFound left beyond the count after a
        // Delete still gives indices in range.
        const int i = (FLastFound + 1 + k) % count;
        if (GetVissimSC(i)->SC_No() == ASC_No) {
            FLastFound = i;
            return i;
        }
    }
    return -1;
}

TVissimSC* TVissimSCList::VissimSCBySC_No(uint32_t ASC_No) const {
    // A number that is not found gives index -1, and Item turns that into null.
    return GetVissimSC(IndexBySC_No(ASC_No));
}

bool TVissimSCList::IsFirstSC(uint32_t ASC_No) const {
    return Count() > 0 && GetVissimSC(0)->SC_No() == ASC_No;
}

bool TVissimSCList::IsLastSC(uint32_t ASC_No) const {
    return Count() > 0 && GetVissimSC(Count() - 1)->SC_No() == ASC_No;
}

std::vector<uint32_t> TVissimSCList::SharedByAll(TMavoElementList& (TVissimSC::*AList)()) const {
    // Only controllers with at least one element take part. Example: A {1,2,3}, B {2,3} and an
    // empty C give [2,3].
    std::vector<TVissimSC*> controllers;
    for (int i = 0; i < Count(); ++i)
        if (TVissimSC* c = GetVissimSC(i); c && (c->*AList)().Count() > 0) controllers.push_back(c);
    std::vector<uint32_t> numbers;
    if (controllers.empty()) return numbers;
    TMavoElementList& own = (controllers.front()->*AList)();
    for (int k = 0; k < own.Count(); ++k) {
        const uint32_t nr = own.GetMavoElement(k)->Nr();
        // all_of over an empty range is true, so a single controller with elements gives all of
        // its own numbers.
        if (std::all_of(controllers.begin() + 1, controllers.end(),
                        [&](TVissimSC* c) { return (c->*AList)().IndexByNr(nr) >= 0; }))
            numbers.push_back(nr);
    }
    return numbers;
}

bool TVissimSCList::InitList() {
    try {
        const std::string t = Sim_Time_of_Day();
        int hour = 0, minute = 0, second = 0, ms = 0;
        auto number = [](std::string_view s) { return support::ParseInt32(s).value_or(0); };
        // Only a 10-character "HH:MM:SS.t" text is parsed. Any other length, or an empty text when
        // there is no callback, leaves midnight. A field that is not a number becomes 0.
        if (t.size() == 10) {
            hour = number(std::string_view(t).substr(0, 2));
            minute = number(std::string_view(t).substr(3, 2));
            second = number(std::string_view(t).substr(6, 2));
            ms = number(std::string_view(t).substr(9, 1)); // the tenths digit, taken as is
        }
        const std::string d = std::to_string(Sim_Start_Date());
        int year = 1970, month = 1, day = 1;
        // The start date is read as yyyymmdd, 8 digits. Any other length keeps 1970-01-01.
        if (d.size() == 8) {
            year = number(std::string_view(d).substr(0, 4));
            month = number(std::string_view(d).substr(4, 2));
            day = number(std::string_view(d).substr(6, 2));
        }
        FSimStart = support::EncodeDateTimeMs(year, month, day, hour, minute, second, ms);
        FIsInit = true;
        FIsRun = false;
        logMsg(lltNotice, support::Tr("Startzeit") + ": " + support::FormatStartTime(FSimStart));
        return true;
    } catch (...) {
        // An exception leaves FIsInit and FSimStart as they were.
        return false;
    }
}

bool TVissimSCList::ReadDataFiles(uint32_t sc_no, const std::string& filename1,
                                  const std::string& filename2) {
    if (FStopSimu) return false;
    TVissimSC* sc = VissimSCBySC_No(sc_no);
    // The controller is added before IsFirstSC is checked, so the controller named in the very
    // first command becomes index 0 and counts as first.
    if (!sc) sc = AddObj(sc_no);
    if (IsFirstSC(sc_no)) {
        const std::string name = support::AnsiToWide(filename1);
        // The simulator names files relative to its working directory, the network's folder.
        FVELXFile = platform::IsAbsolutePath(name)
                        ? name
                        : support::TrimWithBackslash(platform::CurrentDirectory()) + name;
        // The panel settings are loaded from the configuration file before that file is read for
        // the controller.
        FLastBTSettings = LoadBTSettings(true);
    }
    const bool read = sc->ReadDataFiles(filename1, filename2);
    // Each controller's server is registered, whether or not its file could be read.
    FVELXServerList->AddNewStg(sc->VELXServerIP(), sc->VELXServerPort());
    if (IsFirstSC(sc_no)) {
        // A file that could not be read (reported just now) is never written back at the end.
        FVELXFileUnread = !read;
        // The central's settings come from the first controller only, and only from a file that
        // was read.
        if (read) FZentrale->LoadSettings(FVELXFile);
        FZentrale->SetServerSettings(sc->Settings());
        if (HasZentrale())
            FVELXServerList->AddNewZentrale(FZentrale->VELXServerIP(), FZentrale->VELXServerPort());
    }
    // The result is true even when the file could not be read; the reading failure only shows in
    // the log and in FVELXFileUnread.
    return true;
}

bool TVissimSCList::Init(uint32_t sc_no) {
    if (FStopSimu) return false;
    // Every controller has read its entry by now: the parsed files are no longer needed.
    FStgMavo->ForgetConfigurationFiles();
    TVissimSC* sc = VissimSCBySC_No(sc_no);
    if (!sc) sc = AddObj(sc_no);
    return sc->Init();
}

bool TVissimSCList::Run(uint32_t sc_no) {
    if (FStopSimu) return false;
    TVissimSC* sc = VissimSCBySC_No(sc_no);
    // An unknown controller fails its step without a log line.
    if (!sc) return false;
    logMsgFmt(lltDebug, "RUN (Sc=%d)", static_cast<int>(sc_no));
    // FIsRun belongs to the whole list: only the first Run call of all skips reading. Other
    // controllers in that same step already read.
    if (FIsRun)
        sc->ReadInputChannels();
    else
        FIsRun = true; // the first step after start-up reads no input channels
    // sc->Run logs its faults through logMsg, which counts error lines even when the log level
    // hides them. The difference shows whether this step logged any.
    const uint64_t errorsBefore = FErrorLines;
    const bool result = sc->Run();
    // A failed step always leaves an error line, once: that is what shows that the run failed.
    if (!result && FErrorLines == errorsBefore)
        logMsgFmt(lltError,
                  support::Tr("Der Simulationsschritt von Signalcontroller %d ist "
                              "fehlgeschlagen")
                      .c_str(),
                  static_cast<int>(sc_no));
    // WTT values and output channels are written even after a failed step.
    sc->SetWttValues();
    sc->SetOutputChannels();
    if (IsLastSC(sc_no)) logMsgFmt(lltDebug, "RUN end (Sim=%.1f)\r\n", Sim_Time());
    // The panel mirrors only the controller it has selected.
    if (FFrmVissimBT && sc_no == FFrmVissimBT->BT_SC_No()) VissimSC2BT(sc);
    return result;
}

bool TVissimSCList::Clean(uint32_t sc_no) {
    const int ix = IndexBySC_No(sc_no);
    if (ix < 0) return false;
    TVissimSC* sc = GetVissimSC(ix);
    // The controller gets its exit exchange before it is removed and freed. An unknown number
    // returns false.
    const bool result = sc->Exit();
    Delete(ix);
    return result;
}

std::string TVissimSCList::LoadBTSettings(bool AValue) {
    const std::string settings = FStgMavo->ReadBTSettings(FVELXFile);
    // With AValue true, the settings are also applied to the panel. Either way the text is
    // returned.
    if (AValue) SetBTSettings(settings);
    return settings;
}

void TVissimSCList::SaveBTSettings() {
    // Nothing is saved without a panel or before a configuration path is known.
    if (!FFrmVissimBT || FVELXFile.empty()) return;
    const std::string settings = FFrmVissimBT->GetSettings();
    if (FVELXFileUnread) {
        logMsg(lltWarning,
               Format(support::Tr("Die Konfigurationsdatei %s konnte nicht gelesen werden; die "
                                  "Einstellungen des Bedienteils werden nicht darin gespeichert")
                          .c_str(),
                      FVELXFile.c_str()));
        return;
    }
    FStgMavo->WriteBTSettings(FVELXFile, settings);
}

void TVissimSCList::SetBTSettings(const std::string& AValue) {
    if (FFrmVissimBT) FFrmVissimBT->SetSettings(AValue);
}

TErrorAnswer TVissimSCList::ShowErrorDialog(const std::string& AMessage, bool& AShowError,
                                            const std::vector<std::string>& ADetails) {
    // AShowError is passed in and out, so the dialog can turn off later dialogs.
    if (FWindows) return FWindows->ShowError(AMessage, AShowError, ADetails);
    // Without windows nobody could press a button: the coupling goes on, and the text is not lost.
    std::string text = AMessage;
    for (const std::string& line : ADetails)
        text += "\n  " + line;
    platform::WriteToStandardError(text, support::Tr("Fehler"));
    return TErrorAnswer::Continue;
}

void TVissimSCList::logMsg(TLogLevelType ALogLevel, const std::string& AMsg) {
    // Counted before the level filter, so Run sees errors that the protocol does not show. Levels
    // at or below lltError count as errors, and levels above FLogLevel are dropped.
    if (ALogLevel <= lltError) ++FErrorLines;
    if (ALogLevel > FLogLevel) return;
    std::string prefix = support::LogTimeStamp();
    // Lines quote servers and files: bytes that are no UTF-8 text must not reach the protocol,
    // the error dialog, the error file or the host as they are.
    std::string message = support::EscapeInvalidText(AMsg);
    auto upper = [](std::string s) {
        for (char& c : s)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return s;
    };
    if (ALogLevel == lltWarning) {
        prefix += " " + upper(support::Tr("Warnung"));
        platform::ReportToHost(ALogLevel, message);
    }
    if (ALogLevel == lltError || ALogLevel == lltCritical) {
        prefix += " " + upper(support::Tr("Fehler"));
        std::vector<std::string> details;
        // A fault document's character references may stand for control characters.
        message = support::EscapeInvalidText(SetErrorMsg(message, details));
        for (std::string& line : details)
            line = support::EscapeInvalidText(line);
        // A host that follows the protocol itself answers the error dialog in the user's place.
        const platform::HostAnswer host = platform::ReportToHost(ALogLevel, message);
        if (FShowError) {
            // The panel's form style is switched to normal while the dialog may show, and restored
            // afterwards.
            if (FFrmVissimBT) FFrmVissimBT->SetNormalFormStyle();
            bool showError = FShowError;
            const TErrorAnswer answer = host == platform::HostAnswer::Stop ? TErrorAnswer::Stop
                                        : host != platform::HostAnswer::None
                                            ? TErrorAnswer::Continue
                                            : ShowErrorDialog(message, showError, details);
            FShowError = showError;
            if (answer == TErrorAnswer::Stop) {
                SetStopSimu(true);
                // After a stop no further dialogs are shown, whatever the dialog returned for
                // AShowError.
                FShowError = false;
            }
            if (FFrmVissimBT) {
                FFrmVissimBT->RecoverFormStyle();
                FFrmVissimBT->SetShowError(FShowError);
            }
        }
        if (FFrmVissimBT && FFrmVissimBT->IsShowErrorInVissim())
            ErrFileMessage(support::WideToAnsi(message));
    }
    // Every line that passes the level filter ends in the panel protocol as "timestamp[
    // WARNUNG|FEHLER]: text".
    if (FFrmVissimBT) FFrmVissimBT->AddProt(prefix + ": " + message);
}

void TVissimSCList::logMsgFmt(TLogLevelType ALogLevel, const char* AFormat, ...) {
    // Filtered lines are never formatted and never reach logMsg.
    if (ALogLevel > FLogLevel) return;
    try {
        va_list args;
        va_start(args, AFormat);
        std::string text = support::FormatV(AFormat, args);
        va_end(args);
        logMsg(ALogLevel, text);
    } catch (...) {
        // A line that cannot be formatted is not logged.
    }
}

std::string TVissimSCList::SetErrorMsg(const std::string& AMsg,
                                       std::vector<std::string>& AMsgList) {
    return TDMStgMavo::FaultText(AMsg, AMsgList);
}

void TVissimSCList::SetFlashTimer(int32_t ASC_No) {
    if (!FFrmVissimBT) return;
    // A negative number switches the panel to a 1000 ms flash timer. Any other number means
    // start-up is still going on: a 15000 ms timer and a progress line for that controller.
    if (ASC_No < 0) {
        FFrmVissimBT->StartFlashTimer(1000);
    } else {
        FFrmVissimBT->StartFlashTimer(15000);
        if (FStartProgress)
            FStartProgress->SetProgress(
                Format(support::Tr("Initialisiere Signalcontroller %d...").c_str(), ASC_No));
    }
}

support::TDateTimeMs TVissimSCList::GetCurrentTime() const {
    // Simulation seconds are cut to whole seconds: with Sim_Time 12.7, the result is FSimStart +
    // 12000 ms.
    return FSimStart + static_cast<support::TDateTimeMs>(std::trunc(Sim_Time())) * 1000;
}

bool TVissimSCList::IsServerExit() const {
    return FFrmVissimBT && FFrmVissimBT->IsVELXServerExit();
}

void TVissimSCList::ServerExit() {
    for (int i = 0; i < FVELXServerList->Count(); ++i) {
        try {
            TVELXServerValue* v = FVELXServerList->GetVELXServerValue(i);
            // Only a server that answers a connection check is asked to exit.
            if (FStgMavo->CheckConnect(v->VELXServerIP(), v->VELXServerPort()))
                FStgMavo->ServerExit(v->VELXServerIP(), v->VELXServerPort(),
                                     support::Tr("VELX Server beenden"));
            // The run code is reset only when nothing above threw. An exception for one server
            // does not stop the loop for the rest.
            v->SetRunCode(0);
        } catch (...) {
        }
    }
}

void TVissimSCList::VissimSC2BT(TVissimSC* AVissimSC) {
    if (!AVissimSC || !FFrmVissimBT) return;
    const uint32_t sc = AVissimSC->SC_No();
    const int32_t program = SC_ProgramNumber(sc);
    FFrmVissimBT->SetSimTime(Sim_Time());
    FFrmVissimBT->SetTx(SC_CycleSecond(sc));
    // Switched-off node (KnotenEinAus not 1) gives 0. When it is on, program 3 gives 2, and
    // program 0 gives 1.
    const int einAus = AVissimSC->KnotenEinAus() != 1 ? 0 : program >= 1 ? 2 : 1;
    FFrmVissimBT->SetVA_OeV_IV_Ko_BA(einAus, AVissimSC->VAEinAus(), AVissimSC->OepnvEinAus(),
                                     AVissimSC->IVEinAus(), AVissimSC->Koordinierung(),
                                     AVissimSC->Betriebsart());
    FFrmVissimBT->SetSzp(std::to_string(program));
}
