/*
 * Edits a signal control's signal groups in a modal dialog with a toolbar (add, delete, take from
 * the server), a sortable table and OK/Cancel. The table view shows a sort proxy, and the proxy
 * wraps a TCustomDataSource_Sgrs bound to the record's own group list, so edits change that list
 * directly. Execute builds the dialog, saves the original groups and switches the record to edit
 * mode before showing it. Anything but OK reverts the groups. Every list change that does not come
 * from the view (revert, import) runs inside the data source's ChangeList.
 */
#include "VissimDlgSgr.h"

#include "config_gui/ConfigServer.h"
#include "config_gui/DataSource_Sgrs.h"
#include "config_gui/DlgModal.h"
#include "config_gui/DlgPictures.h"
#include "config_gui/DlgWidgets.h"
#include "config_gui/SignalControl.h"
#include "support/QtApp.h"

#include <QAction>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <limits>

using support::QTr;

namespace {

// Width in pixels a column starts with (width) and the narrowest the user may drag it to
// (minWidth).
struct TColumn {
    int width;
    int minWidth;
};
// One entry per data-source column, indexed by its column constant. Only the second column (the
// name) is wider and may shrink further than the others.
constexpr std::array<TColumn, TCustomDataSource_Sgrs::ctCount> kColumns = {
    {{40, 40}, {140, 60}, {55, 40}, {55, 40}, {55, 40}, {55, 40}, {55, 40}, {55, 40}}};

// Whole numbers, centred, for every column but the name.
class TSgrDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The name column keeps Qt's default text editor. Every other column gets a button-less,
    // centred spin box, so only whole numbers can be entered.
    QWidget* createEditor(QWidget* AParent, const QStyleOptionViewItem& AOption,
                          const QModelIndex& AIndex) const override {
        if (AIndex.column() == TCustomDataSource_Sgrs::ctName)
            return QStyledItemDelegate::createEditor(AParent, AOption, AIndex);
        auto* editor = new QSpinBox(AParent);
        editor->setAlignment(Qt::AlignCenter);
        editor->setButtonSymbols(QAbstractSpinBox::NoButtons);
        // A signal group number is never 0: the simulator reads 0 as "no such group".
        editor->setRange(AIndex.column() == TCustomDataSource_Sgrs::ctNr ? 1 : 0,
                         std::numeric_limits<int32_t>::max());
        return editor;
    }
};

} // namespace

