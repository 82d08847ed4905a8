/*
 * Backs the core's windows in tests with one recording instance: CreatePanel hands out a fresh
 * RecordingPanel and keeps a pointer to it, ShowError logs each dialog and lets the test's answer
 * decide, and CoreWindows returns that same instance.
 */
#include "RecordingWindows.h"

#include "core_lib/CoreWindows.h"
#include "support/StartProgress.h"

#include <memory>

namespace coretest {

namespace {

// Start-up steps report to it; nothing shows them.
class NoProgress : public IStartProgress {
  public:
    std::string StartLabel() const override { return {}; }
    void SetProgress(const std::string&) override {}
    void ShowProgressBar(int, int) override {}
    void SetProgressPosition(int) override {}
    void HideProgressBar() override {}
    void Repaint() override {}
};

} // namespace

IStartProgress& RecordingPanel::OpenStartWindow(bool AShow) {
    static NoProgress progress;
    startWindowShown = AShow;
    return progress;
}

std::unique_ptr<IVissimBT> RecordingWindows::CreatePanel(TVissimSCList&) {
    auto created = std::make_unique<RecordingPanel>();
    // The caller owns the panel; this pointer only lets tests reach it.
    panel = created.get();
    return created;
}

TErrorAnswer RecordingWindows::ShowError(const std::string& AMessage, bool&,
                                         const std::vector<std::string>& ADetails) {
    ShownError shown{AMessage, {}};
    for (const std::string& line : ADetails)
        shown.details += (shown.details.empty() ? "" : "\n") + line;
    errors.push_back(shown);
    return answer ? answer(shown) : TErrorAnswer::Continue;
}

RecordingWindows& Windows() {
    static RecordingWindows windows;
    return windows;
}

} // namespace coretest

IVissimWindows& CoreWindows() {
    return coretest::Windows();
}
