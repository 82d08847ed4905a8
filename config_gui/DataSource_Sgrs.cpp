/*
 * Presents a signal group list as an editable Qt table, with one row per group and one column per
 * TColumnTag. Views read cells through data, which calls GetValue, and write them through setData,
 * which calls SetValue. Rows are added, inserted and deleted inside Qt's begin/end calls, so views
 * always match the list. Without a list the model has no rows and every edit fails. ChangeList and
 * DataChanged reset the whole model for changes made to the list from outside.
 */
#include "DataSource_Sgrs.h"

#include "config_gui/SignalGroup.h"
#include "support/QtApp.h"

#include <QApplication>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>

namespace {

// Indexed by TColumnTag; headerData reads an entry only for a section from 0 to ctCount - 1.
constexpr std::array<const char*, TCustomDataSource_Sgrs::ctCount> kCaptions = {
    "Nr", "Name", "Gelb", "Rot", "Min. Rot", "Grün", "Min. Grün", "Rot Cl."};

// A whole number from 0 to the largest value the grid's editors take.
std::optional<uint32_t> WholeNumber(const QVariant& AValue) {
    bool ok = false;
    const qlonglong value = AValue.toLongLong(&ok);
    // Examples: "12" gives 12, while "-1" and 3000000000 give nothing. Because the upper bound is
    // the int32 maximum, the cast to uint32 below never changes the value.
    if (!ok || value < 0 || value > std::numeric_limits<int32_t>::max()) return std::nullopt;
    return static_cast<uint32_t>(value);
}

} // namespace

void TCustomDataSource_Sgrs::SetSignalGroupList(TSignalGroupList* AValue) {
    // The swap sits inside the reset, so views drop their rows of the old list before the pointer
    // changes.
    beginResetModel();
    FSgrs = AValue;
    endResetModel();
}

int TCustomDataSource_Sgrs::RecordCount() const {
    return FSgrs ? FSgrs->Count() : 0;
}

TSignalGroup* TCustomDataSource_Sgrs::GetSignalGroup(int ARecordIndex) const {
    return FSgrs ? FSgrs->GetSignalGroup(ARecordIndex) : nullptr;
}

int TCustomDataSource_Sgrs::RecordIndexOf(const TSignalGroup* ASignalGroup) const {
    return FSgrs ? FSgrs->IndexOf(ASignalGroup) : -1;
}

int TCustomDataSource_Sgrs::AppendRecord() {
    if (!FSgrs) return -1;
    // When no number is free, the user hears a beep, no row is announced, and the list stays as it
    // was.
    if (!FSgrs->HasFreeSG_No()) {
        QApplication::beep();
        return -1;
    }
    const int row = FSgrs->Count();
    // The one new row is announced at the index it will have, and AddObj then puts it there by
    // appending.
    beginInsertRows(QModelIndex(), row, row);
    FSgrs->AddObj(0);
    endInsertRows();
    return row;
}

int TCustomDataSource_Sgrs::InsertRecord(int ARecordIndex) {
    if (!FSgrs) return -1;
    if (!FSgrs->HasFreeSG_No()) {
        QApplication::beep();
        return -1;
    }
    // Examples with 3 groups: an index of 7 becomes 3, which appends; an index of -2 becomes 0.
    const int row = std::clamp(ARecordIndex, 0, FSgrs->Count());
    beginInsertRows(QModelIndex(), row, row);
    FSgrs->AddObj(0);
    // The group is appended and then moved from the last place to the announced row. With 3 groups
    // and row 1, AddObj makes 4 groups and Move(3, 1) puts the new one at index 1.
    FSgrs->Move(FSgrs->Count() - 1, row);
    endInsertRows();
    return row;
}

void TCustomDataSource_Sgrs::DeleteRecord(int ARecordIndex) {
    // An index out of range returns before beginRemoveRows, so views are never told of a row that
    // doesn't exist.
    if (!FSgrs || ARecordIndex < 0 || ARecordIndex >= FSgrs->Count()) return;
    beginRemoveRows(QModelIndex(), ARecordIndex, ARecordIndex);
    FSgrs->Delete(ARecordIndex);
    endRemoveRows();
}

// The tag is the column index. A missing group or an unknown tag gives an invalid QVariant, which
// the view shows as an empty cell.
QVariant TCustomDataSource_Sgrs::GetValue(int ARecordIndex, int ATag) const {
    const TSignalGroup* group = GetSignalGroup(ARecordIndex);
    if (!group) return {};
    switch (ATag) {
    case ctNr:
        return group->Nr();
    case ctName:
        return QString::fromStdString(group->Name());
    case ctAmber:
        return group->Amber();
    case ctRedAmber:
        return group->RedAmber();
    case ctMinRed:
        return group->MinRed();
    case ctGreen:
        return group->Green();
    case ctMinGreen:
        return group->MinGreen();
    case ctRedClearance:
        return group->RedClearance();
    default:
        return {};
    }
}

