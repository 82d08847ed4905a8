// The signal group dialog's table model over a signal group list: cells by column tag, the
// number check, and adding, inserting and deleting records.
#include "DlgTestSupport.h"

#include "config_gui/DataSource_Sgrs.h"
#include "config_gui/SignalGroup.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Every test gets a fresh list with groups 1 and 2 and a model over it. The names and times are
// set on record 1, which holds group 2, so record 0 (group 1) carries none of them.
class DataSource : public ::testing::Test {
  protected:
    void SetUp() override {
        // Groups 1 and 2 as the simulator registered them, in edit mode as the dialog puts them.
        for (uint32_t no : {1u, 2u})
            list_.AddObj(no)->SetEditModus(true);
        TSignalGroup* g = list_.GetSignalGroup(1);
        g->SetName("K2");
        g->SetAmber(4);
        g->SetRedAmber(1);
        g->SetMinRed(2);
        g->SetGreen(20);
        g->SetMinGreen(6);
        g->SetRedClearance(3);
        ds_.SetSignalGroupList(&list_);
    }

    TSignalGroupList list_;
    // Declared after list_, so the model, which holds a pointer to list_, is destroyed before the
    // list it reads.
    TCustomDataSource_Sgrs ds_;
};

TEST_F(DataSource, CellsByColumnTag) {
    struct Case {
        int tag;
        QVariant expected;
        const char* caption;
    };
    // Each tag is also the column index, as the index(1, c.tag) call below shows. The caption is
    // both the failure label and the expected header text.
    const Case cases[] = {
        {TCustomDataSource_Sgrs::ctNr, 2u, "Nr"},
        {TCustomDataSource_Sgrs::ctName, QString("K2"), "Name"},
        {TCustomDataSource_Sgrs::ctAmber, 4u, "Gelb"},
        {TCustomDataSource_Sgrs::ctRedAmber, 1u, "Rot"},
        {TCustomDataSource_Sgrs::ctMinRed, 2u, "Min. Rot"},
        {TCustomDataSource_Sgrs::ctGreen, 20u, "Grün"},
        {TCustomDataSource_Sgrs::ctMinGreen, 6u, "Min. Grün"},
        {TCustomDataSource_Sgrs::ctRedClearance, 3u, "Rot Cl."},
    };
    EXPECT_EQ(ds_.rowCount(), 2);
    EXPECT_EQ(ds_.columnCount(), 8);
    for (const Case& c : cases) {
        EXPECT_EQ(ds_.GetValue(1, c.tag), c.expected) << c.caption;
        EXPECT_EQ(ds_.data(ds_.index(1, c.tag)), c.expected) << c.caption;
        EXPECT_EQ(ds_.headerData(c.tag, Qt::Horizontal).toString().toStdString(), c.caption);
    }
    // There are 8 columns (tags 0 to 7) and 2 records, so column 8 and record 2 are each one past
    // the end and give an invalid QVariant.
    EXPECT_FALSE(ds_.GetValue(1, 8).isValid());
    EXPECT_FALSE(ds_.GetValue(2, 0).isValid());
    EXPECT_TRUE(ds_.flags(ds_.index(0, 0)) & Qt::ItemIsEditable);
}

