// The operator panel: creation, window style, the start window and the start-up timer, the
// status bar, the settings string and the menu. The window's building, the wishes and the
// protocol are in VissimBTWindow.cpp, VissimBTWishes.cpp and VissimBTProtocol.cpp.
#include "VissimBT.h"
#include "VissimBTShared.h"

#include "core/VissimSC.h"
#include "platform/MessageBox.h"
#include "support/QtApp.h"
#include "support/StartForm.h"
#include "support/StringUtils.h"
#include "support/Translate.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalBlocker>
#include <QTemporaryFile>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <limits>

using namespace panel_detail;

namespace {

// A number with a translated printf format, e.g. "Sim=%.0f".
QString FormatNumber(const char* AGermanFormat, double AValue) {
    const std::string format = support::Tr(AGermanFormat);
    char buffer[64];
    // n counts the characters the whole text would need, so longer output is cut to the 63 bytes
    // the buffer holds; for example n = 70 keeps 63. A negative n, an encoding error, gives an
    // empty string.
    const int n = std::snprintf(buffer, sizeof buffer, format.c_str(), AValue);
    return n < 0 ? QString() : QString::fromUtf8(buffer, std::min<int>(n, sizeof buffer - 1));
}

// The check list as the settings object reads and writes it.
class TModifItems final : public IModifItems {
  public:
    explicit TModifItems(QListWidget* AList) : FList(AList) {}
    int Count() const override { return FList->count(); }
    bool Checked(int AIndex) const override {
        // item() gives null for an index outside the list, so such an index reads as unchecked;
        // SetChecked ignores it.
        const QListWidgetItem* item = FList->item(AIndex);
        return item && CheckStateOf(item) == Qt::Checked;
    }
    void SetChecked(int AIndex, bool AChecked) override {
        if (QListWidgetItem* item = FList->item(AIndex))
            item->setCheckState(AChecked ? Qt::Checked : Qt::Unchecked);
    }

  private:
    QListWidget* FList;
};

// The work area of the screen nearest to the rectangle: the one it overlaps most, else the
// closest; the primary screen's when there is none.
QRect WorkAreaNear(const QRect& AWindow) {
    QScreen* best = nullptr;
    qint64 bestOverlap = 0;
    qint64 bestDistance = std::numeric_limits<qint64>::max();
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect area = screen->geometry();
        const QRect overlap = area.intersected(AWindow);
        // The overlap area is computed in 64 bits because width times height of large rectangles
        // can exceed an int.
        const qint64 size = overlap.isEmpty() ? 0 : qint64(overlap.width()) * overlap.height();
        // This is the horizontal gap between the two rectangles, 0 when they overlap on that axis.
        // For example, a screen spanning 0..1919 and a window whose left edge is at 2000 give 2000
        // - 1919 = 81.
        const qint64 dx =
            std::max({0, area.left() - AWindow.right(), AWindow.left() - area.right()});
        const qint64 dy =
            std::max({0, area.top() - AWindow.bottom(), AWindow.top() - area.bottom()});
        const qint64 distance = dx * dx + dy * dy;
        // A larger overlap always wins. Distance decides only while no screen has overlapped yet,
        // so a window that lies off every screen goes to the nearest one.
        if (size > bestOverlap || (bestOverlap == 0 && size == 0 && distance < bestDistance)) {
            best = screen;
            bestOverlap = size;
            bestDistance = distance;
        }
    }
    if (!best) best = QGuiApplication::primaryScreen();
    // The screen is chosen by its full geometry, but the area returned is its available geometry.
    // The result is an empty rectangle when there is no screen at all.
    return best ? best->availableGeometry() : QRect();
}

// Shrinks the window to the work area, then moves it inside.
QRect FitIntoWorkArea(QRect AWindow, const QRect& AArea) {
    // An empty area, as when there is no screen, leaves the window as it is.
    if (AArea.isEmpty()) return AWindow;
    // Shrinking first ensures the moves below can always place the window inside. For example,
    // with an area 0..1919 wide and a window at x = 1800 with width 400, the right edge is 2199,
    // so moveRight(1919) puts the left edge at 1520.
    AWindow.setWidth(std::min(AWindow.width(), AArea.width()));
    AWindow.setHeight(std::min(AWindow.height(), AArea.height()));
    AWindow.moveLeft(std::max(AWindow.left(), AArea.left()));
    AWindow.moveTop(std::max(AWindow.top(), AArea.top()));
    if (AWindow.right() > AArea.right()) AWindow.moveRight(AArea.right());
    if (AWindow.bottom() > AArea.bottom()) AWindow.moveBottom(AArea.bottom());
    return AWindow;
}

} // namespace

