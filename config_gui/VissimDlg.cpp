/*
 * Shows one signal control record's settings in a modal dialog with two tabs and keeps a status
 * picture of the record's VELX server beside them. Execute fills the fields from the record
 * (SetValues), runs the dialog, and on acceptance writes them back (GetValues), saves the
 * configuration file and asks through CheckSgrs whether the server's signal groups should replace
 * the record's. The OK button closes the dialog only when CheckValues finds every required field
 * filled. Server checks and stop requests are started without waiting and polled by TimerRequests;
 * FStatusCheck, FStopRequest and FCheckAfterStop tie the status timer, the poll timer, the stop
 * wait and the start and stop buttons together, so a check never runs while a stop is still under
 * way.
 */
#include "VissimDlg.h"

#include "config_gui/ConfigServer.h"
#include "config_gui/DlgModal.h"
#include "config_gui/DlgPictures.h"
#include "config_gui/DlgWidgets.h"
#include "config_gui/SignalControl.h"
#include "config_gui/SignalControlDlg.h"
#include "platform/Files.h"
#include "server_client/HttpClient.h"
#include "server_client/MavoTypes.h"
#include "server_client/StgMavoDM.h"
#include "support/QtApp.h"
#include "support/StringUtils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>
#include <optional>

using config_gui::TButtonEdit;
using config_gui::TNumberEdit;
using config_gui::TTagLabel;
using support::QTr;

namespace {

// Upper bound for the number fields, so every value they give fits the record's int32_t fields.
constexpr int32_t kMaxNumber = std::numeric_limits<int32_t>::max();
// The highest TCP port number.
constexpr int32_t kMaxPort = 65535;

// Label tags: the codes CheckValues returns for the field each label names.
enum TFieldTag { ftZNr = 1, ftFNr = 2, ftServerIP = 3, ftServerPort = 4, ftConfigFile = 5 };

// Converts from UTF-8, as QString::fromStdString does.
QString FromStd(const std::string& AText) {
    return QString::fromStdString(AText);
}

} // namespace

// ---- Creation ----------------------------------------------------------------------------------

TDlgVissim::TDlgVissim(QWidget* AOwner) : QDialog(support::WithApplication(AOwner)) {
    setObjectName("DlgVissim");
    // The system menu only: no minimize, maximize or help buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // Index 0 is the picture for a running server and index 1 for a stopped one;
    // SetVELXServerStatus picks by that order.
    ilVELXServer = {config_gui::ServerStatusPicture(true), config_gui::ServerStatusPicture(false)};

    // Zero margins and spacing let the tab widget and the button panel fill the dialog edge to
    // edge.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    pcVissim = new QTabWidget(this);
    pcVissim->setObjectName("pcVissim");
    layout->addWidget(pcVissim, 1);
    // The options tab must be added first: btnOKClick switches to tab 0 to show the field that is
    // missing.
    BuildOptionen();
    BuildGlobal();
    BuildButtons();
    layout->addWidget(paButtons);
    // The dialog takes its contents' size hint and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    TimerStatus = new QTimer(this);
    TimerStatus->setObjectName("TimerStatus");
    TimerStatus->setInterval(kStatusInterval);
    connect(TimerStatus, &QTimer::timeout, this, &TDlgVissim::TimerStatusTimer);
    // Polls the requests under way; it is started only while a check or a stop request is
    // outstanding and stops itself when none is.
    TimerRequests = new QTimer(this);
    TimerRequests->setObjectName("TimerRequests");
    TimerRequests->setInterval(kRequestPoll);
    connect(TimerRequests, &QTimer::timeout, this, &TDlgVissim::TimerRequestsTimer);
    TimerStopWait = new QTimer(this);
    TimerStopWait->setObjectName("TimerStopWait");
    // One wait per stop: it is started again for each stop the server confirms.
    TimerStopWait->setSingleShot(true);
    // The whole wait: a coarse timer may end it early by up to a twentieth.
    TimerStopWait->setTimerType(Qt::PreciseTimer);
    TimerStopWait->setInterval(static_cast<int>(kStopWait));
    connect(TimerStopWait, &QTimer::timeout, this, &TDlgVissim::TimerStopWaitTimer);

    // Needs coLogLevel, so it runs after BuildGlobal has created it.
    FormCreate();
    edZNr->setFocus();
}

TDlgVissim::~TDlgVissim() {
    TimerStatus->stop();
    // A request still under way is dropped here, without waiting for it.
    CancelRequests();
    TimerStopWait->stop();
}

