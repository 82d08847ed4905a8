// The signal group dialog: the controller's signal groups in a table, to add, delete, renumber,
// rename and time, or to take from the VELX server.
#pragma once

#include <QDialog>

#include <cstdint>
#include <memory>

class QAction;
class QGroupBox;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;
class QToolBar;
class TConfigServer;
class TCustomDataSource_Sgrs;
class TSignalControl;

class TDlgVissimSgr : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kMinWidth = 540;
    static constexpr int kMinHeight = 502;

    // Runs the dialog for the record; 1 when there was a record (confirmed or not), else 0.
    // Anything but "OK" restores the groups of the opening moment. The groups are taken from
    // the server through AServer; without it, through the record's list's.
    static int32_t Execute(TSignalControl* AOwner, uint32_t ASC_No);
    static int32_t Execute(TSignalControl* AOwner, uint32_t ASC_No, TConfigServer& AServer);

    explicit TDlgVissimSgr(QWidget* AOwner = nullptr);
    ~TDlgVissimSgr() override;

    TSignalControl* SignalControl() const { return FSignalControl; }
    // The record's server is its list's unless SetServer names another afterwards.
    void SetSignalControl(TSignalControl* AValue);
    TConfigServer* Server() const { return FServer; }
    void SetServer(TConfigServer* AValue) { FServer = AValue; }
    TCustomDataSource_Sgrs* DataSource() const { return FDSSgrs.get(); }
    // The record index of the focused row, -1 when there is none.
    int FocusedRecordIndex() const;

    // Controls (open to the tests).
    QToolBar* barSgr = nullptr;
    QAction* acAdd = nullptr;
    QAction* acDel = nullptr;
    QAction* acImport = nullptr;
    QGroupBox* gbSgr = nullptr;
    QTableView* tvSgr = nullptr;
    QSortFilterProxyModel* tvSgrSorted = nullptr;
    QWidget* paButtons = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

  public slots:
    void btnOKClick();
    void acAddExecute();
    void acDelExecute();
    void acImportExecute();

  private:
    void FocusRecord(int ARecordIndex);
    void FitColumns();

    TSignalControl* FSignalControl = nullptr;
    TConfigServer* FServer = nullptr;
    std::unique_ptr<TCustomDataSource_Sgrs> FDSSgrs;
};