// Builds every control up front, but no model is attached here; Execute attaches the data source,
// so a bare dialog has an empty table and its actions return early.
TDlgVissimSgr::TDlgVissimSgr(QWidget* AOwner) : QDialog(support::WithApplication(AOwner)) {
    setObjectName("DlgVissimSgr");
    // CustomizeWindowHint limits the frame to the hints listed: title, system menu and close
    // button, with no minimise or maximise.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setMinimumSize(kMinWidth, kMinHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    barSgr = new QToolBar(QTr("Signalgruppen"), this);
    barSgr->setObjectName("barSgr");
    barSgr->setMovable(false);
    barSgr->setFloatable(false);
    barSgr->setIconSize(QSize(config_gui::kToolPictureSize, config_gui::kToolPictureSize));
    barSgr->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // Creates an icon-only action parented to the dialog, with a translated tooltip, and adds it
    // to the toolbar; the object name lets tests find it.
    auto action = [this](const char* AName, config_gui::TToolPicture APicture,
                         const char* AToolTip) {
        auto* a = new QAction(config_gui::ToolIcon(APicture), QString(), this);
        a->setObjectName(AName);
        a->setToolTip(QTr(AToolTip));
        barSgr->addAction(a);
        return a;
    };
    acAdd = action("acAdd", config_gui::TToolPicture::Add, "Signalgruppe hinzufügen");
    acDel = action("acDel", config_gui::TToolPicture::Delete, "Signalgruppe löschen");
    acImport = action("acImport", config_gui::TToolPicture::Import,
                      "Signalgruppen vom VELX Server übernehmen");
    layout->addWidget(barSgr);
    connect(acAdd, &QAction::triggered, this, &TDlgVissimSgr::acAddExecute);
    connect(acDel, &QAction::triggered, this, &TDlgVissimSgr::acDelExecute);
    connect(acImport, &QAction::triggered, this, &TDlgVissimSgr::acImportExecute);

    gbSgr = new QGroupBox(this);
    gbSgr->setObjectName("gbSgr");
    auto* group = new QVBoxLayout(gbSgr);
    // All eight columns fit the smallest window.
    group->setContentsMargins(4, 4, 4, 4);
    tvSgr = new QTableView(gbSgr);
    tvSgr->setObjectName("tvSgr");
    // The proxy sorts by the edit-role values, not the displayed text. Dynamic sorting moves a row
    // as soon as its values change, e.g. after a renumbering.
    tvSgrSorted = new QSortFilterProxyModel(this);
    tvSgrSorted->setSortRole(Qt::EditRole);
    tvSgrSorted->setDynamicSortFilter(true);
    tvSgr->setModel(tvSgrSorted);
    tvSgr->setItemDelegate(new TSgrDelegate(tvSgr));
    // Whole rows and at most one of them can be selected, so the focused row names exactly one
    // record for delete.
    tvSgr->setSelectionBehavior(QAbstractItemView::SelectRows);
    tvSgr->setWordWrap(false);
    tvSgr->setSelectionMode(QAbstractItemView::SingleSelection);
    tvSgr->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                           QAbstractItemView::AnyKeyPressed);
    QHeaderView* header = tvSgr->horizontalHeader();
    header->setSectionsMovable(false);
    // Header clicks are off, so the user cannot change the Nr order that Execute sets.
    header->setSectionsClickable(false);
    header->setMinimumSectionSize(kColumns[0].minWidth);
    // A narrow row header without numbers (those would be mistaken for signal group numbers):
    // its row borders let the user change the row height.
    tvSgr->verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    tvSgr->verticalHeader()->setFixedWidth(10);
    // Enforces each column's own minimum, which the header's single minimum cannot. Example: the
    // name column dragged to 50 pixels is set back to 60.
    connect(header, &QHeaderView::sectionResized, this, [header](int ASection, int, int ASize) {
        if (ASection >= 0 && ASection < static_cast<int>(kColumns.size()) &&
            ASize < kColumns[static_cast<std::size_t>(ASection)].minWidth)
            header->resizeSection(ASection, kColumns[static_cast<std::size_t>(ASection)].minWidth);
    });
    group->addWidget(tvSgr);
    layout->addWidget(gbSgr, 1);

    const config_gui::TOkCancelPanel buttons = config_gui::MakeOkCancelPanel(this);
    paButtons = buttons.panel;
    btnOK = buttons.ok;
    btnCancel = buttons.cancel;
    layout->addWidget(paButtons);
    connect(btnOK, &QPushButton::clicked, this, &TDlgVissimSgr::btnOKClick);
}

TDlgVissimSgr::~TDlgVissimSgr() {
    // The view lets go of the model before the model goes.
    tvSgrSorted->setSourceModel(nullptr);
}

// Returns 0 for a null record; otherwise runs the dialog against the server of the record's owning
// list.
int32_t TDlgVissimSgr::Execute(TSignalControl* AOwner, uint32_t ASC_No) {
    if (!AOwner) return 0;
    return Execute(AOwner, ASC_No, AOwner->Owner()->Server());
}

// The dialog lives on the stack for the modal run. The data source is owned by the dialog and is
// destroyed with it after the proxy lets go of it.
int32_t TDlgVissimSgr::Execute(TSignalControl* AOwner, uint32_t, TConfigServer& AServer) {
    if (!AOwner) return 0;
    TDlgVissimSgr dialog;
    dialog.FSignalControl = AOwner;
    dialog.FServer = &AServer;
    dialog.setWindowTitle(QTr("Signalgruppen") + QLatin1Char(' ') +
                          QStringLiteral("(Signalcontrol: %1)").arg(AOwner->Nr()));
    dialog.FDSSgrs = std::make_unique<TCustomDataSource_Sgrs>();
    dialog.FDSSgrs->SetSignalGroupList(&AOwner->Sgrs());
    dialog.tvSgrSorted->setSourceModel(dialog.FDSSgrs.get());
    dialog.tvSgrSorted->sort(TCustomDataSource_Sgrs::ctNr, Qt::AscendingOrder);
    // Runs after the model is set, so the header's size hints include the column captions.
    dialog.FitColumns();
    // The saved copy is what RevertSignalGroups restores; it must be taken before the user can
    // edit anything.
    AOwner->SaveOriSgrs();
    AOwner->SetEditModus(true);
    // Cancel, the close button and Escape all revert. Doing it inside ChangeList keeps the model
    // in step with the replaced list.
    if (config_gui::ExecDialog(dialog) != QDialog::Accepted)
        dialog.FDSSgrs->ChangeList([AOwner] { AOwner->RevertSignalGroups(); });
    return 1;
}