TEST_F(DataSource, SettingNamesAndTimes) {
    struct Case {
        int tag;
        QVariant value;
        bool accepted;
        uint32_t (TSignalGroup::*field)() const;
        uint32_t expected;
    };
    // Cases run in order on record 0 (group 1). So the two refused rows find amber still at the 5
    // that the first row set: -1 and the text "drei" change nothing.
    const Case cases[] = {
        {TCustomDataSource_Sgrs::ctAmber, 5, true, &TSignalGroup::Amber, 5},
        {TCustomDataSource_Sgrs::ctRedAmber, 2, true, &TSignalGroup::RedAmber, 2},
        {TCustomDataSource_Sgrs::ctMinRed, 9, true, &TSignalGroup::MinRed, 9},
        {TCustomDataSource_Sgrs::ctGreen, 33, true, &TSignalGroup::Green, 33},
        {TCustomDataSource_Sgrs::ctMinGreen, 0, true, &TSignalGroup::MinGreen, 0},
        {TCustomDataSource_Sgrs::ctRedClearance, 4, true, &TSignalGroup::RedClearance, 4},
        {TCustomDataSource_Sgrs::ctAmber, -1, false, &TSignalGroup::Amber, 5},
        {TCustomDataSource_Sgrs::ctAmber, QString("drei"), false, &TSignalGroup::Amber, 5},
    };
    const TSignalGroup* g = list_.GetSignalGroup(0);
    for (const Case& c : cases) {
        EXPECT_EQ(ds_.setData(ds_.index(0, c.tag), c.value), c.accepted) << c.tag;
        EXPECT_EQ((g->*c.field)(), c.expected) << c.tag;
    }
    // The spy is made after the loop, so it counts only the name change's dataChanged, which must
    // come exactly once.
    QSignalSpy changed(&ds_, &QAbstractItemModel::dataChanged);
    EXPECT_TRUE(ds_.setData(ds_.index(0, TCustomDataSource_Sgrs::ctName), QString("Fußgänger")));
    EXPECT_EQ(g->Name(), "Fußgänger");
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(DataSource, TheNumberCheck) {
    // An old group renumbered keeps its original number; a new one does not.
    EXPECT_TRUE(ds_.SetValue(1, TCustomDataSource_Sgrs::ctNr, 7));
    EXPECT_EQ(list_.GetSignalGroup(1)->Nr(), 7u);
    EXPECT_EQ(list_.GetSignalGroup(1)->OrigNr(), 2u);
    // AppendRecord returns the new record's index. The new group gets one above the largest
    // number, here 7 + 1 = 8.
    const int added = ds_.AppendRecord();
    TSignalGroup* fresh = list_.GetSignalGroup(added);
    EXPECT_EQ(fresh->Nr(), 8u);
    EXPECT_TRUE(ds_.SetValue(added, TCustomDataSource_Sgrs::ctNr, 12));
    EXPECT_EQ(fresh->OrigNr(), 12u);

    struct Case {
        const char* name;
        int record;
        QVariant value;
        bool accepted;
        uint32_t expected;
    };
    // Each row works on the state the rows before it left. Record 1 stands at 7 until the third
    // row puts it back on 2, which then makes the last row's 2 a taken number.
    const Case cases[] = {
        {"a number another group has", 1, 1, false, 7},
        {"its own number", 1, 7, true, 7},
        {"back to its original number", 1, 2, true, 2},
        {"0 is no signal group number", 0, 0, false, 1},
        {"no number", 0, QString("x"), false, 1},
        {"a free number", 0, 30, true, 30},
        {"a new group onto an old group's number", added, 2, false, 12},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ds_.SetValue(c.record, TCustomDataSource_Sgrs::ctNr, c.value), c.accepted)
            << c.name;
        EXPECT_EQ(list_.GetSignalGroup(c.record)->Nr(), c.expected) << c.name;
    }
}

// A new group renumbered onto the original number of an old group that has another number now
// shares that original number; the old group must still not get the new group's number.
TEST_F(DataSource, TwoGroupsNeverShareANumber) {
    ASSERT_TRUE(ds_.SetValue(0, TCustomDataSource_Sgrs::ctNr, 3)); // old 1 is now 3
    const int added = ds_.AppendRecord();                          // new 4
    // The new group takes number 1, free since record 0 moved to 3, and its original number
    // follows to 1. Two groups now have original number 1.
    ASSERT_TRUE(ds_.SetValue(added, TCustomDataSource_Sgrs::ctNr, 1));
    ASSERT_EQ(list_.GetSignalGroup(added)->OrigNr(), 1u);
    EXPECT_FALSE(ds_.SetValue(0, TCustomDataSource_Sgrs::ctNr, 1));
    EXPECT_EQ(list_.GetSignalGroup(0)->Nr(), 3u);
}

