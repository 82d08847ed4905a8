// The operator panel ("Bedienteil"): wishes for one or all coupled controllers, their state in
// the status bar, and the protocol of the whole coupling.
#pragma once

#include "core/IVissimBT.h"
#include "server_client/BTProps.h"

#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

class QAction;
class QComboBox;
class QDialog;
class QFileDialog;
class QGroupBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QTemporaryFile;
class QTimer;
class TFrmStart;
class TVissimSCList;

class TFrmVissimBT : public QWidget, public IVissimBT {
    Q_OBJECT
  public:
    explicit TFrmVissimBT(TVissimSCList* AOwner);
    ~TFrmVissimBT() override;
    // The panel of a new controller list; the Qt application is made first if there is none.
    static std::unique_ptr<IVissimBT> Create(TVissimSCList* AOwner);
    // The panel of a controller list, or null when it has none or another kind.
    static TFrmVissimBT* Of(const TVissimSCList& AList);

    uint32_t BT_SC_No() const override { return FBT_SC_No; }
    void SetBT_SC_No(uint32_t AValue);
    bool IsCleanup() const { return FIsCleanup; }
    void SetIsCleanup(bool AValue) override { FIsCleanup = AValue; }
    TBTProps& BTProps() { return FBTProps; }

    std::string GetSettings() override;
    void SetSettings(const std::string& AValue) override;
    void SetStayOnTop(bool AValue);
    void SetNormalFormStyle() override;
    void RecoverFormStyle() override;
    bool IsVELXServerExit() const override;
    bool IsShowErrorInVissim() const override;
    void SetShowError(bool AShowError) override;
    void Close() override { close(); }

    void AddSC(uint32_t ASC_No) override;
    void VissimSC2BT(bool AChangeAlways) override;
    void SCInitialized(uint32_t ASC_No) override;
    void BT2VissimSC(uint32_t ASC_No);

    void SetSimTime(double ASimTime) override;
    void SetTx(double ATx) override;
    void SetVA_OeV_IV_Ko_BA(int AEinAus, int AVA, int AOeV, int AIV, int AKo, int ABA) override;
    void SetSzp(const std::string& ASzp) override;

    // The window shows the most recent lines of the protocol (at least ALines); the saved
    // protocol holds all of them.
    void AddProt(const std::string& AMessage) override;
    void ClearProt();
    void SetMaxProtokollLines(int ALines);
    int MaxProtokollLines() const { return FMaxProtokollLines; }

    // The start window, owned by the panel until the flash timer closes it.
    IStartProgress& OpenStartWindow(bool AShow) override;
    TFrmStart* StartWindow() const { return FStartWindow.get(); }
    void SetStartWindow(std::unique_ptr<TFrmStart> AWindow);
    // The start-up timer: when it fires the start window goes and the panel shows itself.
    QTimer* FlashTimer() const { return FFlashTimer; }
    void StartFlashTimer(int AIntervalMs) override;

    // Writes all protocol lines to a text file; false when the file cannot be written (an empty
    // name included).
    bool SaveProtokoll(const std::string& AFileName) const;
    // The save dialog as "Speichern..." shows it.
    std::unique_ptr<QFileDialog> CreateSaveDialog();
    // The read-only text window a double click on a protocol line opens.
    static std::unique_ptr<QDialog> CreateProtokollWindow(const QString& AText);
    // Widest protocol line so far, in pixels.
    int ProtokollScrollWidth() const { return lbProtokollScrollWidth; }

  public slots:
    // Start-up is over: the start window goes, the panel shows itself, the timer stops.
    void FlashTimerTimer();
    void btnSetClick();
    // "Speichern...": lets the user choose the protocol file; true when it was written.
    bool MiSpeichernClick();
    void lbProtokollDblClick();

  public:
    // Menu items the controller list reads or sets.
    QAction* MiStayOnTop = nullptr;
    QAction* MiShowError = nullptr;
    QAction* MiSaveProtokoll = nullptr;
    QAction* MiVELXServer = nullptr;
    QAction* MiNoShowError = nullptr;
    QAction* MiSpeichern = nullptr;
    QAction* MiStopVELXServer = nullptr;

    // Controls (open to the tests).
    QTabWidget* pcBT = nullptr;
    QComboBox* coSC = nullptr;
    QComboBox* coSZPWunsch = nullptr;
    QComboBox* coKoordiniert = nullptr;
    QComboBox* coEbene = nullptr;
    QListWidget* clbModif = nullptr;
    QPushButton* btnSet = nullptr;
    QListWidget* lbProtokoll = nullptr;
    QComboBox* coLogLevel = nullptr;
    QStatusBar* sbarBT = nullptr;
    QMenu* MenuSave = nullptr;
    QWidget* paBT = nullptr;
    QGroupBox* gbWunsch = nullptr;
    // Status bar fields: "Sim", "Tx", "VA", "SZP".
    std::array<QLabel*, 4> sbarPanels{};

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

  private:
    void BuildWindow();
    void BuildMenu();
    void coSCPropertiesChange();
    void coSZPWunschPropertiesChange();
    void coLogLevelPropertiesEditValueChanged();
    void paBTResize();
    void FormClose();
    void MiStayOnTopClick();
    void MiShowErrorClick();
    void MiSaveProtokollClick();
    void MiVELXServerClick();
    void MiNoShowErrorClick();
    void MiStopVELXServerClick();
    QListWidgetItem* AddModifItem(const QString& AText, int64_t ATag);
    // The controller's programs or modifications have changed: shown again where the panel shows
    // them.
    void ShowChangeOf(uint32_t ASC_No);

    TVissimSCList* FOwner;
    TBTProps FBTProps;
    uint32_t FBT_SC_No = 0;
    bool FIsSetSettings = false;
    bool FIsCleanup = false;
    bool FOldStayOnTop = false;
    int lbProtokollScrollWidth = 0;
    std::unique_ptr<TFrmStart> FStartWindow;
    std::unique_ptr<IStartProgress> FStartProgress; // reaches the start window while it is open
    QTimer* FFlashTimer = nullptr;
    bool FAllShowQueued = false;   // the wishes for all controllers are worked out when it runs
    QWidget* FWunschRow = nullptr; // holds coKoordiniert and coEbene, placed by paBTResize
    QString FSaveDialogFilter;     // "Beschreibung|Muster|..." pairs, set on first use
    // Every protocol line, in a temporary file; the window drops the oldest lines beyond
    // FMaxProtokollLines. When the spool cannot be written, the window keeps every line from
    // FFirstUnspooledRow on.
    std::unique_ptr<QTemporaryFile> FProtokollSpool;
    bool FProtokollSpoolFailed = false;
    int FFirstUnspooledRow = 0;
    int FMaxProtokollLines = 10000;
};
