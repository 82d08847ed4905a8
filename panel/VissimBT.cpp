#include "VissimBT.h"

#include "core/VissimSC.h"
#include "platform/MessageBox.h"
#include "support/QtApp.h"
#include "support/StartForm.h"
#include "support/StringUtils.h"
#include "support/Translate.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTemporaryFile>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <vector>

namespace {

// A number with a translated printf format, e.g. "Sim=%.0f".
QString FormatNumber(const char* AGermanFormat, double AValue) {
    const std::string format = support::Tr(AGermanFormat);
    char buffer[64];
    const int n = std::snprintf(buffer, sizeof buffer, format.c_str(), AValue);
    return n < 0 ? QString() : QString::fromUtf8(buffer, std::min<int>(n, sizeof buffer - 1));
}

constexpr int kFixedModifItems = 3; // "VA", "IV", "ÖV"
constexpr int kProtokollItemHeight = 16;
constexpr int kGroupMargin = 20; // left and right inside "Wunsch"; the resize rule implies 20

// Wish coding of a three-state item: unchecked off (1), checked on (2), grayed no wish (0).
uint8_t WunschOf(Qt::CheckState AState) {
    switch (AState) {
    case Qt::Unchecked:
        return 1;
    case Qt::Checked:
        return 2;
    default:
        return 0;
    }
}

int64_t TagOf(const QListWidgetItem* AItem) {
    return AItem->data(Qt::UserRole).toLongLong();
}

// The item's check state as the integer it is stored as. QListWidgetItem::checkState() converts
// through the meta type of Qt::CheckState, which this library would register with Qt: Qt keeps
// such a registration for as long as it stays loaded itself (beside the configuration library,
// longer than this library), and the next load of this library would read the freed one.
Qt::CheckState CheckStateOf(const QListWidgetItem* AItem) {
    return static_cast<Qt::CheckState>(AItem->data(Qt::CheckStateRole).toInt());
}

// The check list as the settings object reads and writes it.
class TModifItems final : public IModifItems {
  public:
    explicit TModifItems(QListWidget* AList) : FList(AList) {}
    int Count() const override { return FList->count(); }
    bool Checked(int AIndex) const override {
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

// The level word of a protocol line: from character 25 up to the first ":" after it (empty
// without one). The 23-character time stamp and a blank come before it.
QString LevelWord(const QString& ALine) {
    constexpr int start = 24;
    if (ALine.size() <= start) return {};
    const int colon = ALine.indexOf(QLatin1Char(':'), start);
    return colon < 0 ? QString() : ALine.mid(start, colon - start);
}

// Protocol lines in one row each, errors red and warnings blue. The row width is the widest
// line so far, which gives the list its horizontal scroll range.
class TProtokollDelegate final : public QStyledItemDelegate {
  public:
    explicit TProtokollDelegate(TFrmVissimBT* APanel)
        : QStyledItemDelegate(APanel), FPanel(APanel), FError(support::QTr("Fehler")),
          FWarning(support::QTr("Warnung")) {}

    void paint(QPainter* APainter, const QStyleOptionViewItem& AOption,
               const QModelIndex& AIndex) const override {
        try {
            const QString line = AIndex.data(Qt::DisplayRole).toString();
            const bool selected = AOption.state.testFlag(QStyle::State_Selected);
            const QPalette& palette = AOption.palette;
            QColor color;
            if (selected) {
                color = palette.color(QPalette::HighlightedText);
            } else {
                const QString word = LevelWord(line);
                if (word.compare(FError, Qt::CaseInsensitive) == 0)
                    color = QColor(255, 0, 0);
                else if (word.compare(FWarning, Qt::CaseInsensitive) == 0)
                    color = QColor(0, 0, 255);
                else
                    color = palette.color(QPalette::Text);
            }
            APainter->save();
            APainter->fillRect(AOption.rect,
                               palette.brush(selected ? QPalette::Highlight : QPalette::Base));
            APainter->setPen(color);
            APainter->setFont(AOption.font);
            APainter->drawText(AOption.rect.adjusted(2, 0, 0, 0),
                               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
            APainter->restore();
        } catch (...) {
            // A line that cannot be drawn stays blank; the run goes on.
        }
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        const int width = FPanel->ProtokollScrollWidth();
        return {width > 0 ? width + 15 : 0, kProtokollItemHeight};
    }

  private:
    TFrmVissimBT* FPanel;
    QString FError;
    QString FWarning;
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
        const qint64 size = overlap.isEmpty() ? 0 : qint64(overlap.width()) * overlap.height();
        const qint64 dx =
            std::max({0, area.left() - AWindow.right(), AWindow.left() - area.right()});
        const qint64 dy =
            std::max({0, area.top() - AWindow.bottom(), AWindow.top() - area.bottom()});
        const qint64 distance = dx * dx + dy * dy;
        if (size > bestOverlap || (bestOverlap == 0 && size == 0 && distance < bestDistance)) {
            best = screen;
            bestOverlap = size;
            bestDistance = distance;
        }
    }
    if (!best) best = QGuiApplication::primaryScreen();
    return best ? best->availableGeometry() : QRect();
}

// Shrinks the window to the work area, then moves it inside.
QRect FitIntoWorkArea(QRect AWindow, const QRect& AArea) {
    if (AArea.isEmpty()) return AWindow;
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
    FOldStayOnTop = windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    lbProtokollScrollWidth = 0;
    SetBT_SC_No(0);
}

TFrmVissimBT::~TFrmVissimBT() = default;

TFrmVissimBT* TFrmVissimBT::Of(const TVissimSCList& AList) {
    return dynamic_cast<TFrmVissimBT*>(AList.VissimBT());
}

std::unique_ptr<IVissimBT> TFrmVissimBT::Create(TVissimSCList* AOwner) {
    support::EnsureQtApplication();
    return std::make_unique<TFrmVissimBT>(AOwner);
}

void TFrmVissimBT::BuildWindow() {
    setWindowTitle(QStringLiteral("VELX ") + support::QTr("Bedienteil"));
    // System menu and minimize box only; stays above the simulator until the user says not to.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    setMinimumSize(327, 347);

    auto* background = new QVBoxLayout(this);
    background->setContentsMargins(3, 3, 3, 0);
    background->setSpacing(3);

    pcBT = new QTabWidget(this);
    pcBT->setObjectName("pcBT");
    pcBT->setTabPosition(QTabWidget::East);
    background->addWidget(pcBT, 1);

    // Page "Bedienteil".
    auto* tsBT = new QWidget;
    tsBT->setObjectName("tsBT");
    auto* tsBTLayout = new QVBoxLayout(tsBT);
    tsBTLayout->setContentsMargins(0, 0, 0, 0);
    paBT = new QWidget(tsBT);
    paBT->setObjectName("paBT");
    tsBTLayout->addWidget(paBT);
    auto* paBTLayout = new QVBoxLayout(paBT);
    paBTLayout->setContentsMargins(5, 5, 5, 5);

    auto* paCo = new QHBoxLayout;
    auto* laSC = new QLabel(support::QTr("Feldgerät"), paBT);
    laSC->setObjectName("laSC");
    paCo->addWidget(laSC);
    coSC = new QComboBox(paBT);
    coSC->setObjectName("coSC");
    laSC->setBuddy(coSC);
    paCo->addWidget(coSC, 1);
    paBTLayout->addLayout(paCo);

    gbWunsch = new QGroupBox(support::QTr("Wunsch"), paBT);
    gbWunsch->setObjectName("gbWunsch");
    auto* wunschLayout = new QVBoxLayout(gbWunsch);
    wunschLayout->setContentsMargins(kGroupMargin, 6, kGroupMargin, 10);
    coSZPWunsch = new QComboBox(gbWunsch);
    coSZPWunsch->setObjectName("coSZPWunsch");
    wunschLayout->addWidget(coSZPWunsch);
    FWunschRow = new QWidget(gbWunsch);
    coKoordiniert = new QComboBox(FWunschRow);
    coKoordiniert->setObjectName("coKoordiniert");
    coEbene = new QComboBox(FWunschRow);
    coEbene->setObjectName("coEbene");
    FWunschRow->setFixedHeight(coKoordiniert->sizeHint().height());
    wunschLayout->addWidget(FWunschRow);
    clbModif = new QListWidget(gbWunsch);
    clbModif->setObjectName("clbModif");
    clbModif->setFocusPolicy(Qt::ClickFocus);
    wunschLayout->addWidget(clbModif, 1);
    paBTLayout->addWidget(gbWunsch, 1);

    auto* paBtn = new QHBoxLayout;
    paBtn->addStretch(1);
    btnSet = new QPushButton(support::QTr("Anwenden"), paBT);
    btnSet->setObjectName("btnSet");
    btnSet->setToolTip(support::QTr("Befehl an das Steuergerät senden"));
    paBtn->addWidget(btnSet);
    paBTLayout->addLayout(paBtn);
    pcBT->addTab(tsBT, support::QTr("Bedienteil"));

    // Page "Protokoll".
    auto* tsProtokoll = new QWidget;
    tsProtokoll->setObjectName("tsProtokoll");
    auto* protokollLayout = new QVBoxLayout(tsProtokoll);
    protokollLayout->setContentsMargins(0, 0, 0, 0);
    lbProtokoll = new QListWidget(tsProtokoll);
    lbProtokoll->setObjectName("lbProtokoll");
    lbProtokoll->setSelectionMode(QAbstractItemView::SingleSelection);
    lbProtokoll->setFocusPolicy(Qt::ClickFocus);
    lbProtokoll->setUniformItemSizes(true);
    lbProtokoll->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    lbProtokoll->setItemDelegate(new TProtokollDelegate(this));
    protokollLayout->addWidget(lbProtokoll, 1);
    auto* paLogLevel = new QHBoxLayout;
    paLogLevel->setContentsMargins(5, 3, 5, 5);
    auto* laLogLevel = new QLabel(support::QTr("Log-Level"), tsProtokoll);
    laLogLevel->setObjectName("laLogLevel");
    paLogLevel->addWidget(laLogLevel);
    coLogLevel = new QComboBox(tsProtokoll);
    coLogLevel->setObjectName("coLogLevel");
    laLogLevel->setBuddy(coLogLevel);
    paLogLevel->addWidget(coLogLevel, 1);
    protokollLayout->addLayout(paLogLevel);
    pcBT->addTab(tsProtokoll, support::QTr("Protokoll"));

    sbarBT = new QStatusBar(this);
    sbarBT->setObjectName("sbarBT");
    // Field widths, widened where the font needs more for typical texts.
    const QFontMetrics metrics(sbarBT->font());
    const struct {
        const char* name;
        int width;
        const char* sample;
        int stretch;
    } fields[] = {{"Sim", 60, "Sim=00000", 0},
                  {"Tx", 60, "Tx=000", 0},
                  {"VA", 90, "FZS  IV  BA=1", 3},
                  {"SZP", 40, "00", 1}};
    for (int i = 0; i < 4; ++i) {
        auto* field = new QLabel(sbarBT);
        field->setObjectName(fields[i].name);
        const int width =
            std::max(fields[i].width, metrics.horizontalAdvance(fields[i].sample) + 8);
        if (fields[i].stretch == 0)
            field->setFixedWidth(width);
        else
            field->setMinimumWidth(width);
        sbarBT->addWidget(field, fields[i].stretch);
        sbarPanels[i] = field;
    }
    background->addWidget(sbarBT);

    // Fixed lists.
    coSC->addItem(support::QTr("Alle"));
    coSC->setCurrentIndex(0);
    coKoordiniert->addItems({support::QTr("Unkoordiniert"), support::QTr("Koordiniert")});
    coKoordiniert->setCurrentIndex(0);
    coEbene->addItems({support::QTr("Manuell"), support::QTr("Zentrale")});
    coEbene->setCurrentIndex(1);
    for (const char* name : kLogLevelNames)
        coLogLevel->addItem(support::QTr(name));
    coLogLevel->setCurrentIndex(lltInfo);
    clbModif->clear();
    for (const char* name : {"VA", "IV", "ÖV"})
        AddModifItem(support::QTr(name), 0);

    connect(coSC, &QComboBox::currentIndexChanged, this, [this] { coSCPropertiesChange(); });
    connect(coSZPWunsch, &QComboBox::currentIndexChanged, this,
            [this] { coSZPWunschPropertiesChange(); });
    connect(coLogLevel, &QComboBox::currentIndexChanged, this,
            [this] { coLogLevelPropertiesEditValueChanged(); });
    connect(btnSet, &QPushButton::clicked, this, &TFrmVissimBT::btnSetClick);
    connect(lbProtokoll, &QListWidget::itemDoubleClicked, this, &TFrmVissimBT::lbProtokollDblClick);
    paBT->installEventFilter(this);
    paBTResize();
}

void TFrmVissimBT::BuildMenu() {
    MenuSave = new QMenu(this);
    MenuSave->setObjectName("MenuSave");
    auto add = [this](const char* AText, bool ACheckable, bool AChecked,
                      void (TFrmVissimBT::*AClick)()) {
        QAction* action = MenuSave->addAction(support::QTr(AText));
        action->setCheckable(ACheckable);
        action->setChecked(AChecked);
        connect(action, &QAction::triggered, this, [this, AClick] { (this->*AClick)(); });
        return action;
    };
    MiStayOnTop =
        add("Bedienteil immer im Vordergrund", true, true, &TFrmVissimBT::MiStayOnTopClick);
    MiShowError =
        add("Fehler in VISSIM protokollieren", true, false, &TFrmVissimBT::MiShowErrorClick);
    MiSaveProtokoll =
        add("Protokoll beim Beenden speichern", true, true, &TFrmVissimBT::MiSaveProtokollClick);
    MiVELXServer =
        add("VELX Server beim Beenden stoppen", true, false, &TFrmVissimBT::MiVELXServerClick);
    MiNoShowError =
        add("Keine weiteren Fehler anzeigen", true, false, &TFrmVissimBT::MiNoShowErrorClick);
    MenuSave->addSeparator();
    MiSpeichern = MenuSave->addAction(support::QTr("Speichern..."));
    connect(MiSpeichern, &QAction::triggered, this, [this] { MiSpeichernClick(); });
    MiStopVELXServer =
        add("VELX Server stoppen", false, false, &TFrmVissimBT::MiStopVELXServerClick);

    // The menu belongs to the page control and so to everything on its pages.
    pcBT->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(pcBT, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& APos) { MenuSave->popup(pcBT->mapToGlobal(APos)); });
}

QListWidgetItem* TFrmVissimBT::AddModifItem(const QString& AText, int64_t ATag) {
    auto* item = new QListWidgetItem(AText, clbModif);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable |
                   Qt::ItemIsUserTristate);
    item->setCheckState(Qt::PartiallyChecked);
    item->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(ATag));
    return item;
}

