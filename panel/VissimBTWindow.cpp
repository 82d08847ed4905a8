// The operator panel: building its window and menu, and laying it out when it is resized.
#include "VissimBT.h"
#include "VissimBTShared.h"

#include "core/VissimSC.h"
#include "support/QtApp.h"
#include "support/Translate.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

using namespace panel_detail;

namespace {

constexpr int kGroupMargin = 20; // left and right inside "Wunsch"; the resize rule implies 20

} // namespace

// ---- Window and menu ---------------------------------------------------------------------

void TFrmVissimBT::BuildWindow() {
    // The window title joins a fixed "VELX " to the translated page name.
    setWindowTitle(QStringLiteral("VELX ") + support::QTr("Bedienteil"));
    // System menu and minimize box only; stays above the simulator until the user says not to.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    // This floor on the window size also bounds paBT's width from below, and paBTResize derives
    // both combo widths from that width.
    setMinimumSize(327, 347);

    auto* background = new QVBoxLayout(this);
    background->setContentsMargins(3, 3, 3, 0);
    background->setSpacing(3);

    pcBT = new QTabWidget(this);
    pcBT->setObjectName("pcBT");
    // The tabs sit on the right-hand side, so the pages keep their full height.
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
    // FWunschRow has no layout of its own; paBTResize places its two combos by hand.
    FWunschRow = new QWidget(gbWunsch);
    coKoordiniert = new QComboBox(FWunschRow);
    coKoordiniert->setObjectName("coKoordiniert");
    coEbene = new QComboBox(FWunschRow);
    coEbene->setObjectName("coEbene");
    // Without child layouts the row gives the group box's layout no height hint, so its height is
    // pinned to one combo's hint.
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
    // The delegate's sizeHint returns the same size for every row (widest line plus 15, height
    // 16), so the view may measure one row for all. AddProt's doItemsLayout then relays them when
    // the widest line grows.
    lbProtokoll->setUniformItemSizes(true);
    // Row width is a pixel count, so horizontal scrolling goes per pixel rather than per item.
    lbProtokoll->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The delegate is constructed with the panel as its QObject parent, so it lives and dies with
    // the panel.
    lbProtokoll->setItemDelegate(NewProtokollDelegate(this));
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
    // Each field gets the larger of its base width and its sample text's width plus 8. For
    // example, if "Sim=00000" measures 70 px the field is 78 wide, otherwise 60. Stretch 0 fixes
    // the width; "VA" and "SZP" only get a minimum and share the spare room 3:1.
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
        // sbarPanels keeps the table's order: Sim, Tx, VA, SZP.
        sbarPanels[i] = field;
    }
    background->addWidget(sbarBT);

    // Fixed lists.
    coSC->addItem(support::QTr("Alle"));
    coSC->setCurrentIndex(0);
    coKoordiniert->addItems({support::QTr("Unkoordiniert"), support::QTr("Koordiniert")});
    coKoordiniert->setCurrentIndex(0);
    coEbene->addItems({support::QTr("Manuell"), support::QTr("Zentrale")});
    // The level combo starts on "Zentrale", the koordination combo on "Unkoordiniert".
    coEbene->setCurrentIndex(1);
    for (const char* name : kLogLevelNames)
        coLogLevel->addItem(support::QTr(name));
    // The combo index doubles as the log level value, so kLogLevelNames must list the names in the
    // order of the level values.
    coLogLevel->setCurrentIndex(lltInfo);
    // These three items are the fixed ones counted by kFixedModifItems; each gets tag 0.
    clbModif->clear();
    for (const char* name : {"VA", "IV", "ÖV"})
        AddModifItem(support::QTr(name), 0);

    // The signals are connected only after the lists are filled and their indices set. Otherwise
    // filling the combos would run the change handlers on a half-built window.
    connect(coSC, &QComboBox::currentIndexChanged, this, [this] { coSCPropertiesChange(); });
    connect(coSZPWunsch, &QComboBox::currentIndexChanged, this,
            [this] { coSZPWunschPropertiesChange(); });
    connect(coLogLevel, &QComboBox::currentIndexChanged, this,
            [this] { coLogLevelPropertiesEditValueChanged(); });
    connect(btnSet, &QPushButton::clicked, this, &TFrmVissimBT::btnSetClick);
    connect(lbProtokoll, &QListWidget::itemDoubleClicked, this, &TFrmVissimBT::lbProtokollDblClick);
    // Resizes of paBT reach eventFilter, which repositions the Wunsch row; the direct call places
    // it once for the start size.
    paBT->installEventFilter(this);
    paBTResize();
}

