// The signal group dialog, opened through the library's command 3 and driven through its tool
// bar and grid; what the simulator then learns through the get-values.
#include "DlgTestSupport.h"

#include "config_gui/DataSource_Sgrs.h"
#include "config_gui/VissimDlgList.h"
#include "config_gui/VissimDlgSgr.h"
#include "support/StringUtils.h"

#include <QAction>
#include <QDir>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QStyle>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace {

using dlgtest::kHost;
using dlgtest::ModalAnswers;
using dlgtest::Snapshot;

// The signal control that every test in this file works on: command 0 creates it in SetUp, and its
// number appears in the window title.
constexpr unsigned kSc = 101;

// Turns a Qt string into a std::string so it can be compared with plain string literals in the
// expectations.
std::string Text(const QString& AText) {
    return AText.toStdString();
}

// The numbers of the grid's rows, top to bottom.
std::vector<uint32_t> Rows(const TDlgVissimSgr& ADialog) {
    std::vector<uint32_t> rows;
    // The view's own model is what it displays, so rows are read in display order, after any
    // sorting the dialog applies.
    const QAbstractItemModel* model = ADialog.tvSgr->model();
    for (int row = 0; row < model->rowCount(); ++row)
        rows.push_back(model->index(row, 0).data().toUInt());
    return rows;
}

// Searches column 0 for the group number and returns -1 when it is not there; that gives EditCell
// an invalid index, and its assertion then stops the helper.
int RowOf(const TDlgVissimSgr& ADialog, uint32_t ANumber) {
    const QAbstractItemModel* model = ADialog.tvSgr->model();
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->index(row, 0).data().toUInt() == ANumber) return row;
    return -1;
}