// ---- Window style and start-up ---------------------------------------------------------------

void TFrmVissimBT::SetStayOnTop(bool AValue) {
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == AValue) return;
    // Changing the flags destroys the platform window, and hides a shown one.
    const bool wasVisible = isVisible();
    const bool wasMinimized = isMinimized();
    const bool wasCreated = testAttribute(Qt::WA_WState_Created);
    setWindowFlag(Qt::WindowStaysOnTopHint, AValue);
    if (wasVisible)
        wasMinimized ? showMinimized() : show();
    else if (wasCreated)
        create(); // without it the window's position would still count the old frame
}

void TFrmVissimBT::SetNormalFormStyle() {
    FOldStayOnTop = windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    SetStayOnTop(false);
}

void TFrmVissimBT::RecoverFormStyle() {
    SetStayOnTop(FOldStayOnTop);
}

void TFrmVissimBT::SetStartWindow(std::unique_ptr<TFrmStart> AWindow) {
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
        const TFrmVissimBT& FPanel;
    };
    SetStartWindow(std::make_unique<TFrmStart>(this, true));
    if (AShow) FStartWindow->show();
    FStartWindow->Repaint();
    if (!FStartProgress) FStartProgress = std::make_unique<TStartProgress>(*this);
    return *FStartProgress;
}