void TDlgVissim::BuildOptionen() {
    tsOptionen = new QWidget;
    tsOptionen->setObjectName("tsOptionen");
    pcVissim->addTab(tsOptionen, QTr("Steuergerät"));
    auto* page = new QVBoxLayout(tsOptionen);
    gbSettings = new QGroupBox(QTr("Einstellungen"), tsOptionen);
    gbSettings->setObjectName("gbSettings");
    page->addWidget(gbSettings);
    page->addStretch(1);
    auto* grid = new QGridLayout(gbSettings);
    grid->setColumnMinimumWidth(1, 160);

    // The tag is the code CheckValues returns for this field; btnOKClick finds the label, and
    // through its buddy the field, by it.
    auto label = [this](const char* AName, const char* ACaption, int ATag) {
        auto* l = new TTagLabel(QTr(ACaption), ATag, gbSettings);
        l->setObjectName(AName);
        return l;
    };
    // Number fields accept values from 0 to AMaximum only.
    auto number = [this](const char* AName, int32_t AMaximum) {
        auto* e = new TNumberEdit(0, AMaximum, gbSettings);
        e->setObjectName(AName);
        return e;
    };
    laZNr = label("laZNr", "Zentrale", ftZNr);
    edZNr = number("edZNr", kMaxNumber);
    laFNr = label("laFNr", "Feldgerät", ftFNr);
    edFNr = number("edFNr", kMaxNumber);
    laVELXServerIP = label("laVELXServerIP", "VELX Server", ftServerIP);
    edVELXServerIP = new QLineEdit(gbSettings);
    edVELXServerIP->setObjectName("edVELXServerIP");
    laVELXServerPort = label("laVELXServerPort", "VELX Port", ftServerPort);
    edVELXServerPort = number("edVELXServerPort", kMaxPort);
    const std::pair<QLabel*, QWidget*> rows[] = {{laZNr, edZNr},
                                                 {laFNr, edFNr},
                                                 {laVELXServerIP, edVELXServerIP},
                                                 {laVELXServerPort, edVELXServerPort}};
    for (int row = 0; row < 4; ++row) {
        // The buddy gives the label's shortcut to the field and lets btnOKClick reach the field
        // from the label.
        rows[row].first->setBuddy(rows[row].second);
        grid->addWidget(rows[row].first, row, 0);
        grid->addWidget(rows[row].second, row, 1);
    }

    // The status picture, and below it the start and the stop button in one place.
    auto* status = new QWidget(gbSettings);
    // One column: the picture in row 0, and both buttons in the same cell of row 1, where
    // SetVELXServerStatus shows only one at a time.
    auto* statusLayout = new QGridLayout(status);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    imVELXServer = new QLabel(status);
    imVELXServer->setObjectName("imVELXServer");
    imVELXServer->setFixedSize(config_gui::kStatusPictureSize, config_gui::kStatusPictureSize);
    imVELXServer->setFocusPolicy(Qt::NoFocus);
    // The picture stays hidden until the first status is known.
    imVELXServer->hide();
    statusLayout->addWidget(imVELXServer, 0, 0, Qt::AlignHCenter);
    BtnStart = new QPushButton(QTr("Start VELX Server"), status);
    BtnStart->setObjectName("BtnStart");
    BtnStop = new QPushButton(QTr("Stopp VELX Server"), status);
    BtnStop->setObjectName("BtnStop");
    for (QPushButton* button : {BtnStart, BtnStop}) {
        // Enter must not start or stop the server; both buttons stay disabled and hidden until a
        // status is known.
        button->setAutoDefault(false);
        button->setEnabled(false);
        button->hide();
        statusLayout->addWidget(button, 1, 0);
    }
    // The buttons' room stays while both are hidden.
    statusLayout->setRowMinimumHeight(1, BtnStart->sizeHint().height());
    statusLayout->setColumnMinimumWidth(
        0, std::max(BtnStart->sizeHint().width(), BtnStop->sizeHint().width()));
    // Spans the four number rows in column 2, beside the fields.
    grid->addWidget(status, 0, 2, 4, 1, Qt::AlignTop);
    connect(BtnStart, &QPushButton::clicked, this, &TDlgVissim::BtnStartClick);
    connect(BtnStop, &QPushButton::clicked, this, &TDlgVissim::BtnStopClick);

    laJavaMaxHeapSize = new QLabel(QTr("maximale Größe des Java-Heap"), gbSettings);
    laJavaMaxHeapSize->setObjectName("laJavaMaxHeapSize");
    coJavaMaxHeapSize = new QComboBox(gbSettings);
    coJavaMaxHeapSize->setObjectName("coJavaMaxHeapSize");
    // Entry 0 counts as no heap size: SelectedHeapSize returns 0 for it, and SetValues falls back
    // to it for sizes not listed.
    for (const char* entry : kHeapSizes)
        coJavaMaxHeapSize->addItem(QTr(entry));
    // Every entry is visible without scrolling.
    coJavaMaxHeapSize->setMaxVisibleItems(static_cast<int>(kHeapSizes.size()));
    laJavaMaxHeapSize->setBuddy(coJavaMaxHeapSize);
    grid->addWidget(laJavaMaxHeapSize, 4, 0);
    grid->addWidget(coJavaMaxHeapSize, 4, 1);

    laVELXServer = new QLabel(QTr("abweichender Startbefehl für den VELX Server"), gbSettings);
    laVELXServer->setObjectName("laVELXServer");
    edVELXServer = new QLineEdit(gbSettings);
    edVELXServer->setObjectName("edVELXServer");
    laVELXServer->setBuddy(edVELXServer);
    grid->addWidget(laVELXServer, 5, 0, 1, 3);
    grid->addWidget(edVELXServer, 6, 0, 1, 3);

    laConfigFile = label("laConfigFile", "Konfigurationsdatei", ftConfigFile);
    edConfigFile = new TButtonEdit(gbSettings);
    edConfigFile->setObjectName("edConfigFile");
    edConfigFile->setToolTip(QTr("MAVO+-Konfigurationsdatei"));
    // The field cannot be edited directly; its button and the label's double click, connected
    // below, open the file chooser.
    edConfigFile->setEnabled(false);
    laConfigFile->setBuddy(edConfigFile);
    grid->addWidget(laConfigFile, 7, 0, 1, 3);
    grid->addWidget(edConfigFile, 8, 0, 1, 3);
    connect(laConfigFile, &TTagLabel::DoubleClicked, this,
            &TDlgVissim::edConfigFilePropertiesButtonClick);
    connect(edConfigFile, &TButtonEdit::ButtonClick, this,
            &TDlgVissim::edConfigFilePropertiesButtonClick);

    // The value changes count once the field is left (or Enter is pressed), not per keystroke.
    connect(edVELXServerIP, &QLineEdit::editingFinished, this,
            &TDlgVissim::edVELXServerIPPropertiesEditValueChanged);
    connect(edVELXServerPort, &QLineEdit::editingFinished, this,
            &TDlgVissim::edVELXServerPortPropertiesEditValueChanged);

    // Tab order follows the rows; of start and stop only the shown one takes focus.
    setTabOrder(edZNr, edFNr);
    setTabOrder(edFNr, edVELXServerIP);
    setTabOrder(edVELXServerIP, edVELXServerPort);
    setTabOrder(edVELXServerPort, BtnStart);
    setTabOrder(BtnStart, BtnStop);
    setTabOrder(BtnStop, coJavaMaxHeapSize);
    setTabOrder(coJavaMaxHeapSize, edVELXServer);
    setTabOrder(edVELXServer, edConfigFile->Edit());
    setTabOrder(edConfigFile->Edit(), edConfigFile->Button());
}

