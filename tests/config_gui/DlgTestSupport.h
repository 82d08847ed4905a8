// Helpers of the configuration library's tests: who answers the modal windows, a VELX server
// with a small supply; the signal group lists' helpers come along.
#pragma once

#include "GroupTestSupport.h"

#include "config_gui/DlgModal.h"
#include "config_gui/SignalGroup.h"
#include "tests/velx_server/SharedServer.h"

#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QString>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TDlgVissim;
class TDlgVissimSgr;
class TSignalControl;

namespace dlgtest {

inline const std::string kHost = "127.0.0.1";

// Controller 7/1 with signal groups 3, 1, 2 in this order.
inline std::string Supply() {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<VelxSupply>
  <Controller znr="7" fnr="1" name="T1">
    <SignalGroup number="3" name="K3"/>
    <SignalGroup number="1" name="K1 &amp; Rad"/>
    <SignalGroup number="2" name="K2 Süd"/>
    <Plan number="1" cycle="30">
      <Green signalGroup="3" start="0" end="8"/>
      <Green signalGroup="1" start="10" end="18"/>
      <Green signalGroup="2" start="20" end="28"/>
    </Plan>
  </Controller>
</VelxSupply>
)";
}

// Answers the library's modal windows by their kind; a kind without an answer fails the test
// and cancels. Every window's title (and a message box's text) is recorded.
class ModalAnswers {
  public:
    std::function<int(TDlgVissim&)> config;
    std::function<int(TDlgVissimSgr&)> groups;
    std::function<int(QFileDialog&)> file;
    std::function<int(QMessageBox&)> box;

    std::vector<QString> titles;
    std::vector<QString> boxTexts;

    ModalAnswers();
    ~ModalAnswers();
    ModalAnswers(const ModalAnswers&) = delete;
    ModalAnswers& operator=(const ModalAnswers&) = delete;
};

// Asks the server at the port to exit until it no longer answers (for servers a test made the
// library start); at the latest when the object goes.
class ServerStopper {
  public:
    explicit ServerStopper(int APort) : FPort(APort) {}
    ~ServerStopper() { Stop(); }
    ServerStopper(const ServerStopper&) = delete;
    ServerStopper& operator=(const ServerStopper&) = delete;
    // True when the server no longer answers.
    bool Stop();

  private:
    int FPort;
};

// Gives the record a VELX server of its own on a free port, which the library starts when it
// needs it: the supply above, in a new folder that AData holds. The port.
int OwnServer(TSignalControl& ARecord, std::unique_ptr<velxtest::TempDir>& AData);

// Shows the window and waits until it can take input.
void ShowWindow(QWidget& AWindow);

} // namespace dlgtest