// ---- Creation ------------------------------------------------------------------------------

TFrmVissimBT::TFrmVissimBT(TVissimSCList* AOwner)
    : QWidget(support::WithApplication(nullptr)), FOwner(AOwner) {
    BuildWindow();
    BuildMenu();
    FFlashTimer = new QTimer(this);
    connect(FFlashTimer, &QTimer::timeout, this, &TFrmVissimBT::FlashTimerTimer);
    // The initial flag is saved so RecoverFormStyle has a value even before SetNormalFormStyle has
    // run.
    FOldStayOnTop = windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    lbProtokollScrollWidth = 0;
    SetBT_SC_No(0);
}

TFrmVissimBT::~TFrmVissimBT() = default;

TFrmVissimBT* TFrmVissimBT::Of(const TVissimSCList& AList) {
    // This is null when the list has no panel or its panel is of another IVissimBT type.
    return dynamic_cast<TFrmVissimBT*>(AList.VissimBT());
}

std::unique_ptr<IVissimBT> TFrmVissimBT::Create(TVissimSCList* AOwner) {
    // The Qt application must exist before any widget is created.
    support::EnsureQtApplication();
    return std::make_unique<TFrmVissimBT>(AOwner);
}

// ---- Window style and start-up ---------------------------------------------------------------

void TFrmVissimBT::SetStayOnTop(bool AValue) {
    // Returns early when the flag already matches, so the platform window is not destroyed for
    // nothing.
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == AValue) return;
    // Changing the flags destroys the platform window, and hides a shown one.
    const bool wasVisible = isVisible();
    const bool wasMinimized = isMinimized();
    const bool wasCreated = testAttribute(Qt::WA_WState_Created);
    setWindowFlag(Qt::WindowStaysOnTopHint, AValue);
    // A window that was shown comes back in the state it had, minimized or normal.
    if (wasVisible)
        wasMinimized ? showMinimized() : show();
    else if (wasCreated)
        create(); // without it the window's position would still count the old frame
}

void TFrmVissimBT::SetNormalFormStyle() {
    // Each call saves the current flag. After two calls with no RecoverFormStyle in between, the
    // saved value is therefore false.
    FOldStayOnTop = windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    SetStayOnTop(false);
}

void TFrmVissimBT::RecoverFormStyle() {
    SetStayOnTop(FOldStayOnTop);
}

void TFrmVissimBT::SetStartWindow(std::unique_ptr<TFrmStart> AWindow) {
    // Replacing the pointer destroys any start window held before.
    FStartWindow = std::move(AWindow);
}

IStartProgress& TFrmVissimBT::OpenStartWindow(bool AShow) {
    // Start-up steps keep reporting after the flash timer closed the window: they then show
    // nothing.
    class TStartProgress : public IStartProgress {
      public:
        explicit TStartProgress(const TFrmVissimBT& APanel) : FPanel(APanel) {}
        std::string StartLabel() const override {
            return FPanel.StartWindow() ? FPanel.StartWindow()->StartLabel() : std::string();
        }
        void SetProgress(const std::string& AText) override {
            if (TFrmStart* w = FPanel.StartWindow()) w->SetProgress(AText);
        }
        void ShowProgressBar(int AMax, int APosition) override {
            if (TFrmStart* w = FPanel.StartWindow()) w->ShowProgressBar(AMax, APosition);
        }
        void SetProgressPosition(int APosition) override {
            if (TFrmStart* w = FPanel.StartWindow()) w->SetProgressPosition(APosition);
        }
        void HideProgressBar() override {
            if (TFrmStart* w = FPanel.StartWindow()) w->HideProgressBar();
        }
        void Repaint() override {
            if (TFrmStart* w = FPanel.StartWindow()) w->Repaint();
        }

      private:
        // Only the panel is kept, and it is asked on each call, so the object follows whichever
        // start window is current, or none.
        const TFrmVissimBT& FPanel;
    };
    // Each call makes a new start window and destroys the previous one. The progress object is
    // made only once and returned again on later calls.
    SetStartWindow(std::make_unique<TFrmStart>(this, true));
    if (AShow) FStartWindow->show();
    FStartWindow->Repaint();
    if (!FStartProgress) FStartProgress = std::make_unique<TStartProgress>(*this);
    return *FStartProgress;
}

void TFrmVissimBT::StartFlashTimer(int AIntervalMs) {
    // Stop, set, start: the countdown begins anew from the full interval.
    FFlashTimer->stop();
    FFlashTimer->setInterval(AIntervalMs);
    FFlashTimer->start();
}

