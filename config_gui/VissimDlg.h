// The controller configuration dialog: the controller's identity at the VELX server, the server's
// address and start options, the configuration file, the central and the operator panel options.
#pragma once

#include "server_client/BTProps.h"

#include <QDialog>
#include <QPixmap>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

class QCheckBox;
class QComboBox;
class QFileDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTimer;
class TConfigServer;
class THttpPending;
class TSignalControl;

namespace config_gui {
class TButtonEdit;
class TNumberEdit;
class TTagLabel;
} // namespace config_gui

class TDlgVissim : public QDialog {
    Q_OBJECT
  public:
    // Interval of the server status check, in milliseconds.
    static constexpr int kStatusInterval = 15000;
    // How long "Stopp VELX Server" waits after a successful stop, in milliseconds.
    static constexpr uint32_t kStopWait = 5000;
    // A status check without an answer after this many milliseconds counts as "no answer"; a
    // stop request as failed after kStopDeadline.
    static constexpr long kRequestDeadline = 2000;
    static constexpr long kStopDeadline = 10000;
    // How often a request under way is looked in on, in milliseconds.
    static constexpr int kRequestPoll = 20;
    // The choices of the Java heap; the first stands for the server's own default (0).
    static constexpr std::array<const char*, 13> kHeapSizes = {
        "Standard", "128 MB",  "256 MB",  "384 MB",  "512 MB",  "640 MB", "768 MB",
        "896 MB",   "1024 MB", "1280 MB", "1536 MB", "1792 MB", "2048 MB"};

    // Runs the dialog for the record, which reaches its server through AServer; 1 when there
    // was a record (confirmed or not), else 0. Without AServer: the record's list's.
    static int32_t Execute(TSignalControl* AOwner, uint32_t ASC_No);
    static int32_t Execute(TSignalControl* AOwner, uint32_t ASC_No, TConfigServer& AServer);

    explicit TDlgVissim(QWidget* AOwner = nullptr);
    ~TDlgVissim() override;

    TSignalControl* SignalControl() const { return FSignalControl; }
    // The record's server is its list's unless SetServer names another afterwards.
    void SetSignalControl(TSignalControl* AValue);
    TConfigServer* Server() const { return FServer; }
    void SetServer(TConfigServer* AValue) { FServer = AValue; }
    const TBTProps& BTProps() const { return FBTProps; }

    // Record to controls, and back.
    void SetValues();
    void GetValues();
    // 0 when the mandatory fields are filled, else the tag of the first empty one's label.
    int CheckValues() const;
    void SetVELXServerStatus(bool AValue);
    // A status check is under way.
    bool StatusCheckRunning() const { return FStatusCheck != nullptr; }
    // A stop request is under way, or the wait after a successful stop.
    bool StopRunning() const;
    // The Java heap the heap list stands for (0: the server's default).
    int32_t SelectedHeapSize() const;

    // The file choosers as the buttons show them.
    std::unique_ptr<QFileDialog> CreateConfigFileDialog();
    std::unique_ptr<QFileDialog> CreateProtokollFileDialog();

    // Controls (open to the tests).
    QTabWidget* pcVissim = nullptr;
    QWidget* tsOptionen = nullptr;
    QWidget* tsGlobal = nullptr;
    QGroupBox* gbSettings = nullptr;
    config_gui::TTagLabel* laZNr = nullptr;
    config_gui::TNumberEdit* edZNr = nullptr;
    config_gui::TTagLabel* laFNr = nullptr;
    config_gui::TNumberEdit* edFNr = nullptr;
    config_gui::TTagLabel* laVELXServerIP = nullptr;
    QLineEdit* edVELXServerIP = nullptr;
    config_gui::TTagLabel* laVELXServerPort = nullptr;
    config_gui::TNumberEdit* edVELXServerPort = nullptr;
    QLabel* imVELXServer = nullptr;
    QPushButton* BtnStart = nullptr;
    QPushButton* BtnStop = nullptr;
    QLabel* laJavaMaxHeapSize = nullptr;
    QComboBox* coJavaMaxHeapSize = nullptr;
    QLabel* laVELXServer = nullptr;
    QLineEdit* edVELXServer = nullptr;
    config_gui::TTagLabel* laConfigFile = nullptr;
    config_gui::TButtonEdit* edConfigFile = nullptr;
    QCheckBox* cbZentrale = nullptr;
    QGroupBox* gbZentrale = nullptr;
    QLabel* laZentraleZNr = nullptr;
    config_gui::TNumberEdit* edZentraleZNr = nullptr;
    QLabel* laZentraleFNr = nullptr;
    config_gui::TNumberEdit* edZentraleFNr = nullptr;
    QGroupBox* gbVersorgungsdaten = nullptr;
    QRadioButton* rbDateiablage = nullptr;
    QRadioButton* rbWebservice = nullptr;
    QGroupBox* gbBT = nullptr;
    QLabel* laLogLevel = nullptr;
    QComboBox* coLogLevel = nullptr;
    QCheckBox* cbStayOnTop = nullptr;
    QCheckBox* cbShowError = nullptr;
    QCheckBox* cbSaveProtokoll = nullptr;
    QCheckBox* cbVELXServer = nullptr;
    config_gui::TTagLabel* laProtokolldatei = nullptr;
    config_gui::TButtonEdit* edProtokolldatei = nullptr;
    QWidget* paButtons = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    // 0: the server answers, 1: it does not.
    std::array<QPixmap, 2> ilVELXServer;
    QTimer* TimerStatus = nullptr;
    // Moves the status check and the stop request on; the wait after a stop.
    QTimer* TimerRequests = nullptr;
    QTimer* TimerStopWait = nullptr;

  public slots:
    void btnOKClick();
    void TimerStatusTimer();
    void BtnStartClick();
    void BtnStopClick();
    void edConfigFilePropertiesButtonClick();
    void edProtokolldateiPropertiesButtonClick();
    void cbZentralePropertiesEditValueChanged();
    void edVELXServerIPPropertiesEditValueChanged();
    void edVELXServerPortPropertiesEditValueChanged();
    void TimerRequestsTimer();
    void TimerStopWaitTimer();

  private:
    void FormCreate();
    void BuildOptionen();
    void BuildGlobal();
    void BuildButtons();
    void ApplyPanelOptions();
    void CancelRequests();
    void ShowConfigFaults();
    std::unique_ptr<QFileDialog> CreateFileDialog(const QString& ASelected, const QString& AFilter,
                                                  const QString& ATitle);

    TSignalControl* FSignalControl = nullptr;
    // Where the status check, start and stop go; set with the record.
    TConfigServer* FServer = nullptr;
    TBTProps FBTProps;
    std::string FServerIP;
    int32_t FServerPort = 0;
    std::unique_ptr<THttpPending> FStatusCheck;
    std::unique_ptr<THttpPending> FStopRequest;
    // The address changed while a stop was under way: checked when it is over.
    bool FCheckAfterStop = false;
};
