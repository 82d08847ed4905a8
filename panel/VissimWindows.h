// The core's windows on Qt: the operator panel, the error dialog and Qt's application object.
#pragma once

#include "core/IVissimWindows.h"

class TVissimWindows : public IVissimWindows {
  public:
    std::unique_ptr<IVissimBT> CreatePanel(TVissimSCList& AOwner) override;
    TErrorAnswer ShowError(const std::string& AMessage, bool& AShowError,
                           const std::vector<std::string>& ADetails) override;
    void SetConsoleMode(bool AValue) override;
    void ProcessEvents() override;
    void Release() override;
};

// The one instance the core library and the window tests use.
IVissimWindows& PanelWindows();
