// What the sources of the operator panel share (VissimBT.cpp and the VissimBT*.cpp beside it).
#pragma once

#include <QListWidgetItem>
#include <QStyledItemDelegate>

class TFrmVissimBT;

namespace panel_detail {

inline constexpr int kFixedModifItems = 3; // "VA", "IV", "ÖV"

// The item's check state as the integer it is stored as. QListWidgetItem::checkState() converts
// through the meta type of Qt::CheckState, which this library would register with Qt: Qt keeps
// such a registration for as long as it stays loaded itself (beside the configuration library,
// longer than this library), and the next load of this library would read the freed one.
inline Qt::CheckState CheckStateOf(const QListWidgetItem* AItem) {
    return static_cast<Qt::CheckState>(AItem->data(Qt::CheckStateRole).toInt());
}

// The delegate that draws the protocol lines, owned by the panel.
QStyledItemDelegate* NewProtokollDelegate(TFrmVissimBT* APanel);

} // namespace panel_detail