bool TCustomDataSource_Sgrs::SetValue(int ARecordIndex, int ATag, const QVariant& AValue) {
    TSignalGroup* group = GetSignalGroup(ARecordIndex);
    if (!group) return false;
    // The name is taken as any text; only the other columns must hold whole numbers.
    if (ATag == ctName) {
        group->SetName(AValue.toString().toStdString());
        return true;
    }
    const std::optional<uint32_t> value = WholeNumber(AValue);
    if (!value) return false;
    switch (ATag) {
    case ctNr: {
        // Keeping the group's own number succeeds without asking the list anything.
        if (*value == group->Nr()) return true;
        // Two groups never share a number: the check by original number alone would let a
        // group take the number of a new group that happens to carry the same original number.
        const TSignalGroup* holder = FSgrs->SignalGroupBySG_No(*value);
        // FSgrs is not null here because the group came from it. The number is refused when it is
        // 0, when CheckSG_No rejects it for the group's original number, or when another group
        // already holds it.
        if (*value == 0 || !FSgrs->CheckSG_No(group->OrigNr(), *value) ||
            (holder && holder != group)) {
            QApplication::beep();
            return false;
        }
        group->SetNr(*value);
        return true;
    }
    case ctAmber:
        group->SetAmber(*value);
        return true;
    case ctRedAmber:
        group->SetRedAmber(*value);
        return true;
    case ctMinRed:
        group->SetMinRed(*value);
        return true;
    case ctGreen:
        group->SetGreen(*value);
        return true;
    case ctMinGreen:
        group->SetMinGreen(*value);
        return true;
    case ctRedClearance:
        group->SetRedClearance(*value);
        return true;
    default:
        return false;
    }
}

// The change runs between the begin and end of the reset, so no view reads the list while it is
// half changed.
void TCustomDataSource_Sgrs::ChangeList(const std::function<void()>& AChange) {
    beginResetModel();
    AChange();
    endResetModel();
}

void TCustomDataSource_Sgrs::DataChanged() {
    // An empty reset makes every view read all rows and cells again.
    beginResetModel();
    endResetModel();
}

int TCustomDataSource_Sgrs::rowCount(const QModelIndex& AParent) const {
    // The table is flat: an index with a valid parent has no children.
    return AParent.isValid() ? 0 : RecordCount();
}

int TCustomDataSource_Sgrs::columnCount(const QModelIndex& AParent) const {
    return AParent.isValid() ? 0 : ctCount;
}

QVariant TCustomDataSource_Sgrs::data(const QModelIndex& AIndex, int ARole) const {
    if (!AIndex.isValid()) return {};
    switch (ARole) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        // Display and edit give the same value, so an editor opens on the stored value.
        return GetValue(AIndex.row(), AIndex.column());
    case Qt::TextAlignmentRole:
        // The name keeps the view's default alignment; every other column is centred.
        if (AIndex.column() == ctName) return {};
        // As an integer: a Qt::Alignment value would register its meta type from this library.
        return static_cast<int>(Qt::AlignCenter);
    default:
        return {};
    }
}

bool TCustomDataSource_Sgrs::setData(const QModelIndex& AIndex, const QVariant& AValue, int ARole) {
    // Only the edit role writes; any other role is refused without a change.
    if (!AIndex.isValid() || ARole != Qt::EditRole) return false;
    if (!SetValue(AIndex.row(), AIndex.column(), AValue)) return false;
    // Views are told only after a value was accepted; a refused value leaves the cell as it was.
    emit dataChanged(AIndex, AIndex, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

QVariant TCustomDataSource_Sgrs::headerData(int ASection, Qt::Orientation AOrientation,
                                            int ARole) const {
    // Row headers get empty text, so no row numbers are shown.
    if (AOrientation == Qt::Vertical && ARole == Qt::DisplayRole) return QString();
    if (AOrientation != Qt::Horizontal || ARole != Qt::DisplayRole || ASection < 0 ||
        ASection >= ctCount)
        return QAbstractTableModel::headerData(ASection, AOrientation, ARole);
    return support::QTr(kCaptions[static_cast<std::size_t>(ASection)]);
}

Qt::ItemFlags TCustomDataSource_Sgrs::flags(const QModelIndex& AIndex) const {
    if (!AIndex.isValid()) return Qt::NoItemFlags;
    // Every valid cell can be edited, the number column included; SetValue decides what is
    // accepted.
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
}
