// The operator panel: the controller selection and the wishes for one controller or all.
#include "VissimBT.h"
#include "VissimBTShared.h"

#include "core/PanelWish.h"
#include "core/VissimSC.h"
#include "support/QtApp.h"
#include "support/Translate.h"

#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QTimer>

#include <map>
#include <vector>

using namespace panel_detail;

namespace {

// Wish coding of a three-state item: unchecked off (1), checked on (2), grayed no wish (0).
uint8_t WunschOf(Qt::CheckState AState) {
    switch (AState) {
    case Qt::Unchecked:
        return 1;
    case Qt::Checked:
        return 2;
    // Qt::PartiallyChecked, the grayed state, lands here as well, so it means no wish (0).
    default:
        return 0;
    }
}

int64_t TagOf(const QListWidgetItem* AItem) {
    // An item without user data gives an invalid QVariant, which converts to tag 0.
    return AItem->data(Qt::UserRole).toLongLong();
}

} // namespace

// ---- Controller selection and wishes ---------------------------------------------------------

void TFrmVissimBT::SetBT_SC_No(uint32_t AValue) {
    // The status bar's fields belong to the previous selection. Passing false to VissimSC2BT
    // rebuilds only if the combo is not already on the new controller, so a caller that needs a
    // rebuild anyway calls VissimSC2BT(true) itself.
    for (QLabel* field : sbarPanels)
        field->clear();
    FBT_SC_No = AValue;
    VissimSC2BT(false);
}

void TFrmVissimBT::AddSC(uint32_t ASC_No) {
    coSC->addItem(QString::number(ASC_No));
    // ShowChangeOf decides whether the new controller changes what the panel shows.
    ShowChangeOf(ASC_No);
}

void TFrmVissimBT::SCInitialized(uint32_t ASC_No) {
    ShowChangeOf(ASC_No);
}

void TFrmVissimBT::ShowChangeOf(uint32_t ASC_No) {
    // With one controller selected, only that controller's changes rebuild the wishes, and changes
    // to other controllers are ignored.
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
        // The selection may have switched to a single controller before the queued call ran, so
        // the "all" view is rebuilt only if it is still shown.
        if (FBT_SC_No == 0) VissimSC2BT(true);
    });
}

void TFrmVissimBT::coSCPropertiesChange() {
    uint32_t scNo = 0;
    if (const int ix = coSC->currentIndex(); ix >= 0) {
        bool ok = false;
        const uint value = coSC->itemText(ix).toUInt(&ok);
        // Entry 0 holds text that is not a number, so toUInt fails and 0 selects all controllers.
        // An empty combo (index -1) also gives 0.
        scNo = ok ? value : 0; // "Alle"
    }
    SetBT_SC_No(scNo);
    VissimSC2BT(true);
}

