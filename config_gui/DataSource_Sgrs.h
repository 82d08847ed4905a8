// The table model of the signal group dialog: one record per group of a signal group list, in
// list order; the record index is the group's position.
#pragma once

#include <QAbstractTableModel>

#include <functional>

class TSignalGroup;
class TSignalGroupList;

class TCustomDataSource_Sgrs : public QAbstractTableModel {
    Q_OBJECT
  public:
    // The columns by tag: number, name and the six times (the "Rot" column is the red-amber
    // time).
    enum TColumnTag {
        ctNr,
        ctName,
        ctAmber,
        ctRedAmber,
        ctMinRed,
        ctGreen,
        ctMinGreen,
        ctRedClearance,
        ctCount
    };

    TCustomDataSource_Sgrs() = default;

    void SetSignalGroupList(TSignalGroupList* AValue);
    TSignalGroupList* SignalGroupList() const { return FSgrs; }

    // A new group at the end; its position, -1 without a list or (with a beep) when no number
    // the simulator can hold is left.
    int AppendRecord();
    // A new group placed at that position; the position, -1 as for AppendRecord.
    int InsertRecord(int ARecordIndex);
    void DeleteRecord(int ARecordIndex);
    int RecordCount() const;
    QVariant GetValue(int ARecordIndex, int ATag) const;
    // False when the value is refused (a number another group has, a value that is no whole
    // number of the field's range).
    bool SetValue(int ARecordIndex, int ATag, const QVariant& AValue);

    virtual TSignalGroup* GetSignalGroup(int ARecordIndex) const;
    virtual int RecordIndexOf(const TSignalGroup* ASignalGroup) const;

    // Changes the list behind the model's back and then tells the views.
    void ChangeList(const std::function<void()>& AChange);
    // Tells the views that everything may have changed.
    void DataChanged();

    // QAbstractTableModel
    int rowCount(const QModelIndex& AParent = QModelIndex()) const override;
    int columnCount(const QModelIndex& AParent = QModelIndex()) const override;
    QVariant data(const QModelIndex& AIndex, int ARole = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& AIndex, const QVariant& AValue,
                 int ARole = Qt::EditRole) override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation,
                        int ARole = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& AIndex) const override;

  private:
    TSignalGroupList* FSgrs = nullptr;
};