void TFrmVissimBT::StartFlashTimer(int AIntervalMs) {
    FFlashTimer->stop();
    FFlashTimer->setInterval(AIntervalMs);
    FFlashTimer->start();
}

bool TFrmVissimBT::IsVELXServerExit() const {
    return FBTProps.FVELXServer;
}

bool TFrmVissimBT::IsShowErrorInVissim() const {
    return MiShowError->isChecked();
}

void TFrmVissimBT::SetShowError(bool AShowError) {
    MiNoShowError->setChecked(!AShowError);
}

void TFrmVissimBT::FlashTimerTimer() {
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

// ---- Resizing --------------------------------------------------------------------------------

bool TFrmVissimBT::eventFilter(QObject* AWatched, QEvent* AEvent) {
    if (AWatched == paBT && AEvent->type() == QEvent::Resize) paBTResize();
    return QWidget::eventFilter(AWatched, AEvent);
}

void TFrmVissimBT::paBTResize() {
    const int width = paBT->width();
    const int comboWidth = static_cast<int>(std::nearbyint((width - 55) / 2.0));
    const int height = FWunschRow->height();
    // The row starts where the group box's contents start; the rule counts from the group box.
    const int rowLeft =
        gbWunsch->contentsRect().left() + gbWunsch->layout()->contentsMargins().left();
    coKoordiniert->setGeometry(0, 0, comboWidth, height);
    coEbene->setGeometry(width - comboWidth - 30 - rowLeft, 0, comboWidth, height);
}

// ---- Controller selection and wishes ---------------------------------------------------------

void TFrmVissimBT::SetBT_SC_No(uint32_t AValue) {
    for (QLabel* field : sbarPanels)
        field->clear();
    FBT_SC_No = AValue;
    VissimSC2BT(false);
}

void TFrmVissimBT::AddSC(uint32_t ASC_No) {
    coSC->addItem(QString::number(ASC_No));
    ShowChangeOf(ASC_No);
}

void TFrmVissimBT::SCInitialized(uint32_t ASC_No) {
    ShowChangeOf(ASC_No);
}

void TFrmVissimBT::ShowChangeOf(uint32_t ASC_No) {
    if (FBT_SC_No != 0) {
        if (ASC_No == FBT_SC_No) VissimSC2BT(true);
        return;
    }
    // What all controllers share walks all of them: once for a whole row of controllers added
    // or initialized (a network has thousands), when the window can next draw.
    if (FAllShowQueued) return;
    FAllShowQueued = true;
    QTimer::singleShot(0, this, [this] {
        FAllShowQueued = false;
        if (FBT_SC_No == 0) VissimSC2BT(true);
    });
}

void TFrmVissimBT::coSCPropertiesChange() {
    uint32_t scNo = 0;
    if (const int ix = coSC->currentIndex(); ix >= 0) {
        bool ok = false;
        const uint value = coSC->itemText(ix).toUInt(&ok);
        scNo = ok ? value : 0; // "Alle"
    }
    SetBT_SC_No(scNo);
    VissimSC2BT(true);
}

void TFrmVissimBT::VissimSC2BT(bool AChangeAlways) {
    const int position = FBT_SC_No == 0 ? 0 : coSC->findText(QString::number(FBT_SC_No));
    if (!AChangeAlways && coSC->currentIndex() == position) return;
    {
        // The panel already shows this controller's number; no second rebuild from the handler.
        const QSignalBlocker blocker(coSC);
        coSC->setCurrentIndex(position);
    }
    TVissimSC* sc = FBT_SC_No != 0 && FOwner ? FOwner->VissimSCBySC_No(FBT_SC_No) : nullptr;

    const QSignalBlocker blocker(coSZPWunsch);
    coSZPWunsch->clear();

    // Modification items keep their state across controllers with the same modification.
    std::map<int64_t, Qt::CheckState> remembered;
    for (int i = kFixedModifItems; i < clbModif->count(); ++i)
        remembered.emplace(TagOf(clbModif->item(i)), CheckStateOf(clbModif->item(i)));
    while (clbModif->count() > kFixedModifItems)
        std::unique_ptr<QListWidgetItem>(clbModif->takeItem(kFixedModifItems));

    if (sc) {
        const bool central = sc->HasZentrale();
        if (central) coSZPWunsch->addItem(support::QTr("ZEVIN+"));
        coSZPWunsch->addItem(support::QTr("Off"));
        TMavoElementList& programs = sc->SzpList();
        for (int k = 0; k < programs.Count(); ++k)
            coSZPWunsch->addItem(QString::fromStdString(programs.GetMavoElement(k)->Name()));
        const int program = programs.IndexByNr(sc->WunschSignalProgramm());
        coSZPWunsch->setCurrentIndex(program >= 0 ? program + 1 + (central ? 1 : 0) : 0);
        coEbene->setCurrentIndex(sc->WunschEbene() == 1 ? 0 : 1);
        TMavoElementList& modifs = sc->ModifList();
        for (int k = 0; k < modifs.Count(); ++k) {
            const TMavoElement* modif = modifs.GetMavoElement(k);
            AddModifItem(QString::fromStdString(modif->Name()), modif->Nr());
        }
    } else if (position == 0 && FOwner) {
        coSZPWunsch->addItem(FOwner->HasZentrale() ? support::QTr("ZEVIN+") : support::QTr("-"));
        coSZPWunsch->addItem(support::QTr("Off"));
        // Only what every controller has can be wished for all of them; controllers without
        // such elements do not count.
        std::vector<TVissimSC*> controllers;
        for (int i = 0; i < FOwner->Count(); ++i)
            if (TVissimSC* c = FOwner->GetVissimSC(i)) controllers.push_back(c);
        auto common = [&controllers](TMavoElementList& (TVissimSC::*AList)()) {
            std::vector<uint32_t> numbers;
            auto first = controllers.begin();
            while (first != controllers.end() && ((*first)->*AList)().Count() == 0)
                ++first;
            if (first == controllers.end()) return numbers;
            TMavoElementList& own = ((*first)->*AList)();
            for (int k = 0; k < own.Count(); ++k) {
                const uint32_t nr = own.GetMavoElement(k)->Nr();
                bool everywhere = true;
                for (auto later = first + 1; later != controllers.end() && everywhere; ++later) {
                    TMavoElementList& theirs = ((*later)->*AList)();
                    everywhere = theirs.Count() == 0 || theirs.IndexByNr(nr) >= 0;
                }
                if (everywhere) numbers.push_back(nr);
            }
            return numbers;
        };
        for (uint32_t nr : common(&TVissimSC::SzpList))
            coSZPWunsch->addItem(QString::number(nr));
        coSZPWunsch->setCurrentIndex(0);
        for (uint32_t nr : common(&TVissimSC::ModifList))
            AddModifItem(QString::number(nr), nr);
    }

    for (int i = kFixedModifItems; i < clbModif->count(); ++i) {
        QListWidgetItem* item = clbModif->item(i);
        const auto found = remembered.find(TagOf(item));
        item->setCheckState(found != remembered.end() ? found->second : Qt::PartiallyChecked);
    }
    coSZPWunschPropertiesChange();
}

void TFrmVissimBT::coSZPWunschPropertiesChange() {
    bool enable = true;
    try {
        if (coSZPWunsch->currentIndex() == 0 && FOwner) {
            // "ZEVIN+" hands the controller to the central: the other wishes do not apply.
            if (FBT_SC_No == 0) {
                enable = !FOwner->HasZentrale();
            } else if (TVissimSC* sc = FOwner->VissimSCBySC_No(FBT_SC_No)) {
                enable = !sc->HasZentrale();
            }
        }
    } catch (...) {
        enable = true;
    }
    coKoordiniert->setEnabled(enable);
    coEbene->setEnabled(enable);
    clbModif->setEnabled(enable);
}

void TFrmVissimBT::btnSetClick() {
    const int ix = coSC->currentIndex();
    if (ix < 0 || !FOwner) return;
    if (ix == 0) {
        std::vector<uint32_t> numbers;
        for (int i = 0; i < FOwner->Count(); ++i)
            if (TVissimSC* sc = FOwner->GetVissimSC(i)) numbers.push_back(sc->SC_No());
        for (uint32_t scNo : numbers)
            BT2VissimSC(scNo);
        return;
    }
    bool ok = false;
    const uint scNo = coSC->itemText(ix).toUInt(&ok);
    BT2VissimSC(ok ? scNo : 0);
}

void TFrmVissimBT::BT2VissimSC(uint32_t ASC_No) {
    TVissimSC* sc = FOwner ? FOwner->VissimSCBySC_No(ASC_No) : nullptr;
    if (!sc) return;

    if (const int p = coSZPWunsch->currentIndex(); p >= 0) {
        const QString entry = coSZPWunsch->itemText(p);
        auto programByName = [sc, &entry] {
            const int32_t nr = sc->SzpList().NrByName(entry.toStdString());
            if (nr >= 0) sc->SetWunschSignalProgramm(static_cast<uint8_t>(nr));
        };
        if (coSC->currentIndex() <= 0) {
            // "Alle": the entries are program numbers every controller has.
            if (p == 0) {
                sc->SetIsZentraleWunsch(true);
            } else {
                sc->SetIsZentraleWunsch(false);
                if (p == 1) {
                    sc->SetWunschSignalProgramm(0);
                } else if (sc->SzpList().Count() > 0) {
                    bool ok = false;
                    const uint nr = entry.toUInt(&ok);
                    if (ok) sc->SetWunschSignalProgramm(static_cast<uint8_t>(nr));
                }
            }
        } else if (sc->HasZentrale()) {
            if (p == 0) {
                sc->SetIsZentraleWunsch(true);
            } else {
                sc->SetIsZentraleWunsch(false);
                if (p == 1)
                    sc->SetWunschSignalProgramm(0);
                else
                    programByName();
            }
        } else if (p == 0) {
            sc->SetWunschSignalProgramm(0);
        } else {
            programByName();
        }
    }

    // While the central decides, the panel's other wishes stay as they are.
    if (sc->IsZentraleWunsch()) return;
    sc->SetWunsch(wueKnotenEinAus, weBT, sc->WunschSignalProgramm() != 0 ? 1 : 2);
    sc->SetWunsch(wueEbene, weBT, coEbene->currentIndex() == 0 ? 1 : 5);
    const TWuensche fixed[kFixedModifItems] = {wueVAEinAus, wueIVEinAus, wueOepnvEinAus};
    for (int i = 0; i < kFixedModifItems && i < clbModif->count(); ++i)
        sc->SetWunsch(fixed[i], weBT, WunschOf(CheckStateOf(clbModif->item(i))));
    std::map<int32_t, uint8_t>& modifs = sc->WunschModifs();
    for (int i = kFixedModifItems; i < clbModif->count(); ++i) {
        const auto entry = modifs.find(static_cast<int32_t>(TagOf(clbModif->item(i))));
        if (entry != modifs.end()) entry->second = WunschOf(CheckStateOf(clbModif->item(i)));
    }
    if (const int k = coKoordiniert->currentIndex(); k >= 0)
        sc->SetWunsch(wueKoordinierung, weBT, static_cast<uint8_t>(k + 1));
}

// ---- Status bar ------------------------------------------------------------------------------

void TFrmVissimBT::SetSimTime(double ASimTime) {
    sbarPanels[0]->setText(FormatNumber("Sim=%.0f", ASimTime));
}

void TFrmVissimBT::SetTx(double ATx) {
    sbarPanels[1]->setText(FormatNumber("Tx=%.0f", ATx));
}

void TFrmVissimBT::SetVA_OeV_IV_Ko_BA(int AEinAus, int AVA, int AOeV, int AIV, int AKo, int ABA) {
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

// ---- Protocol --------------------------------------------------------------------------------

void TFrmVissimBT::AddProt(const std::string& AMessage) {
    const QString line = QString::fromStdString(AMessage);
    // Every line goes to the spool file, which the saved protocol is made of; the window keeps
    // the most recent lines only, so that a run of any length needs bounded memory.
    if (!FProtokollSpoolFailed) {
        if (!FProtokollSpool) {
            auto spool = std::make_unique<QTemporaryFile>(
                QDir::tempPath() + QStringLiteral("/velx_protokoll_XXXXXX.txt"));
            if (spool->open()) FProtokollSpool = std::move(spool);
        }
        QByteArray bytes = AMessage.c_str();
        bytes += '\n';
        // Its end, without the flush that size() would make for every line.
        const qint64 size = FProtokollSpool ? FProtokollSpool->pos() : 0;
        if (!FProtokollSpool || FProtokollSpool->write(bytes) != bytes.size()) {
            // From here on the window keeps every line: without the spool it is the protocol.
            if (FProtokollSpool) FProtokollSpool->resize(size);
            FProtokollSpoolFailed = true;
            FFirstUnspooledRow = lbProtokoll->count();
        }
    }
    lbProtokoll->addItem(line);
    if (!FProtokollSpoolFailed &&
        lbProtokoll->count() > FMaxProtokollLines + FMaxProtokollLines / 10) {
        const int drop = lbProtokoll->count() - FMaxProtokollLines;
        for (int i = 0; i < drop; ++i)
            std::unique_ptr<QListWidgetItem>(lbProtokoll->takeItem(0)).reset();
    }
    const int width = QFontMetrics(lbProtokoll->font()).horizontalAdvance(line);
    if (width > lbProtokollScrollWidth) {
        lbProtokollScrollWidth = width;
        // The rows take their width from the widest line; lay them out again.
        lbProtokoll->doItemsLayout();
    }
}

void TFrmVissimBT::SetMaxProtokollLines(int ALines) {
    FMaxProtokollLines = std::max(1, ALines);
}

void TFrmVissimBT::ClearProt() {
    lbProtokoll->clear();
    if (FProtokollSpool) FProtokollSpool->resize(0);
    FFirstUnspooledRow = 0;
    lbProtokollScrollWidth = 0;
    lbProtokoll->doItemsLayout();
}

bool TFrmVissimBT::SaveProtokoll(const std::string& AFileName) const {
    if (AFileName.empty()) return false;
    QSaveFile file(QString::fromStdString(AFileName));
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (FProtokollSpool) {
        if (!FProtokollSpool->flush() || !FProtokollSpool->seek(0)) return false;
        while (!FProtokollSpool->atEnd()) {
            const QByteArray chunk = FProtokollSpool->read(1 << 16);
            if (chunk.isEmpty() || file.write(chunk) != chunk.size()) return false;
        }
        if (!FProtokollSpool->seek(FProtokollSpool->size())) return false;
    }
    // The lines the spool does not hold.
    const int first = FProtokollSpoolFailed ? FFirstUnspooledRow : lbProtokoll->count();
    for (int i = first; i < lbProtokoll->count(); ++i) {
        QByteArray line = lbProtokoll->item(i)->text().toUtf8();
        line += '\n';
        if (file.write(line) != line.size()) return false;
    }
    return file.commit();
}

std::unique_ptr<QFileDialog> TFrmVissimBT::CreateSaveDialog() {
    if (FSaveDialogFilter.isEmpty())
        FSaveDialogFilter = support::QTr("Textdateien (*.txt)|*.txt") + QLatin1Char('|') +
                            support::QTr("Alle Dateien (*.*)|*.*");
    auto dialog = std::make_unique<QFileDialog>(this);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setOption(QFileDialog::DontConfirmOverwrite, false);
    dialog->setDefaultSuffix(QStringLiteral("txt"));
    dialog->setNameFilters(support::NameFilters(FSaveDialogFilter));
    dialog->setSizeGripEnabled(true);
    if (!FBTProps.FProtokollFileName.empty())
        dialog->selectFile(QString::fromStdString(FBTProps.FProtokollFileName));
    return dialog;
}

bool TFrmVissimBT::MiSpeichernClick() {
    if (!support::PersonCanAnswer()) {
        platform::WriteToStandardError(
            support::QTr("Das Protokoll konnte nicht gespeichert werden").toStdString(),
            support::QTr("Protokoll").toStdString());
        return false;
    }
    SetNormalFormStyle();
    const auto restoreStyle = qScopeGuard([this] { RecoverFormStyle(); });
    const QString currentDirectory = QDir::currentPath();
    std::unique_ptr<QFileDialog> dialog = CreateSaveDialog();
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return false;
    // The simulation's relative paths depend on the working directory.
    QDir::setCurrent(currentDirectory);
    const QString fileName = dialog->selectedFiles().first();
    if (!SaveProtokoll(fileName.toStdString())) {
        QMessageBox::critical(this, support::QTr("Fehler"),
                              QStringLiteral("Cannot create file \"%1\".").arg(fileName));
        return false;
    }
    FBTProps.FProtokollFileName = fileName.toStdString();
    return true;
}

std::unique_ptr<QDialog> TFrmVissimBT::CreateProtokollWindow(const QString& AText) {
    auto window = std::make_unique<QDialog>(support::WithApplication(nullptr));
    window->setWindowTitle(support::QTr("Protokoll"));
    window->setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(6, 6, 6, 6);
    auto* text = new QPlainTextEdit(AText, window.get());
    text->setObjectName("meText");
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(text, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* close = new QPushButton(support::QTr("Close"), window.get());
    close->setObjectName("btnClose");
    close->setDefault(true);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    QObject::connect(close, &QPushButton::clicked, window.get(), &QDialog::accept);
    window->resize(500, 200);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), window->size());
        frame.moveCenter(screen->geometry().center());
        window->move(frame.topLeft());
    }
    return window;
}