void TDlgVissim::BuildGlobal() {
    tsGlobal = new QWidget;
    tsGlobal->setObjectName("tsGlobal");
    pcVissim->addTab(tsGlobal, QTr("Global"));
    auto* page = new QVBoxLayout(tsGlobal);

    // The central group, with its check box standing in the frame. Below it, at the same place
    // and covered by it, the disabled choice of where the supply data are kept.
    auto* centralArea = new QWidget(tsGlobal);
    // Both group boxes share cell 0,0, so gbZentrale, filling its background, covers the disabled
    // supply group.
    auto* stack = new QGridLayout(centralArea);
    stack->setContentsMargins(0, 0, 0, 0);
    gbVersorgungsdaten = new QGroupBox(QTr("Versorgungsdaten"), centralArea);
    gbVersorgungsdaten->setObjectName("gbVersorgungsdaten");
    auto* supply = new QVBoxLayout(gbVersorgungsdaten);
    rbDateiablage = new QRadioButton(
        QTr("... befinden sich im gleichen Verzeichnis wie die Konfigurationsdatei (*.velx)"),
        gbVersorgungsdaten);
    rbDateiablage->setObjectName("rbDateiablage");
    rbWebservice =
        new QRadioButton(QTr("... werden vom VELX-Server verwaltet"), gbVersorgungsdaten);
    rbWebservice->setObjectName("rbWebservice");
    supply->addWidget(rbDateiablage);
    supply->addWidget(rbWebservice);
    gbVersorgungsdaten->setEnabled(false);
    stack->addWidget(gbVersorgungsdaten, 0, 0);

    gbZentrale = new QGroupBox(centralArea);
    gbZentrale->setObjectName("gbZentrale");
    gbZentrale->setAutoFillBackground(true);
    auto* central = new QGridLayout(gbZentrale);
    // The check box is a child of centralArea, not of gbZentrale, so disabling the group box does
    // not disable the box that enables it again.
    cbZentrale = new QCheckBox(QTr("Zentrale verwenden"), centralArea);
    cbZentrale->setObjectName("cbZentrale");
    cbZentrale->setAutoFillBackground(true);
    // The top margin leaves room for the check box that lies over the group's frame: its height
    // plus 4 pixels.
    central->setContentsMargins(9, cbZentrale->sizeHint().height() + 4, 9, 9);
    laZentraleZNr = new QLabel(QTr("Zentrale"), gbZentrale);
    laZentraleZNr->setObjectName("laZentraleZNr");
    edZentraleZNr = new TNumberEdit(0, kMaxNumber, gbZentrale);
    edZentraleZNr->setObjectName("edZentraleZNr");
    laZentraleFNr = new QLabel(QTr("Feldgerät"), gbZentrale);
    laZentraleFNr->setObjectName("laZentraleFNr");
    edZentraleFNr = new TNumberEdit(0, kMaxNumber, gbZentrale);
    edZentraleFNr->setObjectName("edZentraleFNr");
    laZentraleZNr->setBuddy(edZentraleZNr);
    laZentraleFNr->setBuddy(edZentraleFNr);
    central->addWidget(laZentraleZNr, 0, 0);
    central->addWidget(edZentraleZNr, 0, 1);
    central->addWidget(laZentraleFNr, 1, 0);
    central->addWidget(edZentraleFNr, 1, 1);
    central->setColumnStretch(1, 1);
    stack->addWidget(gbZentrale, 0, 0);
    // Added after gbZentrale into the same cell, so it is drawn on top, at the frame's top left.
    stack->addWidget(cbZentrale, 0, 0, Qt::AlignTop | Qt::AlignLeft);
    cbZentrale->setContentsMargins(8, 0, 4, 0);
    page->addWidget(centralArea);
    connect(cbZentrale, &QCheckBox::toggled, this,
            &TDlgVissim::cbZentralePropertiesEditValueChanged);

    gbBT = new QGroupBox(QTr("Bedienteil"), tsGlobal);
    gbBT->setObjectName("gbBT");
    auto* panel = new QGridLayout(gbBT);
    laLogLevel = new QLabel(QTr("Log-Level"), gbBT);
    laLogLevel->setObjectName("laLogLevel");
    coLogLevel = new QComboBox(gbBT);
    coLogLevel->setObjectName("coLogLevel");
    laLogLevel->setBuddy(coLogLevel);
    panel->addWidget(laLogLevel, 0, 0);
    panel->addWidget(coLogLevel, 0, 1);
    // Each check box takes one row across both columns, rows 1 to 4.
    auto check = [this, panel](const char* AName, const char* ACaption, int ARow) {
        auto* box = new QCheckBox(QTr(ACaption), gbBT);
        box->setObjectName(AName);
        panel->addWidget(box, ARow, 0, 1, 2);
        return box;
    };
    cbStayOnTop = check("cbStayOnTop", "Bedienteil immer im Vordergrund", 1);
    cbShowError = check("cbShowError", "Fehler in VISSIM protokollieren", 2);
    cbSaveProtokoll = check("cbSaveProtokoll", "Protokoll beim Beenden speichern", 3);
    cbVELXServer = check("cbVELXServer", "VELX Server beim Beenden stoppen", 4);
    // Tag 0 is never looked for: btnOKClick searches only for a non-zero code, and only among
    // gbSettings' children.
    laProtokolldatei = new TTagLabel(QTr("Protokolldatei"), 0, gbBT);
    laProtokolldatei->setObjectName("laProtokolldatei");
    edProtokolldatei = new TButtonEdit(gbBT);
    edProtokolldatei->setObjectName("edProtokolldatei");
    laProtokolldatei->setBuddy(edProtokolldatei);
    panel->addWidget(laProtokolldatei, 5, 0, 1, 2);
    panel->addWidget(edProtokolldatei, 6, 0, 1, 2);
    panel->setColumnStretch(1, 1);
    page->addWidget(gbBT);
    page->addStretch(1);
    connect(edProtokolldatei, &TButtonEdit::ButtonClick, this,
            &TDlgVissim::edProtokolldateiPropertiesButtonClick);
    connect(laProtokolldatei, &TTagLabel::DoubleClicked, this,
            &TDlgVissim::edProtokolldateiPropertiesButtonClick);
}

