#pragma once

// The call list as a Qt model: the rows of a CallListStore in a table of six text columns, in the
// order the list shows them. The model sorts itself, tells the views of every change, announces
// the selected row and the row to scroll to, and gives the two e-mail marks their look; the main
// window shows it in a table view.

#include "processing/CallListStore.h"

#include <QAbstractTableModel>
#include <QString>
#include <QStringView>
#include <QVariant>

#include <span>

class CallListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    using Column = CallListStore::Column;
    using enum CallListStore::Column;
    static constexpr int ColumnCount = CallListStore::ColumnCount;
    using CallerId = CallListStore::CallerId;

    enum Role : int {
        PendingMailRole = Qt::UserRole + 1,  // bool: the call's e-mail waits to be sent
        SentMailRole,                        // bool: the call's e-mail was sent
    };

    explicit CallListModel(QObject *parent = nullptr);
    ~CallListModel() override;

    // The rows behind the model. Every change goes through the model, so that the views hear of it.
    const CallListStore &store() const { return mStore; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Sorts every row and makes (column, order) the list's sort, as CallListStore describes. The
    // selected row and persistent indexes follow their rows.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    int sortColumn() const { return mStore.sortColumn(); }
    Qt::SortOrder sortOrder() const { return mStore.sortOrder(); }

    // Appends one row, which becomes the last row; returns its index. No mark is set.
    int appendRow(QStringView name, QStringView telephone, QStringView dateCode, QStringView receivedNumber,
                  QStringView receivedName);
    // The same in two steps, for many rows of few callers (CallListStore::caller and appendRow).
    CallerId caller(QStringView name, QStringView telephone, QStringView receivedNumber, QStringView receivedName)
    {
        return mStore.caller(name, telephone, receivedNumber, receivedName);
    }
    int appendRow(CallerId caller, quint64 dateKey);
    // Adds one row and sorts the list by its current sort, in one step: the row goes where a
    // stable sort puts a row appended last. Returns the row's index.
    int addRowSorted(QStringView name, QStringView telephone, QStringView dateCode, QStringView receivedNumber,
                     QStringView receivedName);
    // Adds several rows and sorts the list by its current sort, in one step: the rows go where a
    // stable sort puts rows appended last, in their order, and the views hear of one insertion and
    // one change of layout. With `pendingMail` each new row gets the pending-mail mark. Returns
    // the index of the last of them; -1 when there are none.
    using NewRow = CallListStore::NewRow;
    int addRowsSorted(std::span<const NewRow> rows, bool pendingMail);
    // Deletes every row; no row is selected afterwards.
    void removeAllRows();

    // Filling the list in one go: rows appended between the two calls reach the views as one
    // model reset. Used by the start-up load.
    void beginLoading();
    void endLoading();

    // The text of a cell; empty outside the list.
    QString cell(int row, int column) const { return mStore.cell(row, column); }
    // Replaces a cell's text. The Time column cannot be written (it follows DateCode); a row or
    // column outside the list is ignored. The marks of the row stay.
    void setCell(int row, int column, const QString &text);
    // Rewrites the shown name and number of every row from its received name and number, each
    // caller converted once (CallListStore::convertShownTexts).
    void convertShownTexts(const CallListStore::Conversion &convert);

    // The pending-mail mark (column DateCode in italics) and the sent-mail picture (column Name).
    bool pendingMail(int row) const { return mStore.pendingMail(row); }
    void setPendingMail(int row, bool on);
    bool sentMailPicture(int row) const { return mStore.sentMail(row); }
    void setSentMailPicture(int row, bool on);

    // How the marks look, chosen by the window that shows the list: the font of a pending-mail
    // cell and the picture of a row whose e-mail was sent. Empty: no look of its own.
    void setMarkAppearance(const QVariant &pendingMailFont, const QVariant &sentMailPicture);

    // The selected row, -1 for none. Every set announces selectionChanged, also when the row was
    // already selected; a row outside the list means none.
    int selectedRow() const { return mStore.selectedRow(); }
    void setSelectedRow(int row);

    // Asks the views to scroll so that this row is the top visible row, as far as they can.
    void scrollToRow(int row);

signals:
    void selectionChanged(int row);
    void scrollRequested(int row);

private:
    void placeUnsortedRows();
    void sortAll();
    void emitRowChanged(int row, int column, const QList<int> &roles);

    CallListStore mStore;
    bool mLoading = false;
    QVariant mPendingMailFont;
    QVariant mSentMailPicture;
};