bool TFrmVissimBT::IsVELXServerExit() const {
    // Answers from the stored settings, not from the menu item; GetSettings copies the item into
    // them.
    return FBTProps.FVELXServer;
}

bool TFrmVissimBT::IsShowErrorInVissim() const {
    return MiShowError->isChecked();
}

void TFrmVissimBT::SetShowError(bool AShowError) {
    // Only MiNoShowError is set here, inverted. MiShowError, which IsShowErrorInVissim reads, is a
    // separate item.
    MiNoShowError->setChecked(!AShowError);
}

void TFrmVissimBT::FlashTimerTimer() {
    // The start window is closed and released, and then the panel is shown. Stopping the timer
    // afterwards makes this handler run once per StartFlashTimer.
    if (FStartWindow) {
        FStartWindow->close();
        FStartWindow.reset();
    }
    show();
    repaint();
    FFlashTimer->stop();
}

void TFrmVissimBT::closeEvent(QCloseEvent* event) {
    if (!FIsCleanup) {
        // The coupling still runs: the panel only gets out of the way.
        event->ignore();
        showMinimized();
        return;
    }
    FormClose();
    event->accept();
}

void TFrmVissimBT::FormClose() {
    // Nothing is saved unless the menu item asks for it. When saving to the stored name fails, the
    // name is cleared. A person who can answer then gets MiSpeichernClick; otherwise the failure
    // and the file name go to standard error.
    if (!MiSaveProtokoll->isChecked()) return;
    const std::string fileName = FBTProps.FProtokollFileName;
    if (SaveProtokoll(fileName)) return;
    FBTProps.FProtokollFileName.clear();
    if (support::PersonCanAnswer()) {
        MiSpeichernClick();
    } else {
        platform::WriteToStandardError(
            support::QTr("Das Protokoll konnte nicht gespeichert werden").toStdString() + ": \"" +
                fileName + "\"",
            support::QTr("Protokoll").toStdString());
    }
}

// ---- Status bar ------------------------------------------------------------------------------

void TFrmVissimBT::SetSimTime(double ASimTime) {
    // %.0f rounds to a whole number, so 12.6 shows as Sim=13.
    sbarPanels[0]->setText(FormatNumber("Sim=%.0f", ASimTime));
}

void TFrmVissimBT::SetTx(double ATx) {
    sbarPanels[1]->setText(FormatNumber("Tx=%.0f", ATx));
}

void TFrmVissimBT::SetVA_OeV_IV_Ko_BA(int AEinAus, int AVA, int AOeV, int AIV, int AKo, int ABA) {
    // AEinAus 0 or 1 show only Off or On. Any other value lists each part whose value is 2, with
    // FZS standing in for VA otherwise. For example, (2,2,1,2,1,3) gives "VA  IV  BA=3".
    QString text;
    if (AEinAus == 0) {
        text = support::QTr("Off");
    } else if (AEinAus == 1) {
        text = support::QTr("On");
    } else {
        const QString gap = QStringLiteral("  ");
        text = (AVA == 2 ? support::QTr("VA") : support::QTr("FZS")) + gap;
        if (AIV == 2) text += support::QTr("IV") + gap;
        if (AOeV == 2) text += support::QTr("ÖV") + gap;
        if (AKo == 2) text += support::QTr("Koord") + gap;
        text += support::QTr("BA") + QLatin1Char('=') + QString::number(ABA);
    }
    sbarPanels[2]->setText(text);
}

void TFrmVissimBT::SetSzp(const std::string& ASzp) {
    sbarPanels[3]->setText(QString::fromStdString(ASzp));
}

// ---- Settings --------------------------------------------------------------------------------

std::string TFrmVissimBT::GetSettings() {
    // While SetSettings applies a string this returns empty, so the menu handlers it triggers
    // cannot write half-applied state into FBTProps.
    if (FIsSetSettings) return {};
    FBTProps.FVersion = TBTProps::kCurrentVersion;
    // Stored as x,y,width,height, the order in which SetSettings reads them back.
    FBTProps.FFormPos = std::to_string(x()) + "," + std::to_string(y()) + "," +
                        std::to_string(width()) + "," + std::to_string(height());
    FBTProps.FIxLogLevel = coLogLevel->currentIndex();
    // Without an owner, the stored timeout stays as it was.
    if (FOwner) FBTProps.FTimeOut = FOwner->TimeOut();
    FBTProps.FStayOnTop = MiStayOnTop->isChecked();
    FBTProps.FShowError = MiShowError->isChecked();
    FBTProps.FSaveProtokoll = MiSaveProtokoll->isChecked();
    FBTProps.FVELXServer = MiVELXServer->isChecked();
    FBTProps.FIxSC = coSC->currentIndex();
    FBTProps.FIxSZPWunsch = coSZPWunsch->currentIndex();
    FBTProps.FIxKoordiniert = coKoordiniert->currentIndex();
    FBTProps.FIxEbene = coEbene->currentIndex();
    FBTProps.SetModifs(TModifItems(clbModif));
    return FBTProps.GetSettings();
}