void TDlgVissim::BuildButtons() {
    const config_gui::TOkCancelPanel buttons = config_gui::MakeOkCancelPanel(this);
    paButtons = buttons.panel;
    btnOK = buttons.ok;
    btnCancel = buttons.cancel;
    // Only OK is connected here: it closes the dialog only after btnOKClick's check.
    connect(btnOK, &QPushButton::clicked, this, &TDlgVissim::btnOKClick);
}

void TDlgVissim::FormCreate() {
    // Cleared before filling, so a second call does not repeat the entries; the default level is
    // lltInfo.
    coLogLevel->clear();
    for (const char* name : kLogLevelNames)
        coLogLevel->addItem(QString::fromLatin1(name));
    coLogLevel->setCurrentIndex(lltInfo);
}

// ---- Running -----------------------------------------------------------------------------------

int32_t TDlgVissim::Execute(TSignalControl* AOwner, uint32_t ASC_No) {
    // Without a record no dialog opens and 0 is returned; the server is taken from the record's
    // owner.
    if (!AOwner) return 0;
    return Execute(AOwner, ASC_No, AOwner->Owner()->Server());
}

int32_t TDlgVissim::Execute(TSignalControl* AOwner, uint32_t, TConfigServer& AServer) {
    if (!AOwner) return 0;
    TDlgVissim dialog;
    dialog.FSignalControl = AOwner;
    dialog.FServer = &AServer;
    dialog.setWindowTitle(QTr("MAVO+ Konfiguration") + QLatin1Char(' ') +
                          QStringLiteral("(Signalcontrol: %1)").arg(AOwner->Nr()));
    dialog.edConfigFile->setText(FromStd(AOwner->GetFullDataFile1()));
    // The server address is taken from the fields only after SetValues has filled them, so the
    // first check uses the address shown.
    dialog.SetValues();
    dialog.FServerIP = dialog.edVELXServerIP->text().toStdString();
    dialog.FServerPort = dialog.edVELXServerPort->Value();
    // Started before the direct call: TimerStatusTimer does nothing while TimerStatus is inactive.
    dialog.TimerStatus->start();
    dialog.TimerStatusTimer();
    dialog.ShowConfigFaults();
    // Any result but 1 from WriteConfigurationFile counts as a failed save; the signal groups are
    // compared even then, and Execute returns 1 whether the dialog was accepted or cancelled.
    if (config_gui::ExecDialog(dialog) == QDialog::Accepted) {
        dialog.GetValues();
        if (AOwner->WriteConfigurationFile() != 1)
            config_gui::ErrorBox(
                nullptr, QTr("Die Konfigurationsdatei '%s' konnte nicht gespeichert werden.")
                             .replace(QLatin1String("%s"), FromStd(AOwner->GetFullDataFile1())));
        config_gui::CheckSgrs(*AOwner, AServer);
    }
    return 1;
}