// A null record also clears the server; otherwise the server is the one of the record's owning
// list.
void TDlgVissimSgr::SetSignalControl(TSignalControl* AValue) {
    FSignalControl = AValue;
    FServer = AValue ? &AValue->Owner()->Server() : nullptr;
}

void TDlgVissimSgr::FitColumns() {
    // Each column at its written width, wider where its caption needs more in the user's font;
    // the window never hides a column, nor when a vertical scroll bar comes.
    QHeaderView* header = tvSgr->horizontalHeader();
    // Example with no caption wider than its written width: 40 + 140 + 6 × 55 = 510. Add the
    // 10-pixel row header, twice the frame width and one scroll-bar width, e.g. 510 + 10 + 2 + 16
    // = 538 for the table's minimum.
    int total = 0;
    for (int column = 0; column < static_cast<int>(kColumns.size()); ++column) {
        const int width = std::max(kColumns[static_cast<std::size_t>(column)].width,
                                   header->sectionSizeHint(column));
        tvSgr->setColumnWidth(column, width);
        total += width;
    }
    tvSgr->setMinimumWidth(total + tvSgr->verticalHeader()->width() + 2 * tvSgr->frameWidth() +
                           tvSgr->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, tvSgr));
    // The window's own minimum would otherwise stand above what the grid needs.
    setMinimumWidth(std::max(kMinWidth, layout()->totalMinimumSize().width()));
}

// The current index lives in proxy coordinates; mapping it back gives the data-source row, which
// is independent of the sort order.
int TDlgVissimSgr::FocusedRecordIndex() const {
    const QModelIndex current = tvSgr->currentIndex();
    if (!current.isValid()) return -1;
    return tvSgrSorted->mapToSource(current).row();
}

// Ignores negative indices and calls made before a data source exists; maps the source row to its
// sorted position before focusing and scrolling to it.
void TDlgVissimSgr::FocusRecord(int ARecordIndex) {
    if (!FDSSgrs || ARecordIndex < 0) return;
    const QModelIndex index = tvSgrSorted->mapFromSource(FDSSgrs->index(ARecordIndex, 0));
    tvSgr->setCurrentIndex(index);
    tvSgr->scrollTo(index);
}

void TDlgVissimSgr::btnOKClick() {
    done(QDialog::Accepted);
}

void TDlgVissimSgr::acAddExecute() {
    if (!FDSSgrs) return;
    // The new record may sort anywhere in the table, so it is focused and scrolled into view via
    // its source index.
    FocusRecord(FDSSgrs->AppendRecord());
}

void TDlgVissimSgr::acDelExecute() {
    if (!FDSSgrs) return;
    // Passes -1 when no row is focused.
    FDSSgrs->DeleteRecord(FocusedRecordIndex());
}

void TDlgVissimSgr::acImportExecute() {
    TSignalControl* record = FSignalControl;
    if (!record || !FServer || !FDSSgrs) return;
    // Held for the whole import; its scope ends with the method.
    const TServerInUse use(*FServer, *record);
    // Stays negative unless the server call writes a result into it. A negative result means the
    // groups could not be read and triggers the error box below.
    int32_t count = -1;
    FDSSgrs->ChangeList(
        [&] { count = FServer->GetSignalGroupsFromMavo(*record, &record->Sgrs()); });
    if (count < 0)
        config_gui::ErrorBox(this, QTr("Die Signalgruppen konnten nicht gelesen werden."));
}
