// The core's windows in its tests: a panel and an error dialog that record what the core shows
// them, with answers the test sets. Every controller list the core's exports create gets them.
#pragma once

#include "core/IVissimBT.h"
#include "core/IVissimWindows.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace coretest {

class RecordingPanel : public IVissimBT {
  public:
    IStartProgress& OpenStartWindow(bool AShow) override;
    void StartFlashTimer(int AIntervalMs) override { flashTimer.push_back(AIntervalMs); }
    void AddSC(uint32_t ASC_No) override { controllers.push_back(ASC_No); }
    void VissimSC2BT(bool) override {}
    void SCInitialized(uint32_t) override {}
    uint32_t BT_SC_No() const override { return 0; }
    void SetSimTime(double ASimTime) override { simTime = ASimTime; }
    void SetTx(double) override {}
    void SetVA_OeV_IV_Ko_BA(int, int, int, int, int, int) override {}
    void SetSzp(const std::string&) override {}
    void AddProt(const std::string& AMessage) override { protocol.push_back(AMessage); }
    // The string the panel was given last, or the one the test put there.
    std::string GetSettings() override { return settings; }
    void SetSettings(const std::string& AValue) override {
        settings = AValue;
        settingsApplied.push_back(AValue);
    }
    bool IsVELXServerExit() const override { return velxServerExit; }
    bool IsShowErrorInVissim() const override { return showErrorInVissim; }
    void SetShowError(bool AShowError) override { showError = AShowError; }
    void SetNormalFormStyle() override { ++formStyleBrackets; }
    void RecoverFormStyle() override { --formStyleBrackets; }
    void SetIsCleanup(bool AValue) override { cleanup = AValue; }
    void Close() override { closed = true; }

    std::vector<std::string> protocol;
    std::vector<std::string> settingsApplied;
    std::string settings;
    std::vector<uint32_t> controllers;
    std::vector<int> flashTimer;
    double simTime = 0;
    bool startWindowShown = false;
    bool velxServerExit = false;    // "VELX Server beim Beenden stoppen"
    bool showErrorInVissim = false; // "Fehler in VISSIM protokollieren"
    bool showError = true;
    int formStyleBrackets = 0;
    bool cleanup = false;
    bool closed = false;
};

// What the error dialog was shown: its message and its details, one per line.
struct ShownError {
    std::string message;
    std::string details;
};

class RecordingWindows : public IVissimWindows {
  public:
    std::unique_ptr<IVissimBT> CreatePanel(TVissimSCList& AOwner) override;
    TErrorAnswer ShowError(const std::string& AMessage, bool& AShowError,
                           const std::vector<std::string>& ADetails) override;
    void SetConsoleMode(bool AValue) override { consoleMode = AValue; }
    void ProcessEvents() override {}
    void Release() override { panel = nullptr; }

    // The panel of the current controller list (null once the list is gone).
    RecordingPanel* panel = nullptr;
    // Answers the error dialog; by default nobody does, and it goes on.
    std::function<TErrorAnswer(const ShownError&)> answer;
    std::vector<ShownError> errors;
    bool consoleMode = false;
};

// The windows behind the core's exports in the tests.
RecordingWindows& Windows();

} // namespace coretest