void TDlgVissim::SetSignalControl(TSignalControl* AValue) {
    FSignalControl = AValue;
    // A null record clears the server as well, which stops the status checks and the start and
    // stop buttons from doing anything.
    FServer = AValue ? &AValue->Owner()->Server() : nullptr;
}

void TDlgVissim::SetValues() {
    TSignalControl* record = FSignalControl;
    // Without a record the fields are emptied and the choices set to their defaults.
    if (!record) {
        for (QLineEdit* field :
             {static_cast<QLineEdit*>(edZNr), static_cast<QLineEdit*>(edFNr), edVELXServerIP,
              static_cast<QLineEdit*>(edVELXServerPort), edVELXServer,
              static_cast<QLineEdit*>(edZentraleZNr), static_cast<QLineEdit*>(edZentraleFNr)})
            field->clear();
        coJavaMaxHeapSize->setCurrentIndex(0);
        rbDateiablage->setChecked(true);
        rbWebservice->setChecked(false);
        cbZentrale->setChecked(false);
        // Called directly because setChecked emits toggled only when the state changes; an
        // unchanged box would leave the central fields' enabled state as it was.
        cbZentralePropertiesEditValueChanged();
        edConfigFile->setText(QString());
        FBTProps.SetSettings(std::string());
        ApplyPanelOptions();
        return;
    }
    edZNr->SetValue(record->ZNr());
    if (record->FNr() > 0)
        edFNr->SetValue(record->FNr());
    else
        edFNr->clear();
    edVELXServerIP->setText(FromStd(record->VELXServerIP()));
    edVELXServerPort->SetValue(record->VELXServerPort());
    // The size is looked up by its text, 512 giving "512 MB"; a text not in the list (-1) falls
    // back to entry 0.
    const int heap = coJavaMaxHeapSize->findText(
        QString::fromStdString(support::Format("%d MB", record->JavaMaxHeapSize())));
    coJavaMaxHeapSize->setCurrentIndex(heap > 0 ? heap : 0);
    edVELXServer->setText(FromStd(record->VELXServer()));
    // A mode other than osmFile or osmWebservice leaves both radio buttons unchecked.
    rbDateiablage->setChecked(record->VELXServerMode() == osmFile);
    rbWebservice->setChecked(record->VELXServerMode() == osmWebservice);
    cbZentrale->setChecked(record->Zentrale());
    cbZentralePropertiesEditValueChanged();
    // A central number of 0 is shown; a central field device number of 0 or below is shown as an
    // empty field.
    if (record->ZentraleZNr() >= 0)
        edZentraleZNr->SetValue(record->ZentraleZNr());
    else
        edZentraleZNr->clear();
    if (record->ZentraleFNr() > 0)
        edZentraleFNr->SetValue(record->ZentraleFNr());
    else
        edZentraleFNr->clear();
    edConfigFile->setText(FromStd(record->GetFullDataFile1()));
    // The record's settings text is read into FBTProps, whose values ApplyPanelOptions then puts
    // into the panel controls.
    FBTProps.SetSettings(record->BTSettings());
    ApplyPanelOptions();
}