void TFrmVissimBT::VissimSC2BT(bool AChangeAlways) {
    // Entry 0 is the "all" entry. If the number is not in the combo, findText gives -1, and
    // setCurrentIndex(-1) leaves no entry selected.
    const int position = FBT_SC_No == 0 ? 0 : coSC->findText(QString::number(FBT_SC_No));
    if (!AChangeAlways && coSC->currentIndex() == position) return;
    {
        // The panel already shows this controller's number; no second rebuild from the handler.
        const QSignalBlocker blocker(coSC);
        coSC->setCurrentIndex(position);
    }
    // sc is null for "all", without an owner, or when the number is unknown, and then neither
    // branch below adds anything.
    TVissimSC* sc = FBT_SC_No != 0 && FOwner ? FOwner->VissimSCBySC_No(FBT_SC_No) : nullptr;

    const QSignalBlocker blocker(coSZPWunsch);
    coSZPWunsch->clear();

    // Modification items keep their state across controllers with the same modification.
    std::map<int64_t, Qt::CheckState> remembered;
    // Items before kFixedModifItems are fixed and survive. Only the items after them are
    // remembered by tag and then removed; takeItem hands over ownership, so the unique_ptr deletes
    // each one.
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
        // The entries are ZEVIN+ when there is a central, then Off, then the programs. Program k
        // therefore sits at k+1, or k+2 with a central: for example, program index 2 with a
        // central is entry 4. An unknown program (-1) selects entry 0.
        coSZPWunsch->setCurrentIndex(program >= 0 ? program + 1 + (central ? 1 : 0) : 0);
        // Level 1 selects the first entry and any other level selects the second.
        coEbene->setCurrentIndex(sc->WunschEbene() == 1 ? 0 : 1);
        TMavoElementList& modifs = sc->ModifList();
        for (int k = 0; k < modifs.Count(); ++k) {
            const TMavoElement* modif = modifs.GetMavoElement(k);
            AddModifItem(QString::fromStdString(modif->Name()), modif->Nr());
        }
    } else if (position == 0 && FOwner) {
        // Entry 0 is ZEVIN+ or "-", so in this list too the program numbers start at entry 2.
        coSZPWunsch->addItem(FOwner->HasZentrale() ? support::QTr("ZEVIN+") : support::QTr("-"));
        coSZPWunsch->addItem(support::QTr("Off"));
        // Only what every controller has can be wished for all of them.
        for (uint32_t nr : FOwner->SharedByAll(&TVissimSC::SzpList))
            coSZPWunsch->addItem(QString::number(nr));
        coSZPWunsch->setCurrentIndex(0);
        for (uint32_t nr : FOwner->SharedByAll(&TVissimSC::ModifList))
            AddModifItem(QString::number(nr), nr);
    }

    for (int i = kFixedModifItems; i < clbModif->count(); ++i) {
        QListWidgetItem* item = clbModif->item(i);
        const auto found = remembered.find(TagOf(item));
        // A modification not seen before starts grayed, which WunschOf codes as no wish.
        item->setCheckState(found != remembered.end() ? found->second : Qt::PartiallyChecked);
    }
    // Signals of coSZPWunsch are still blocked here, so its handler is called directly to set the
    // enabled state for the new entries.
    coSZPWunschPropertiesChange();
}

void TFrmVissimBT::coSZPWunschPropertiesChange() {
    bool enable = true;
    try {
        // Entry 0 is ZEVIN+ only when the selected controller, or for "all" the owner, has a
        // central; otherwise it is Off or "-" and everything stays enabled.
        if (coSZPWunsch->currentIndex() == 0 && FOwner) {
            // "ZEVIN+" hands the controller to the central: the other wishes do not apply.
            if (FBT_SC_No == 0) {
                enable = !FOwner->HasZentrale();
            } else if (TVissimSC* sc = FOwner->VissimSCBySC_No(FBT_SC_No)) {
                enable = !sc->HasZentrale();
            }
        }
    } catch (...) {
        // If any lookup throws, the wish controls stay enabled.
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
        // For "all", the numbers of every existing controller are gathered first, and then the
        // same panel state is applied to each of them.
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
    TPanelWish wish;
    // ForAll is true for the "all" entry (0) and also when nothing is selected (-1).
    wish.ForAll = coSC->currentIndex() <= 0;
    // The raw entry index is sent along with its text, because the meaning of an index depends on
    // which list was built.
    wish.ProgramEntry = coSZPWunsch->currentIndex();
    if (wish.ProgramEntry >= 0)
        wish.ProgramText = coSZPWunsch->itemText(wish.ProgramEntry).toStdString();
    wish.LevelEntry = coEbene->currentIndex();
    wish.CoordinationEntry = coKoordiniert->currentIndex();
    // The fixed items are passed by position and the others by their tag, narrowed to int32_t.
    for (int i = 0; i < kFixedModifItems && i < clbModif->count(); ++i)
        wish.Fixed.push_back(WunschOf(CheckStateOf(clbModif->item(i))));
    for (int i = kFixedModifItems; i < clbModif->count(); ++i)
        wish.Modifications.emplace_back(static_cast<int32_t>(TagOf(clbModif->item(i))),
                                        WunschOf(CheckStateOf(clbModif->item(i))));
    ApplyPanelWish(*sc, wish);
}