TEST_F(DataSource, AppendInsertAndDelete) {
    QSignalSpy inserted(&ds_, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&ds_, &QAbstractItemModel::rowsRemoved);
    // The largest number is 2, so the appended group is record 2 with number 3. Unlike the
    // fixture's groups, it is not in edit mode.
    EXPECT_EQ(ds_.AppendRecord(), 2);
    const TSignalGroup* appended = ds_.GetSignalGroup(2);
    EXPECT_EQ(appended->Nr(), 3u);
    EXPECT_TRUE(appended->IsNew());
    EXPECT_FALSE(appended->EditModus());
    EXPECT_EQ(ds_.RecordIndexOf(appended), 2);

    // Inserting at the front gets number 4 (largest 3 + 1) and shifts the appended group from
    // record 2 to 3. Each add sends one rowsInserted.
    EXPECT_EQ(ds_.InsertRecord(0), 0);
    EXPECT_EQ(ds_.GetSignalGroup(0)->Nr(), 4u);
    EXPECT_EQ(ds_.RecordCount(), 4);
    EXPECT_EQ(ds_.RecordIndexOf(appended), 3);
    EXPECT_EQ(inserted.count(), 2);

    // After the insert, record 1 is group 1. Record 9 does not exist, so that delete removes
    // nothing and sends no rowsRemoved.
    ds_.DeleteRecord(1); // old group 1
    EXPECT_EQ(list_.IndexBySG_No(1), -1);
    ds_.DeleteRecord(9);
    EXPECT_EQ(ds_.RecordCount(), 3);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(ds_.RecordIndexOf(nullptr), -1);
}

// The simulator holds signal group numbers as signed 32-bit numbers above 0: the add finds no
// number above the largest one, and a larger number cannot be typed.
TEST_F(DataSource, NumbersStayWithinWhatTheSimulatorHolds) {
    // 2147483648 is one past the largest signed 32-bit number and is refused. 2147483647 is
    // accepted and leaves no free number above it.
    EXPECT_FALSE(ds_.SetValue(1, TCustomDataSource_Sgrs::ctNr, 2147483648LL));
    EXPECT_TRUE(ds_.SetValue(1, TCustomDataSource_Sgrs::ctNr, 2147483647));
    EXPECT_EQ(list_.GetSignalGroup(1)->Nr(), 2147483647u);
    QSignalSpy inserted(&ds_, &QAbstractItemModel::rowsInserted);
    // With 2147483647 as the largest number, both adds return -1 without adding a row or sending
    // rowsInserted.
    EXPECT_EQ(ds_.AppendRecord(), -1);
    EXPECT_EQ(ds_.InsertRecord(0), -1);
    EXPECT_EQ(ds_.RecordCount(), 2);
    EXPECT_EQ(inserted.count(), 0);
    // A number below it again makes room.
    EXPECT_TRUE(ds_.SetValue(1, TCustomDataSource_Sgrs::ctNr, 2147483646));
    // The largest number is now 2147483646, so the append gets 2147483647.
    EXPECT_EQ(ds_.AppendRecord(), 2);
    EXPECT_EQ(ds_.GetSignalGroup(2)->Nr(), 2147483647u);
}

TEST(DataSourceWithoutList, DoesNothing) {
    // A model never given a list answers every call with its empty result (0, -1, an invalid
    // value, false or nullptr), and the delete does nothing.
    TCustomDataSource_Sgrs ds;
    EXPECT_EQ(ds.RecordCount(), 0);
    EXPECT_EQ(ds.rowCount(), 0);
    EXPECT_EQ(ds.AppendRecord(), -1);
    EXPECT_EQ(ds.InsertRecord(0), -1);
    ds.DeleteRecord(0);
    EXPECT_FALSE(ds.GetValue(0, 0).isValid());
    EXPECT_FALSE(ds.SetValue(0, 1, QString("x")));
    EXPECT_EQ(ds.GetSignalGroup(0), nullptr);
    EXPECT_EQ(ds.RecordIndexOf(nullptr), -1);
}

} // namespace