void TFrmVissimBT::lbProtokollDblClick() {
    try {
        const QListWidgetItem* item = lbProtokoll->currentItem();
        if (!item || !item->isSelected() || !support::PersonCanAnswer()) return;
        const bool stayOnTop = MiStayOnTop->isChecked();
        if (stayOnTop) MiStayOnTop->trigger();
        const auto restore = qScopeGuard([this, stayOnTop] {
            if (stayOnTop && !MiStayOnTop->isChecked()) MiStayOnTop->trigger();
        });
        CreateProtokollWindow(item->text())->exec();
    } catch (...) {
        // Only a convenience view; nothing to report.
    }
}

// ---- Settings --------------------------------------------------------------------------------

std::string TFrmVissimBT::GetSettings() {
    if (FIsSetSettings) return {};
    FBTProps.FVersion = TBTProps::kCurrentVersion;
    FBTProps.FFormPos = std::to_string(x()) + "," + std::to_string(y()) + "," +
                        std::to_string(width()) + "," + std::to_string(height());
    FBTProps.FIxLogLevel = coLogLevel->currentIndex();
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
    FBTProps.SetSettings(AValue);
    // The menu handlers below take the settings; they must not overwrite what is being applied.
    FIsSetSettings = true;
    const auto done = qScopeGuard([this] { FIsSetSettings = false; });

    std::string bounds = FBTProps.FFormPos;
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

    if (FBTProps.FIxLogLevel >= 0 && FBTProps.FIxLogLevel < coLogLevel->count()) {
        {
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
    for (const auto& [value, action] : checks)
        if (value != action->isChecked()) action->trigger();

    // coSC first: choosing the controller rebuilds the lists the other positions refer to.
    const std::pair<int, QComboBox*> selections[] = {{FBTProps.FIxSC, coSC},
                                                     {FBTProps.FIxSZPWunsch, coSZPWunsch},
                                                     {FBTProps.FIxKoordiniert, coKoordiniert},
                                                     {FBTProps.FIxEbene, coEbene}};
    for (const auto& [ix, combo] : selections)
        combo->setCurrentIndex(ix >= 0 && ix < combo->count() ? ix : -1);

    TModifItems items(clbModif);
    FBTProps.GetModifs(items);
}

void TFrmVissimBT::coLogLevelPropertiesEditValueChanged() {
    if (!FOwner) return;
    const int ix = coLogLevel->currentIndex();
    FOwner->SetLogLevel(ix >= 0 ? static_cast<TLogLevelType>(ix) : lltInfo);
}

// ---- Menu ------------------------------------------------------------------------------------

void TFrmVissimBT::MiStayOnTopClick() {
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
    if (FOwner) FOwner->SetShowError(!MiNoShowError->isChecked());
    GetSettings();
}

void TFrmVissimBT::MiStopVELXServerClick() {
    if (FOwner) FOwner->ServerExit();
}