void TFrmVissimBT::BuildMenu() {
    MenuSave = new QMenu(this);
    MenuSave->setObjectName("MenuSave");
    // Builds one translated menu item and ties its triggered signal to the given member function
    // through a lambda.
    auto add = [this](const char* AText, bool ACheckable, bool AChecked,
                      void (TFrmVissimBT::*AClick)()) {
        QAction* action = MenuSave->addAction(support::QTr(AText));
        action->setCheckable(ACheckable);
        action->setChecked(AChecked);
        // For a checkable action Qt toggles the check state before emitting triggered, so each
        // handler reads the new state.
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
    // Its handler returns bool and so does not fit the helper's member pointer type; the lambda
    // discards the result.
    MiSpeichern = MenuSave->addAction(support::QTr("Speichern..."));
    connect(MiSpeichern, &QAction::triggered, this, [this] { MiSpeichernClick(); });
    // The only unchecked-style command besides "Speichern...", placed after the separator.
    MiStopVELXServer =
        add("VELX Server stoppen", false, false, &TFrmVissimBT::MiStopVELXServerClick);

    // The menu belongs to the page control and so to everything on its pages.
    pcBT->setContextMenuPolicy(Qt::CustomContextMenu);
    // The position arrives in pcBT coordinates and must be mapped to global ones for popup, which
    // returns without waiting.
    connect(pcBT, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& APos) { MenuSave->popup(pcBT->mapToGlobal(APos)); });
}

QListWidgetItem* TFrmVissimBT::AddModifItem(const QString& AText, int64_t ATag) {
    auto* item = new QListWidgetItem(AText, clbModif);
    // The user-tristate flag lets clicks cycle through three states; every item starts in the
    // middle one, partially checked.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable |
                   Qt::ItemIsUserTristate);
    item->setCheckState(Qt::PartiallyChecked);
    // The tag is stored as a qlonglong under UserRole, next to the check state that CheckStateOf
    // reads.
    item->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(ATag));
    return item;
}

// ---- Resizing --------------------------------------------------------------------------------

bool TFrmVissimBT::eventFilter(QObject* AWatched, QEvent* AEvent) {
    // Only paBT's resizes are acted on; the event is still passed to the base filter and never
    // consumed here.
    if (AWatched == paBT && AEvent->type() == QEvent::Resize) paBTResize();
    return QWidget::eventFilter(AWatched, AEvent);
}

void TFrmVissimBT::paBTResize() {
    const int width = paBT->width();
    // The two combos split the width left after a 55-pixel allowance. With width 300: (300-55)/2 =
    // 122.5, and nearbyint in the default rounding mode gives 122.
    const int comboWidth = static_cast<int>(std::nearbyint((width - 55) / 2.0));
    const int height = FWunschRow->height();
    // The row starts where the group box's contents start; the rule counts from the group box.
    const int rowLeft =
        gbWunsch->contentsRect().left() + gbWunsch->layout()->contentsMargins().left();
    coKoordiniert->setGeometry(0, 0, comboWidth, height);
    // coEbene is right-aligned by the rule. For example, with width 300, comboWidth 122 and
    // rowLeft 21, its x is 300-122-30-21 = 127.
    coEbene->setGeometry(width - comboWidth - 30 - rowLeft, 0, comboWidth, height);
}