void TDlgVissim::ShowConfigFaults() {
    // Builds one line per fault, with a note on negative numbers where the fault says so, and adds
    // the sentence about the kept backup copy only when at least one fault has no Key.
    if (!FSignalControl || FSignalControl->ConfigFaults().empty()) return;
    const QString file = FromStd(FSignalControl->GetFullDataFile1());
    QString text = QTr("Die Konfigurationsdatei '%s' enthält ungültige Werte:")
                       .replace(QLatin1String("%s"), file);
    for (const TConfigFault& fault : FSignalControl->ConfigFaults()) {
        text += QLatin1Char('\n') +
                QTr("Das Element '%s' hat keinen gültigen Wert: ")
                    .replace(QLatin1String("%s"), FromStd(fault.Element)) +
                QLatin1Char('\'') + FromStd(fault.Text) + QLatin1Char('\'');
        if (fault.Negative)
            text += QStringLiteral(" (") + QTr("ZNr und FNr dürfen nicht negativ sein") +
                    QLatin1Char(')');
    }
    text += QStringLiteral("\n\n") + QTr("Alle übrigen Einstellungen der Datei werden angezeigt.");
    const std::vector<TConfigFault>& faults = FSignalControl->ConfigFaults();
    if (std::any_of(faults.begin(), faults.end(), [](const TConfigFault& f) { return !f.Key; }))
        text += QLatin1Char(' ') +
                QTr("\"OK\" speichert nur die Einstellungen dieses Dialogs; alle anderen Elemente "
                    "behalten ihren Text, und die bisherige Datei bleibt als '%s' erhalten.")
                    .replace(QLatin1String("%s"), file + QStringLiteral(".bak"));
    config_gui::ErrorBox(this, text);
}

void TDlgVissim::ApplyPanelOptions() {
    const int level = FBTProps.FIxLogLevel;
    // A level outside the list, such as -1 or one past the last entry, falls back to lltInfo.
    coLogLevel->setCurrentIndex(level >= 0 && level < coLogLevel->count() ? level : lltInfo);
    cbStayOnTop->setChecked(FBTProps.FStayOnTop);
    cbShowError->setChecked(FBTProps.FShowError);
    cbSaveProtokoll->setChecked(FBTProps.FSaveProtokoll);
    cbVELXServer->setChecked(FBTProps.FVELXServer);
    edProtokolldatei->setText(FromStd(FBTProps.FProtokollFileName));
}

int32_t TDlgVissim::SelectedHeapSize() const {
    // Entry 0 gives 0, and so does an entry that does not start with a number.
    if (coJavaMaxHeapSize->currentIndex() <= 0) return 0;
    const QString entry = coJavaMaxHeapSize->currentText();
    qsizetype digits = 0;
    // Only ASCII digits count, since isDigit also accepts other scripts' digits; "1024 MB" gives
    // 1024.
    while (digits < entry.size() && entry[digits].isDigit() && entry[digits].unicode() < 128)
        ++digits;
    bool ok = false;
    const int value = entry.left(digits).toInt(&ok);
    return ok ? value : 0;
}

void TDlgVissim::GetValues() {
    TSignalControl* record = FSignalControl;
    // Without a record nothing is written; FBTProps, filled from the panel, is stored as one
    // settings text.
    if (!record) return;
    record->SetZNr(edZNr->Value());
    record->SetFNr(edFNr->Value());
    record->SetVELXServerIP(edVELXServerIP->text().toStdString());
    record->SetVELXServerPort(edVELXServerPort->Value());
    record->SetJavaMaxHeapSize(SelectedHeapSize());
    record->SetVELXServer(edVELXServer->text().toStdString());
    // The dialog no longer offers the web service mode: what it saves is kept in files.
    record->SetVELXServerMode(osmFile);
    record->SetZentrale(cbZentrale->isChecked());
    // With the central box unchecked both central numbers are stored as 0, whatever the fields
    // held.
    record->SetZentraleZNr(cbZentrale->isChecked() ? edZentraleZNr->Value() : 0);
    record->SetZentraleFNr(cbZentrale->isChecked() ? edZentraleFNr->Value() : 0);
    // Saved settings always carry the current version, whatever version they were read with.
    FBTProps.FVersion = TBTProps::kCurrentVersion;
    FBTProps.FIxLogLevel = coLogLevel->currentIndex();
    FBTProps.FStayOnTop = cbStayOnTop->isChecked();
    FBTProps.FShowError = cbShowError->isChecked();
    FBTProps.FSaveProtokoll = cbSaveProtokoll->isChecked();
    FBTProps.FVELXServer = cbVELXServer->isChecked();
    FBTProps.FProtokollFileName = edProtokolldatei->text().toStdString();
    record->SetBTSettings(FBTProps.GetSettings());
    // The configuration file always lies in the simulator's input directory.
    record->SetDataFile1(config_gui::FileNamePart(edConfigFile->text().toStdString()));
}

// The order decides which missing field is reported when several are: ZNr, then FNr, then address
// and port. Address and port are required only in web service mode, which the disabled radio group
// shows only when SetValues found it in the record.
int TDlgVissim::CheckValues() const {
    if (edZNr->Value() == 0) return ftZNr;
    if (edFNr->Value() == 0) return ftFNr;
    if (edVELXServerIP->text().isEmpty() && rbWebservice->isChecked()) return ftServerIP;
    if (edVELXServerPort->Value() == 0 && rbWebservice->isChecked()) return ftServerPort;
    return 0;
}

