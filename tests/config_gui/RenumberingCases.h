// Renumberings in the signal group dialog and what the simulator must learn from them. The
// dialog is driven through Qt alone (its grid's model, its actions, its OK button), so that the
// same steps serve the library loaded by its file name and its code in the test process.
#pragma once

#include <QAbstractItemModel>
#include <QAction>
#include <QDialog>
#include <QPushButton>
#include <QTableView>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace renumbering {

// The simulator's groups 1, 2 and 3 are named "K1", "K2" and "K3"; after the steps it must learn
// their numbers `now` (0: deleted) and that no group is new.
struct TCase {
    const char* name;
    const char* steps;
    std::array<int32_t, 3> now;
};

inline const std::vector<TCase>& Cases() {
    static const std::vector<TCase> cases = {
        {"chain", "3>4 2>3 1>2", {2, 3, 4}},
        {"swap through 9", "1>9 2>1 9>2", {2, 1, 3}},
        {"cycle of three", "1>9 3>1 2>3 9>2", {2, 3, 1}},
        {"renumber then delete", "2>4 1>2 -4", {2, 0, 3}},
        {"renumber into a freed number", "-2 1>2", {2, 0, 3}},
        {"renumbered and back", "1>5 5>1 3>7", {1, 2, 7}},
    };
    return cases;
}

// The grid's row that shows the group with this number; -1 when there is none.
inline int RowOf(const QAbstractItemModel& AModel, uint32_t ANumber) {
    for (int row = 0; row < AModel.rowCount(); ++row)
        if (AModel.index(row, 0).data().toUInt() == ANumber) return row;
    return -1;
}

// Plays the steps in the open signal group dialog: "3>4" renumbers group 3 to 4, "-2" deletes
// group 2, "+" adds a group. Then "OK"; returns the dialog's result.
inline int PlayAndConfirm(QDialog& ADialog, const std::string& ASteps) {
    auto* grid = ADialog.findChild<QTableView*>("tvSgr");
    auto* add = ADialog.findChild<QAction*>("acAdd");
    auto* del = ADialog.findChild<QAction*>("acDel");
    auto* ok = ADialog.findChild<QPushButton*>("btnOK");
    EXPECT_TRUE(grid && add && del && ok) << "not the signal group dialog";
    if (!grid || !add || !del || !ok) return QDialog::Rejected;
    QAbstractItemModel& model = *grid->model();
    std::istringstream steps(ASteps);
    for (std::string step; steps >> step;) {
        if (step == "+") {
            add->trigger();
            continue;
        }
        if (step[0] == '-') {
            const int row = RowOf(model, static_cast<uint32_t>(std::stoul(step.substr(1))));
            EXPECT_GE(row, 0) << step;
            grid->setCurrentIndex(model.index(row, 0));
            del->trigger();
            EXPECT_EQ(RowOf(model, static_cast<uint32_t>(std::stoul(step.substr(1)))), -1) << step;
            continue;
        }
        const std::size_t arrow = step.find('>');
        const uint32_t from = static_cast<uint32_t>(std::stoul(step.substr(0, arrow)));
        const uint32_t to = static_cast<uint32_t>(std::stoul(step.substr(arrow + 1)));
        EXPECT_TRUE(model.setData(model.index(RowOf(model, from), 0), to, Qt::EditRole)) << step;
    }
    ok->click();
    return ADialog.result();
}

} // namespace renumbering
