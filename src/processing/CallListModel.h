#pragma once

// The call list: one row per call, six text columns, in the order the list shows them. The model
// sorts itself, holds the selected row and the two per-row marks of the e-mail handling; the main
// window shows it in a table view.

#include <QAbstractTableModel>
#include <QString>
#include <QStringView>
#include <QVariant>

#include <memory>
#include <vector>

class CallListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column : int {
        NameColumn = 0,            // the shown name, with the phone label in parentheses
        TimeColumn = 1,            // short time and abbreviated date, made from DateCodeColumn
        TelephoneColumn = 2,       // the shown number
        DateCodeColumn = 3,        // the SQL date-time text; the sort key of TimeColumn
        ReceivedNumberColumn = 4,  // the number as received
        ReceivedNameColumn = 5,    // the name as received
    };
    static constexpr int ColumnCount = 6;

    enum Role : int {
        PendingMailRole = Qt::UserRole + 1,  // bool: the call's e-mail waits to be sent
        SentMailRole,                        // bool: the call's e-mail was sent
    };

    // The stored texts of one row. The Time column has no text of its own: it is the display
    // form of the DateCode text, made when it is read.
    struct RowTexts
    {
        QString name;
        QString telephone;
        QString dateCode;
        QString receivedNumber;
        QString receivedName;
    };

    explicit CallListModel(QObject *parent = nullptr);
    ~CallListModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Sorts every row and makes (column, order) the list's sort. The Time column compares the
    // DateCode texts character by character; the other columns compare their own texts without
    // regard to case. Rows that compare equal keep their order. The selected row and persistent
    // indexes follow their rows.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    int sortColumn() const { return mSortColumn; }
    Qt::SortOrder sortOrder() const { return mSortOrder; }

    // Appends one row, which becomes the last row; returns its index. No mark is set.
    int appendRow(const RowTexts &texts);
    int appendRow(QStringView name, QStringView telephone, QStringView dateCode, QStringView receivedNumber,
                  QStringView receivedName);
    // Adds one row and sorts the list by its current sort, in one step: the row goes where a
    // stable sort puts a row appended last. Returns the row's index.
    int addRowSorted(QStringView name, QStringView telephone, QStringView dateCode, QStringView receivedNumber,
                     QStringView receivedName);
    // Deletes every row; no row is selected afterwards.
    void removeAllRows();

    // Filling the list in one go: rows appended between the two calls reach the views as one
    // model reset. Used by the start-up load.
    void beginLoading();
    void endLoading();

    // The text of a cell; empty outside the list.
    QString cell(int row, int column) const;
    // Replaces a cell's text. The Time column cannot be written (it follows DateCode); a row or
    // column outside the list is ignored. The marks of the row stay.
    void setCell(int row, int column, const QString &text);

    // The pending-mail mark (column DateCode in italics) and the sent-mail picture (column Name).
    bool pendingMail(int row) const;
    void setPendingMail(int row, bool on);
    bool sentMailPicture(int row) const;
    void setSentMailPicture(int row, bool on);

    // How the marks look, chosen by the window that shows the list: the font of a pending-mail
    // cell and the picture of a row whose e-mail was sent. Empty: no look of its own.
    void setMarkAppearance(const QVariant &pendingMailFont, const QVariant &sentMailPicture);

    // The selected row, -1 for none. Every set announces selectionChanged, also when the row was
    // already selected; a row outside the list means none.
    int selectedRow() const { return mSelected; }
    void setSelectedRow(int row);

    // Asks the views to scroll so that this row is the top visible row, as far as they can.
    void scrollToRow(int row);

signals:
    void selectionChanged(int row);
    void scrollRequested(int row);

private:
    class TextStore;
    class Row;
    struct RowStore;

    const Row &rowAt(int displayRow) const;
    Row &rowAt(int displayRow);
    bool validRow(int row) const { return row >= 0 && row < rowCount(); }
    bool before(quint32 a, quint32 b) const;  // storage rows a and b in the current sort
    void fullSort();
    bool sortByDateCodeKeys();
    void insertTailRows();
    void emitRowChanged(int row, int column, const QList<int> &roles);

    std::unique_ptr<TextStore> mStore;  // the rows' texts
    size_t mUnusedBytes = 0;            // texts in the store that no row uses any more
    std::unique_ptr<RowStore> mRows;    // the rows, in order of appending ("storage rows")
    std::vector<quint32> mOrder;        // display row -> storage row
    int mSortedCount = 0;               // display rows [0, mSortedCount) are in the current sort's order
    int mSortColumn = TimeColumn;
    Qt::SortOrder mSortOrder = Qt::AscendingOrder;
    int mSelected = -1;
    bool mLoading = false;
    QVariant mPendingMailFont;
    QVariant mSentMailPicture;
};