void TDlgVissim::btnOKClick() {
    // On failure the dialog stays open: the first tab is shown, the labelled field gets the focus
    // and an error names the label's text.
    const int code = CheckValues();
    if (code == 0) {
        done(QDialog::Accepted);
        return;
    }
    for (TTagLabel* label : gbSettings->findChildren<TTagLabel*>()) {
        if (label->Tag() != code) continue;
        pcVissim->setCurrentIndex(0);
        if (QWidget* field = label->buddy()) field->setFocus();
        config_gui::ErrorBox(this, QTr("Ihre Angaben sind unvollständig. Für das Feld '%s' ist "
                                       "eine Angabe erforderlich")
                                       .replace(QLatin1String("%s"), label->text()));
    }
}

// ---- Files -------------------------------------------------------------------------------------

std::unique_ptr<QFileDialog> TDlgVissim::CreateFileDialog(const QString& ASelected,
                                                          const QString& AFilter,
                                                          const QString& ATitle) {
    // The dialog has this window as parent, so it opens over it.
    auto dialog = std::make_unique<QFileDialog>(this);
    dialog->setWindowTitle(ATitle);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // The file need not exist yet; its folder must.
    dialog->setFileMode(QFileDialog::AnyFile);
    // AFilter holds description and pattern pairs separated by '|', as the callers below build
    // them.
    dialog->setNameFilters(support::NameFilters(AFilter));
    dialog->setSizeGripEnabled(true);
    // With nothing preselected the file dialog opens at its own default.
    if (!ASelected.isEmpty()) dialog->selectFile(ASelected);
    return dialog;
}

std::unique_ptr<QFileDialog> TDlgVissim::CreateConfigFileDialog() {
    return CreateFileDialog(edConfigFile->text(), QTr("VELX-Konfigurationsdateien (*.VELX)|*.VELX"),
                            QTr("Bitte wählen Sie die VELX Konfigurationsdatei aus."));
}

std::unique_ptr<QFileDialog> TDlgVissim::CreateProtokollFileDialog() {
    return CreateFileDialog(edProtokolldatei->text(),
                            QTr("Textdateien (*.txt)|*.txt") + QLatin1Char('|') +
                                QTr("Alle Dateien (*.*)|*.*"),
                            QTr("Bitte wählen Sie die Protokolldatei aus."));
}

namespace {

// The file the user chose, or nothing; a file in a folder that does not exist is refused.
std::optional<QString> ChooseFile(QFileDialog& ADialog) {
    // Cancelling or selecting nothing gives no file.
    if (config_gui::ExecDialog(ADialog) != QDialog::Accepted || ADialog.selectedFiles().isEmpty())
        return std::nullopt;
    const QString file = ADialog.selectedFiles().first();
    const std::string folder = config_gui::DirectoryPart(file.toStdString());
    // A bare file name has no folder part and is accepted.
    if (!folder.empty() && !platform::DirectoryExists(folder)) {
        config_gui::ErrorBox(ADialog.parentWidget(),
                             QTr("Das Verzeichnis '%s' existiert nicht.")
                                 .replace(QLatin1String("%s"), FromStd(folder)));
        return std::nullopt;
    }
    return file;
}

} // namespace

void TDlgVissim::edConfigFilePropertiesButtonClick() {
    std::unique_ptr<QFileDialog> dialog = CreateConfigFileDialog();
    // The field changes only when a file was chosen and its folder exists.
    if (const std::optional<QString> file = ChooseFile(*dialog)) edConfigFile->setText(*file);
}

void TDlgVissim::edProtokolldateiPropertiesButtonClick() {
    std::unique_ptr<QFileDialog> dialog = CreateProtokollFileDialog();
    if (const std::optional<QString> file = ChooseFile(*dialog)) edProtokolldatei->setText(*file);
}

// ---- Central -----------------------------------------------------------------------------------

void TDlgVissim::cbZentralePropertiesEditValueChanged() {
    const bool checked = cbZentrale->isChecked();
    // The group and its fields follow the check box; unchecking also empties both numbers.
    for (QWidget* widget : std::initializer_list<QWidget*>{gbZentrale, laZentraleZNr, edZentraleZNr,
                                                           laZentraleFNr, edZentraleFNr})
        widget->setEnabled(checked);
    if (!checked) {
        edZentraleZNr->clear();
        edZentraleFNr->clear();
    }
}

// ---- Server status and control -----------------------------------------------------------------

void TDlgVissim::SetVELXServerStatus(bool AValue) {
    // Exactly one of start and stop is shown and enabled: stop while the server runs, start
    // otherwise.
    BtnStart->setEnabled(!AValue);
    BtnStart->setVisible(!AValue);
    BtnStop->setEnabled(AValue);
    BtnStop->setVisible(AValue);
    imVELXServer->setPixmap(ilVELXServer[AValue ? 0 : 1]);
    // repaint draws at once instead of waiting for the event loop.
    imVELXServer->repaint();
}