void TFrmVissimBT::SetSettings(const std::string& AValue) {
    // The string is parsed first; everything below carries FBTProps over to the widgets.
    FBTProps.SetSettings(AValue);
    // The menu handlers below take the settings; they must not overwrite what is being applied.
    FIsSetSettings = true;
    // The guard clears the flag on every way out of the function, an exception included.
    const auto done = qScopeGuard([this] { FIsSetSettings = false; });

    std::string bounds = FBTProps.FFormPos;
    // The window's current geometry is passed along as each field's default value.
    const int left = support::NextTokenInt(bounds, x(), ",");
    const int top = support::NextTokenInt(bounds, y(), ",");
    const int w = support::NextTokenInt(bounds, width(), ",");
    const int h = support::NextTokenInt(bounds, height(), ",");
    move(left, top);
    resize(w, h);
    // Sizes below the minimum are already corrected; fit what the window really is.
    const QRect wanted(pos(), size());
    const QRect fitted = FitIntoWorkArea(wanted, WorkAreaNear(wanted));
    move(fitted.topLeft());
    resize(fitted.size());

    // An index out of range leaves the log level as it is.
    if (FBTProps.FIxLogLevel >= 0 && FBTProps.FIxLogLevel < coLogLevel->count()) {
        {
            // The blocker keeps change signals of the combo box quiet while the index is set. The
            // handler is then called once, directly.
            const QSignalBlocker blocker(coLogLevel);
            coLogLevel->setCurrentIndex(FBTProps.FIxLogLevel);
        }
        coLogLevelPropertiesEditValueChanged();
    }
    if (FOwner) FOwner->SetTimeOut(FBTProps.FTimeOut);

    const std::pair<bool, QAction*> checks[] = {{FBTProps.FStayOnTop, MiStayOnTop},
                                                {FBTProps.FShowError, MiShowError},
                                                {FBTProps.FSaveProtokoll, MiSaveProtokoll},
                                                {FBTProps.FVELXServer, MiVELXServer}};
    // Only items whose state differs are triggered. trigger() toggles a checkable item and emits
    // its signals, so the item's handler runs as it would for a click.
    for (const auto& [value, action] : checks)
        if (value != action->isChecked()) action->trigger();

    // coSC first: choosing the controller rebuilds the lists the other positions refer to.
    const std::pair<int, QComboBox*> selections[] = {{FBTProps.FIxSC, coSC},
                                                     {FBTProps.FIxSZPWunsch, coSZPWunsch},
                                                     {FBTProps.FIxKoordiniert, coKoordiniert},
                                                     {FBTProps.FIxEbene, coEbene}};
    // An index out of range selects nothing (-1) rather than keeping the old choice.
    for (const auto& [ix, combo] : selections)
        combo->setCurrentIndex(ix >= 0 && ix < combo->count() ? ix : -1);

    TModifItems items(clbModif);
    // The check states of the modification list are applied last, through the same wrapper
    // GetSettings uses.
    FBTProps.GetModifs(items);
}

void TFrmVissimBT::coLogLevelPropertiesEditValueChanged() {
    if (!FOwner) return;
    const int ix = coLogLevel->currentIndex();
    // A negative index, meaning nothing is chosen, falls back to lltInfo. Otherwise the index is
    // cast directly, so the combo box's order must match TLogLevelType.
    FOwner->SetLogLevel(ix >= 0 ? static_cast<TLogLevelType>(ix) : lltInfo);
}

// ---- Menu ------------------------------------------------------------------------------------

void TFrmVissimBT::MiStayOnTopClick() {
    // The new flag is applied to the window first, and then the settings take the new state.
    SetStayOnTop(MiStayOnTop->isChecked());
    GetSettings();
}

void TFrmVissimBT::MiShowErrorClick() {
    GetSettings();
}

void TFrmVissimBT::MiSaveProtokollClick() {
    GetSettings();
}

void TFrmVissimBT::MiVELXServerClick() {
    GetSettings();
}

void TFrmVissimBT::MiNoShowErrorClick() {
    // The item means "do not show", so the owner gets its inverse.
    if (FOwner) FOwner->SetShowError(!MiNoShowError->isChecked());
    GetSettings();
}

void TFrmVissimBT::MiStopVELXServerClick() {
    // Without an owner nothing happens.
    if (FOwner) FOwner->ServerExit();
}