// Types a value into a cell through the grid's editor and confirms it with Enter.
void EditCell(TDlgVissimSgr& ADialog, uint32_t ANumber, int AColumn, const QString& AValue) {
    const QModelIndex index = ADialog.tvSgr->model()->index(RowOf(ADialog, ANumber), AColumn);
    ASSERT_TRUE(index.isValid()) << ANumber;
    ADialog.tvSgr->setCurrentIndex(index);
    // The editor the grid opens is a child of the viewport, which is why the search below looks
    // there.
    ADialog.tvSgr->edit(index);
    // The editor the grid just opened (closed ones are gone, see below).
    QWidget* editor = nullptr;
    // A spin box holds an inner QLineEdit, so the parent check skips that inner line and finds the
    // spin box itself; if several widgets match, the last visible one is taken.
    for (QWidget* w : ADialog.tvSgr->viewport()->findChildren<QWidget*>())
        if (w->isVisible() && (qobject_cast<QLineEdit*>(w) || qobject_cast<QSpinBox*>(w)) &&
            !qobject_cast<QSpinBox*>(w->parentWidget()))
            editor = w;
    ASSERT_NE(editor, nullptr);
    // Number columns are edited in a spin box whose text must be centred; the name column uses a
    // plain line edit.
    if (auto* spin = qobject_cast<QSpinBox*>(editor)) {
        EXPECT_EQ(spin->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
        // Selecting everything first makes the typed text replace the old value instead of being
        // added to it.
        spin->selectAll();
    } else {
        qobject_cast<QLineEdit*>(editor)->selectAll();
    }
    QTest::keyClicks(editor, AValue);
    QTest::keyClick(editor, Qt::Key_Return);
    // Posted events are served first. Then the closed editor's deferred deletion is carried out,
    // so that the next call's search of the viewport cannot find a stale editor.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Each test registers groups through the set-values, opens the dialog with command 3, drives it
// through a callback, and then reads what the simulator would learn through the get-values.
class SignalGroupDialog : public ::testing::Test {
  protected:
    // One server serves the whole suite; only tests that call UseServer point the record at it.
    static void SetUpTestSuite() { server_.StartWithSupply("dlg-groups", dlgtest::Supply()); }
    static void TearDownTestSuite() { server_.Stop(); }

    void SetUp() override {
        // Command 0 must answer 1 and create the record for kSc; the lookup that follows depends
        // on it.
        ASSERT_EQ(root_.SignalGUIExecuteCommand(0, kSc), 1);
        sc_ = root_.SignalControlList().SignalControlBySC_No(kSc);
        sc_->SetZNr(7);
        sc_->SetFNr(1);
        sc_->SetVELXServerIP(kHost);
        // A free port with nothing listening, plus a start command that cannot run. An import can
        // therefore neither reach a server nor start one unless the test calls UseServer.
        sc_->SetVELXServerPort(velxtest::FreePort());
        sc_->SetVELXServer("/nonexistent/velx-server");
        sc_->SetDataFile1("k101.xml");
    }
    void Register(const std::vector<std::pair<int, const char*>>& AGroups) {
        for (const auto& [no, name] : AGroups) {
            // The first call passes the group's number; the second sets the name under that
            // number. Both must answer 1.
            ASSERT_EQ(root_.SignalGUISetValue(301, kSc, 0, 0, no, 0.0, nullptr), 1);
            // The simulator's texts are 8-bit.
            ASSERT_EQ(root_.SignalGUISetValue(302, kSc, static_cast<unsigned>(no), 0, 0, 0.0,
                                              support::WideToAnsi(name).c_str()),
                      1);
        }
    }
    // The hook runs when the library would show the dialog modally: it shows the window, drives
    // it, and its return becomes the dialog's result. Run itself returns command 3's answer.
    // ADrive is captured by reference, which works because the hook only runs during this call.
    int Run(const std::function<int(TDlgVissimSgr&)>& ADrive) {
        answers_.groups = [&](TDlgVissimSgr& d) {
            dlgtest::ShowWindow(d);
            return ADrive(d);
        };
        return root_.SignalGUIExecuteCommand(3, kSc);
    }
    int Get(unsigned type, unsigned idx1) {
        // Starts at -1, so a get-value call that never writes the value is visible in the test's
        // result.
        int value = -1;
        EXPECT_EQ(root_.SignalGUIGetValue(type, kSc, idx1, 0, &value, nullptr, nullptr), 1);
        return value;
    }
    std::string Name(unsigned number) {
        // A 256-byte buffer, starting empty; the 8-bit text is converted back on return, so
        // umlauts can be compared with the test's literals.
        char text[256] = "";
        EXPECT_EQ(root_.SignalGUIGetValue(302, kSc, number, 0, nullptr, nullptr, text), 1);
        return support::AnsiToWide(text);
    }
    double Time(unsigned type, unsigned number) {
        double value = -1;
        EXPECT_EQ(root_.SignalGUIGetValue(type, kSc, number, 0, nullptr, &value, nullptr), 1);
        return value;
    }
    // Must run before Run: it fails if the shared server is not up, then points the port and the
    // input path at that server.
    void UseServer() {
        ASSERT_TRUE(server_.Check());
        sc_->SetVELXServerPort(server_.Port());
        sc_->SetInputPath(server_.DataDir());
    }

    static velxtest::SharedServer server_;
    ModalAnswers answers_;
    TVissimDlgList root_;
    TSignalControl* sc_ = nullptr;
};
// The definition of the static server shared by the suite.
velxtest::SharedServer SignalGroupDialog::server_;

int ClickOK(TDlgVissimSgr& ADialog) {
    // The result is read right after the click; it is Accepted only if OK's handler accepted the
    // dialog.
    QTest::mouseClick(ADialog.btnOK, Qt::LeftButton);
    return ADialog.result();
}

TEST_F(SignalGroupDialog, TheGridShowsTheGroupsSortedByNumber) {
    // Registered out of order on purpose. The grid must sort the groups to 1, 3, 5, and the
    // umlauts must survive the round trip through the 8-bit code page.
    Register({{5, "K5"}, {1, "K1"}, {3, "F3 Fußgänger"}});
    Run([](TDlgVissimSgr& d) {
        EXPECT_EQ(Text(d.windowTitle()), "Signalgruppen (Signalcontrol: 101)");
        EXPECT_GE(d.minimumWidth(), 540);
        EXPECT_GE(d.minimumHeight(), 502);
        EXPECT_EQ(Rows(d), std::vector<uint32_t>({1, 3, 5}));
        EXPECT_EQ(Text(d.tvSgr->model()->index(1, 1).data().toString()), "F3 Fußgänger");
        QStringList captions;
        for (int c = 0; c < d.tvSgr->model()->columnCount(); ++c)
            captions << d.tvSgr->model()->headerData(c, Qt::Horizontal).toString();
        EXPECT_EQ(Text(captions.join('|')), "Nr|Name|Gelb|Rot|Min. Rot|Grün|Min. Grün|Rot Cl.");
        EXPECT_EQ(d.tvSgr->columnWidth(0), 40);
        EXPECT_EQ(d.tvSgr->columnWidth(1), 140);
        EXPECT_EQ(d.tvSgr->columnWidth(7), 55);
        d.tvSgr->setCurrentIndex(d.tvSgr->model()->index(1, 1));
        EXPECT_TRUE(QDir().mkpath(SCREENSHOT_DIR));
        EXPECT_TRUE(d.grab().save(QDir(SCREENSHOT_DIR).filePath("signal_group_dialog.png")));
        // Shrinking the name column to 20 pixels is refused below its minimum, so the width ends
        // at 60.
        d.tvSgr->horizontalHeader()->resizeSection(1, 20);
        EXPECT_EQ(d.tvSgr->columnWidth(1), 60) << "the name column keeps its minimum";
        EXPECT_FALSE(d.tvSgr->horizontalHeader()->sectionsMovable());
        EXPECT_TRUE(d.tvSgr->verticalHeader()->isVisible());
        EXPECT_EQ(d.tvSgr->verticalHeader()->sectionResizeMode(0), QHeaderView::Interactive)
            << "the row height can be changed";
        EXPECT_EQ(Text(d.barSgr->windowTitle()), "Signalgruppen");
        EXPECT_FALSE(d.barSgr->isMovable());
        for (QAction* action : {d.acAdd, d.acDel, d.acImport}) {
            EXPECT_TRUE(action->text().isEmpty());
            EXPECT_FALSE(action->icon().isNull());
            // A picture of its own for the disabled state.
            EXPECT_NE(action->icon().pixmap(20, QIcon::Normal).toImage(),
                      action->icon().pixmap(20, QIcon::Disabled).toImage());
        }
        EXPECT_EQ(d.barSgr->iconSize(), QSize(20, 20));
        // Rejected, so nothing of this session is stored.
        return QDialog::Rejected;
    });
}

// Every caption reads in full at the default font, and every column is in view, also with a
// vertical scroll bar.
TEST_F(SignalGroupDialog, EveryCaptionReadsInFull) {
    std::vector<std::string> names;
    // Thirty groups are enough rows to need a vertical scroll bar, which the test asserts further
    // down.
    for (int no = 1; no <= 30; ++no)
        names.push_back("K" + std::to_string(no));
    for (int no = 1; no <= 30; ++no)
        Register({{no, names[static_cast<std::size_t>(no - 1)].c_str()}});
    Run([](TDlgVissimSgr& d) {
        const QHeaderView* header = d.tvSgr->horizontalHeader();
        const QFontMetrics metrics(header->font());
        // The header style's margin applies on both sides of a caption, hence twice the margin in
        // the width check.
        const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        // The widths the dialog sets for the eight columns, in column order; no column may end up
        // narrower.
        const int written[] = {40, 140, 55, 55, 55, 55, 55, 55};
        for (int c = 0; c < d.tvSgr->model()->columnCount(); ++c) {
            const QString caption = d.tvSgr->model()->headerData(c, Qt::Horizontal).toString();
            EXPECT_GE(d.tvSgr->columnWidth(c), metrics.horizontalAdvance(caption) + 2 * margin)
                << Text(caption);
            EXPECT_GE(d.tvSgr->columnWidth(c), written[c]) << Text(caption);
        }
        EXPECT_GT(d.tvSgr->verticalScrollBar()->maximum(), 0);
        EXPECT_EQ(d.tvSgr->horizontalScrollBar()->maximum(), 0) << "a column out of view";
        // Maps the viewport's origin into dialog coordinates, then adds column 7's offset and
        // width. The result is the right edge of the last column, measured in the window.
        const int lastColumnEnd = d.tvSgr->viewport()->mapTo(&d, QPoint(0, 0)).x() +
                                  d.tvSgr->columnViewportPosition(7) + d.tvSgr->columnWidth(7);
        EXPECT_LE(lastColumnEnd, d.width()) << "the window cuts the grid";
        // The same edge must also lie inside the viewport, so the vertical scroll bar does not
        // cover the last column.
        EXPECT_LE(d.tvSgr->columnViewportPosition(7) + d.tvSgr->columnWidth(7),
                  d.tvSgr->viewport()->width());
        EXPECT_TRUE(QDir().mkpath(SCREENSHOT_DIR));
        EXPECT_TRUE(
            d.grab().save(QDir(SCREENSHOT_DIR).filePath("signal_group_dialog_captions.png")));
        return QDialog::Rejected;
    });
}

TEST_F(SignalGroupDialog, AddGivesANewGroupWithDefaultTimes) {
    Register({{1, "K1"}, {2, "K2"}});
    Run([](TDlgVissimSgr& d) {
        // With groups 1 and 2, the new group gets number 3, is appended as the third row, and
        // becomes the current row.
        d.acAdd->trigger();
        EXPECT_EQ(Rows(d), std::vector<uint32_t>({1, 2, 3}));
        const QAbstractItemModel* m = d.tvSgr->model();
        std::vector<QVariant> cells;
        for (int c = 0; c < m->columnCount(); ++c)
            cells.push_back(m->index(2, c).data());
        // The cells in column order: the number, an empty name, then the default times shown under
        // Gelb, Rot, Min. Rot, Grün, Min. Grün and Rot Cl.
        EXPECT_EQ(cells, std::vector<QVariant>({3u, QString(), 3u, 0u, 0u, 0u, 5u, 2u}));
        EXPECT_EQ(d.tvSgr->currentIndex().row(), 2);
        return ClickOK(d);
    });
    EXPECT_EQ(Get(331, 0), 1);
    EXPECT_EQ(Get(332, 0), 3);
    EXPECT_EQ(Name(3), "");
    EXPECT_EQ(Time(313, 3), 5.0);
}

TEST_F(SignalGroupDialog, EditingInTheGridAndWhatTheSimulatorLearns) {
    Register({{1, "K1"}, {2, "K2"}});
    Run([](TDlgVissimSgr& d) {
        // Group 2 cannot take number 1 because 1 is already used; the row keeps its number.
        EditCell(d, 2, TCustomDataSource_Sgrs::ctNr, "1");
        EXPECT_EQ(Rows(d), std::vector<uint32_t>({1, 2})) << "1 is taken";
        // Re-entering the row's own number leaves everything as it was.
        EditCell(d, 2, TCustomDataSource_Sgrs::ctNr, "2");
        EXPECT_EQ(Rows(d), std::vector<uint32_t>({1, 2}));
        // A free number is accepted, and the grid re-sorts; later edits address the row by its new
        // number, 7.
        EditCell(d, 2, TCustomDataSource_Sgrs::ctNr, "7");
        EXPECT_EQ(Rows(d), std::vector<uint32_t>({1, 7}));
        EditCell(d, 7, TCustomDataSource_Sgrs::ctName, "K7 Nord");
        EditCell(d, 7, TCustomDataSource_Sgrs::ctAmber, "4");
        EditCell(d, 7, TCustomDataSource_Sgrs::ctRedAmber, "1");
        EditCell(d, 1, TCustomDataSource_Sgrs::ctRedClearance, "6");
        EditCell(d, 1, TCustomDataSource_Sgrs::ctGreen, "25");
        return ClickOK(d);
    });
    // The renumbering is reported once; then 7 is the number the simulator knows.
    EXPECT_EQ(Get(321, 2), 7);
    // Asking again about the old number answers 0, because the renumbering has already been
    // reported.
    EXPECT_EQ(Get(321, 2), 0);
    EXPECT_EQ(Get(321, 7), 7);
    EXPECT_EQ(Get(321, 1), 1);
    EXPECT_EQ(Get(331, 0), 0);
    EXPECT_EQ(Name(7), "K7 Nord");
    EXPECT_EQ(Time(311, 7), 4.0);
    EXPECT_EQ(Time(312, 7), 1.0);
    EXPECT_EQ(Time(315, 1), 6.0);
    EXPECT_EQ(Time(316, 1), 25.0);
}

TEST_F(SignalGroupDialog, DeletingAnOldGroup) {
    Register({{1, "K1"}, {2, "K2"}});
    Run([](TDlgVissimSgr& d) {
        // Delete acts on the current row, so the cursor is placed on group 2 first.
        d.tvSgr->setCurrentIndex(d.tvSgr->model()->index(RowOf(d, 2), 1));
        d.acDel->trigger();
        EXPECT_EQ(Rows(d), std::vector<uint32_t>({1}));
        return ClickOK(d);
    });
    EXPECT_EQ(Get(321, 2), 0);
    EXPECT_EQ(Get(321, 1), 1);
}

TEST_F(SignalGroupDialog, AbbrechenRestoresTheOpeningStateExactly) {
    Register({{1, "K1"}, {2, "K2"}, {4, "K4"}});
    // A first session that is confirmed: its state is the one to come back to.
    Run([](TDlgVissimSgr& d) {
        // The first session renumbers 4 to 9 and adds a group, then confirms. Its result is the
        // state that both cancelled sessions must restore.
        EditCell(d, 4, TCustomDataSource_Sgrs::ctNr, "9");
        d.acAdd->trigger();
        return ClickOK(d);
    });
    const auto opening = Snapshot(sc_->Sgrs());
    // Both ways of leaving without OK: the window's close and the Abbrechen button.
    for (bool close : {false, true}) {
        // Each session renumbers, renames, changes a time, deletes a group and adds two; none of
        // it may survive.
        Run([close](TDlgVissimSgr& d) {
            EditCell(d, 1, TCustomDataSource_Sgrs::ctNr, "3");
            EditCell(d, 3, TCustomDataSource_Sgrs::ctName, "anders");
            EditCell(d, 9, TCustomDataSource_Sgrs::ctMinGreen, "12");
            d.tvSgr->setCurrentIndex(d.tvSgr->model()->index(RowOf(d, 2), 0));
            d.acDel->trigger();
            d.acAdd->trigger();
            d.acAdd->trigger();
            if (close)
                d.close();
            else
                QTest::mouseClick(d.btnCancel, Qt::LeftButton);
            return d.result();
        });
        EXPECT_EQ(Snapshot(sc_->Sgrs()), opening) << (close ? "closed" : "Abbrechen");
    }
    // After both cancelled sessions, group 4 is still reported as renumbered to 9 from the
    // confirmed session.
    EXPECT_EQ(Get(321, 4), 9);
    EXPECT_EQ(Get(331, 0), 1);
}

TEST_F(SignalGroupDialog, ImportWithoutAnAnsweringServer) {
    Register({{1, "K1"}, {2, "K2"}});
    // Every message box is answered with Ok; its texts are collected in boxTexts for the checks
    // after the run.
    answers_.box = [](QMessageBox&) { return QMessageBox::Ok; };
    Run([](TDlgVissimSgr& d) {
        d.acImport->trigger();
        // The failed import leaves the grid's groups exactly as they were.
        EXPECT_EQ(Rows(d), std::vector<uint32_t>({1, 2}));
        return ClickOK(d);
    });
    ASSERT_EQ(answers_.boxTexts.size(), 1u);
    EXPECT_EQ(Text(answers_.boxTexts[0]), "Die Signalgruppen konnten nicht gelesen werden.");
    EXPECT_EQ(Get(321, 1), 1);
    EXPECT_EQ(Get(321, 2), 2);
}

TEST_F(SignalGroupDialog, ImportTakesTheServersGroupsAsNewOnes) {
    // Called before Register and Run, so that the import reaches the shared server and its supply
    // data.
    UseServer();
    Register({{1, "K1"}, {5, "K5"}});
    Run([](TDlgVissimSgr& d) {
        d.acImport->trigger();
        // The server's groups replace the registered 1 and 5: the grid then holds 1, 2 and 3 with
        // the server's names.
        EXPECT_EQ(Rows(d), std::vector<uint32_t>({1, 2, 3}));
        EXPECT_EQ(Text(d.tvSgr->model()->index(0, 1).data().toString()), "K1 & Rad");
        return ClickOK(d);
    });
    EXPECT_EQ(Get(331, 0), 3);
    std::vector<int> added;
    for (unsigned i = 0; i < 3; ++i)
        added.push_back(Get(332, i));
    // The added groups are reported in the order 2, 1, 3, not sorted by number.
    EXPECT_EQ(added, std::vector<int>({2, 1, 3}));
    EXPECT_EQ(Get(321, 1), 0) << "the simulator's group 1 is replaced by a new one";
    EXPECT_EQ(Get(321, 5), 0);
    EXPECT_EQ(Name(2), "K2 Süd");
}

TEST_F(SignalGroupDialog, AServerTheImportStartedIsStoppedAgain) {
    std::unique_ptr<velxtest::TempDir> data;
    // Gives the record a port and data directory for this test alone; the stopper below makes sure
    // a server on that port goes away at the end.
    const int port = dlgtest::OwnServer(*sc_, data);
    Register({{1, "K1"}});
    dlgtest::ServerStopper stopper(port);
    TDMStgMavo client;
    Run([](TDlgVissimSgr& d) {
        d.acImport->trigger();
        EXPECT_EQ(Rows(d), std::vector<uint32_t>({1, 2, 3}));
        return QDialog::Rejected;
    });
    bool stopped = false;
    // Polls up to 100 times, 100 ms apart (about 10 s), until nothing accepts a connection on the
    // port.
    for (int i = 0; i < 100 && !stopped; ++i) {
        stopped = !client.CheckConnect(kHost, port);
        if (!stopped) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(stopped);
    // The dialog was rejected after the import, so group 1 is reported unchanged.
    EXPECT_EQ(Get(321, 1), 1) << "Abbrechen after the import";
}

} // namespace