// The status check runs beside the dialog: sent without waiting, looked in on by TimerRequests,
// "no answer" after kRequestDeadline.
void TDlgVissim::TimerStatusTimer() {
    // While a stop is under way the check is put off; FCheckAfterStop makes TimerRequestsTimer or
    // TimerStopWaitTimer run it once the stop is settled.
    if (!TimerStatus->isActive()) return;
    if (StopRunning()) {
        FCheckAfterStop = true;
        return;
    }
    // A check of an address no longer shown has no say.
    FStatusCheck.reset();
    // Without a record, a server or a check that could be started, the server is shown as not
    // running.
    if (FSignalControl && FServer)
        FStatusCheck = FServer->StartCheckConnect(FServerIP, FServerPort, kRequestDeadline);
    if (!FStatusCheck) {
        imVELXServer->setVisible(true);
        SetVELXServerStatus(false);
        return;
    }
    // Starting the poll timer again restarts its interval.
    TimerRequests->start();
}

void TDlgVissim::TimerRequestsTimer() {
    // A finished check shows its answer and is dropped; a check still open is looked at again on
    // the next tick.
    if (FStatusCheck && FStatusCheck->Poll()) {
        const bool answers = TConfigServer::ConnectAnswered(*FStatusCheck);
        FStatusCheck.reset();
        imVELXServer->setVisible(true);
        SetVELXServerStatus(answers);
    }
    if (FStopRequest && FStopRequest->Poll()) {
        // Only a confirmed exit counts as stopped; a failed or unanswered stop shows the server as
        // running again and runs any check put off meanwhile.
        const bool stopped = FSignalControl && FServer && FServer->ServerExited(*FStopRequest);
        FStopRequest.reset();
        if (stopped) {
            // The server needs a moment to let go of its port.
            TimerStopWait->start();
        } else {
            SetVELXServerStatus(true);
            if (FCheckAfterStop) {
                FCheckAfterStop = false;
                TimerStatusTimer();
            }
        }
    }
    // Polling ends when neither a check nor a stop is outstanding.
    if (!FStatusCheck && !FStopRequest) TimerRequests->stop();
}

// Drops both requests; their results are never shown.
void TDlgVissim::CancelRequests() {
    TimerRequests->stop();
    FStatusCheck.reset();
    FStopRequest.reset();
}

// A stop counts as running from its request until the wait after it ends.
bool TDlgVissim::StopRunning() const {
    return FStopRequest != nullptr || TimerStopWait->isActive();
}

void TDlgVissim::edVELXServerIPPropertiesEditValueChanged() {
    const std::string text = edVELXServerIP->text().toStdString();
    // Only a real change starts a check: leaving the field with the same text does nothing.
    if (text == FServerIP) return;
    FServerIP = text;
    TimerStatusTimer();
}

void TDlgVissim::edVELXServerPortPropertiesEditValueChanged() {
    const int32_t port = edVELXServerPort->Value();
    // Same rule as for the address: an unchanged port starts no check.
    if (port == FServerPort) return;
    FServerPort = port;
    TimerStatusTimer();
}

void TDlgVissim::BtnStartClick() {
    if (!FSignalControl || !FServer) return;
    BtnStart->setEnabled(false);
    // What a check under way would say is out of date once the start is over.
    CancelRequests();
    const TServiceStart result =
        FServer->StartVELXServer(edVELXServerIP->text().toStdString(), edVELXServerPort->Value(),
                                 SelectedHeapSize(), edVELXServer->text().toStdString(),
                                 config_gui::DirectoryPart(edConfigFile->text().toStdString()));
    // Any result other than Failed is shown as a running server; the configuration file's folder
    // goes to the server start.
    SetVELXServerStatus(result != TServiceStart::Failed);
}

void TDlgVissim::BtnStopClick() {
    // A second stop while one is under way is ignored; FCheckAfterStop is cleared so only checks
    // asked for during this stop run after it.
    if (!FSignalControl || !FServer || StopRunning()) return;
    BtnStop->setEnabled(false);
    CancelRequests();
    FCheckAfterStop = false;
    FStopRequest = FServer->StartServerExit(edVELXServerIP->text().toStdString(),
                                            edVELXServerPort->Value(), kStopDeadline);
    // A stop that cannot be sent leaves the server shown as running.
    if (!FStopRequest) {
        SetVELXServerStatus(true);
        return;
    }
    TimerRequests->start();
}

void TDlgVissim::TimerStopWaitTimer() {
    TimerStopWait->stop();
    // The wait has passed: the server is shown stopped and a check put off during the stop runs
    // now.
    SetVELXServerStatus(false);
    if (FCheckAfterStop) {
        FCheckAfterStop = false;
        TimerStatusTimer();
    }
}
