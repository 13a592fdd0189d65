#include "processing/CallListModel.h"

#include "processing/DateTexts.h"

#include <QAnyStringView>
#include <QLatin1StringView>
#include <QStringView>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>

namespace {

// The stored texts of a row, in this order.
enum Text : int { NameText, TelephoneText, DateCodeText, ReceivedNumberText, ReceivedNameText, TextCount };

// Which stored text a column shows, and which one it sorts by.
int textOfColumn(int column)
{
    switch (column) {
    case CallListModel::NameColumn:
        return NameText;
    case CallListModel::TimeColumn:
    case CallListModel::DateCodeColumn:
        return DateCodeText;
    case CallListModel::TelephoneColumn:
        return TelephoneText;
    case CallListModel::ReceivedNumberColumn:
        return ReceivedNumberText;
    case CallListModel::ReceivedNameColumn:
        return ReceivedNameText;
    default:
        return -1;
    }
}

// Rows appended since the last sort are put in place one by one up to this many; more rows get a
// full sort.
constexpr int insertionLimit = 32;

} // namespace

// Where the rows keep their texts: large blocks handed out piece by piece and freed together.
class CallListModel::TextStore
{
public:
    // `bytes` bytes, aligned for UTF-16.
    char *allocate(size_t bytes)
    {
        bytes = (bytes + 1) & ~size_t(1);
        mUsed += bytes;
        if (bytes > blockSize / 8) {
            mBlocks.emplace_back(new char[bytes]);
            return mBlocks.back().get();
        }
        if (bytes > mLeft) {
            mBlocks.emplace_back(new char[blockSize]);
            mFree = mBlocks.back().get();
            mLeft = blockSize;
        }
        char *piece = mFree;
        mFree += bytes;
        mLeft -= bytes;
        return piece;
    }

    size_t used() const { return mUsed; }

private:
    static constexpr size_t blockSize = size_t(1) << 20;
    std::vector<std::unique_ptr<char[]>> mBlocks;
    char *mFree = nullptr;
    size_t mLeft = 0;
    size_t mUsed = 0;
};

// One row's texts, one after the other in the text store: Latin-1, one byte a character, when
// every character fits, otherwise UTF-16. A million rows must fit in a few hundred megabytes.
class CallListModel::Row
{
public:
    Row(TextStore &store, const std::array<QStringView, TextCount> &texts) { pack(store, texts); }

    QAnyStringView text(int k) const
    {
        const quint32 begin = k == 0 ? 0 : mEnd[k - 1];
        const qsizetype length = qsizetype(mEnd[k] - begin);
        if (mFlags & Wide)
            return QStringView(reinterpret_cast<const char16_t *>(mData) + begin, length);
        return QLatin1StringView(mData + begin, length);
    }

    // The bytes the row's texts take in the store.
    size_t bytes() const { return size_t(mEnd[TextCount - 1]) * (mFlags & Wide ? 2 : 1); }

    // Two rows' text k, character by character (case sensitive) or without regard to case.
    static int compare(const Row &a, const Row &b, int k, Qt::CaseSensitivity cs)
    {
        if (cs == Qt::CaseSensitive && !(a.mFlags & Wide) && !(b.mFlags & Wide)) {
            const QAnyStringView ta = a.text(k);
            const QAnyStringView tb = b.text(k);
            const qsizetype common = std::min(ta.size(), tb.size());
            if (const int c = common ? std::memcmp(ta.data(), tb.data(), size_t(common)) : 0)
                return c;
            return ta.size() < tb.size() ? -1 : (ta.size() > tb.size() ? 1 : 0);
        }
        return QAnyStringView::compare(a.text(k), b.text(k), cs);
    }

    // The digits of an SQL date-time text ("2026-03-21 14:05:07") as one number, which orders such
    // texts as comparing them character by character does; false for any other text.
    bool dateCodeKey(int k, quint64 &key) const
    {
        if (mFlags & Wide)
            return false;
        const QAnyStringView t = text(k);
        if (t.size() != 19)
            return false;
        static constexpr char form[] = "dddd-dd-dd dd:dd:dd";
        const auto *c = static_cast<const char *>(t.data());
        quint64 value = 0;
        for (int i = 0; i < 19; ++i) {
            if (form[i] != 'd') {
                if (c[i] != form[i])
                    return false;
            } else if (c[i] >= '0' && c[i] <= '9') {
                value = value * 10 + quint64(c[i] - '0');
            } else {
                return false;
            }
        }
        key = value;
        return true;
    }

    // Replaces text k; the row's old texts stay in the store unused.
    void setText(TextStore &store, int k, QStringView value)
    {
        std::array<QString, TextCount> copies;
        std::array<QStringView, TextCount> views;
        for (int i = 0; i < TextCount; ++i) {
            if (i != k)
                copies[size_t(i)] = text(i).toString();
            views[size_t(i)] = i == k ? value : QStringView(copies[size_t(i)]);
        }
        pack(store, views);
    }

    // Copies the row's texts into another store.
    void moveTo(TextStore &store)
    {
        char *data = store.allocate(bytes());
        std::copy(mData, mData + bytes(), data);
        mData = data;
    }

    bool flag(quint8 f) const { return mFlags & f; }
    void setFlag(quint8 f, bool on) { mFlags = on ? quint8(mFlags | f) : quint8(mFlags & ~f); }

    static constexpr quint8 Wide = 1;
    static constexpr quint8 PendingMail = 2;
    static constexpr quint8 SentMail = 4;

private:
    void pack(TextStore &store, const std::array<QStringView, TextCount> &texts)
    {
        quint32 total = 0;
        char16_t high = 0;
        for (int k = 0; k < TextCount; ++k) {
            const QStringView t = texts[size_t(k)];
            total += quint32(t.size());
            mEnd[k] = total;
            const char16_t *in = t.utf16();
            for (qsizetype i = 0; i < t.size(); ++i)
                high |= in[i];
        }
        const bool wide = high > 0xFF;
        setFlag(Wide, wide);
        char *data = store.allocate(bytes());
        if (wide) {
            auto *out = reinterpret_cast<char16_t *>(data);
            for (const QStringView t : texts)
                out = std::copy(t.utf16(), t.utf16() + t.size(), out);
        } else {
            char *out = data;
            for (const QStringView t : texts) {
                const char16_t *in = t.utf16();
                for (qsizetype i = 0; i < t.size(); ++i)
                    out[i] = char(in[i]);
                out += t.size();
            }
        }
        mData = data;
    }

    const char *mData = nullptr;   // in the model's text store
    quint32 mEnd[TextCount] = {};  // where each text ends, in characters
    quint8 mFlags = 0;
};

// The rows in order of appending; a deque, so that rows never move as the list grows.
struct CallListModel::RowStore
{
    std::deque<Row> rows;
};

CallListModel::CallListModel(QObject *parent)
    : QAbstractTableModel(parent)
    , mStore(std::make_unique<TextStore>())
    , mRows(std::make_unique<RowStore>())
{
}

CallListModel::~CallListModel() = default;

int CallListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(mOrder.size());
}

int CallListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

const CallListModel::Row &CallListModel::rowAt(int displayRow) const
{
    return mRows->rows[mOrder[size_t(displayRow)]];
}

CallListModel::Row &CallListModel::rowAt(int displayRow)
{
    return mRows->rows[mOrder[size_t(displayRow)]];
}

QVariant CallListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !validRow(index.row()) || index.column() >= ColumnCount)
        return {};
    const Row &row = rowAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return cell(index.row(), index.column());
    case Qt::FontRole:
        if (index.column() == DateCodeColumn && row.flag(Row::PendingMail))
            return mPendingMailFont;
        return {};
    case Qt::DecorationRole:
        if (index.column() == NameColumn && row.flag(Row::SentMail))
            return mSentMailPicture;
        return {};
    case PendingMailRole:
        return row.flag(Row::PendingMail);
    case SentMailRole:
        return row.flag(Row::SentMail);
    default:
        return {};
    }
}

QVariant CallListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case NameColumn:
        return QStringLiteral("Name");
    case TimeColumn:
        return QStringLiteral("Time");
    case TelephoneColumn:
        return QStringLiteral("Telephone");
    case DateCodeColumn:
        return QStringLiteral("DateCode");
    case ReceivedNumberColumn:
    case ReceivedNameColumn:
        return QString();
    default:
        return {};
    }
}

Qt::ItemFlags CallListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

QString CallListModel::cell(int row, int column) const
{
    if (!validRow(row))
        return {};
    const int k = textOfColumn(column);
    if (k < 0)
        return {};
    const QAnyStringView text = rowAt(row).text(k);
    if (column == TimeColumn)
        return Globals::CallListTimeText(Globals::ParseDateCode(text.toString()));
    return text.toString();
}

void CallListModel::setCell(int row, int column, const QString &text)
{
    const int k = textOfColumn(column);
    if (!validRow(row) || k < 0 || column == TimeColumn)
        return;
    Row &r = rowAt(row);
    mUnusedBytes += r.bytes();
    r.setText(*mStore, k, text);
    // Rewriting many rows (a refresh of the whole list) leaves their old texts behind: once they
    // are more than half of the store, the rows move to a new one.
    if (mUnusedBytes > (size_t(1) << 20) && mUnusedBytes > mStore->used() / 2) {
        auto store = std::make_unique<TextStore>();
        for (Row &each : mRows->rows)
            each.moveTo(*store);
        mStore = std::move(store);
        mUnusedBytes = 0;
    }
    if (k == textOfColumn(mSortColumn) && row < mSortedCount)
        mSortedCount = 0;
    if (column == DateCodeColumn)
        emitRowChanged(row, TimeColumn, {Qt::DisplayRole});
    emitRowChanged(row, column, {Qt::DisplayRole});
}

void CallListModel::emitRowChanged(int row, int column, const QList<int> &roles)
{
    const QModelIndex i = index(row, column);
    emit dataChanged(i, i, roles);
}

bool CallListModel::pendingMail(int row) const
{
    return validRow(row) && rowAt(row).flag(Row::PendingMail);
}

void CallListModel::setPendingMail(int row, bool on)
{
    if (!validRow(row))
        return;
    rowAt(row).setFlag(Row::PendingMail, on);
    emitRowChanged(row, DateCodeColumn, {Qt::FontRole, PendingMailRole});
}

bool CallListModel::sentMailPicture(int row) const
{
    return validRow(row) && rowAt(row).flag(Row::SentMail);
}

void CallListModel::setSentMailPicture(int row, bool on)
{
    if (!validRow(row))
        return;
    rowAt(row).setFlag(Row::SentMail, on);
    emitRowChanged(row, NameColumn, {Qt::DecorationRole, SentMailRole});
}

void CallListModel::setMarkAppearance(const QVariant &pendingMailFont, const QVariant &sentMailPicture)
{
    mPendingMailFont = pendingMailFont;
    mSentMailPicture = sentMailPicture;
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1), {Qt::FontRole, Qt::DecorationRole});
}

int CallListModel::appendRow(const RowTexts &texts)
{
    return appendRow(texts.name, texts.telephone, texts.dateCode, texts.receivedNumber, texts.receivedName);
}

int CallListModel::appendRow(QStringView name, QStringView telephone, QStringView dateCode, QStringView receivedNumber,
                             QStringView receivedName)
{
    const int r = rowCount();
    if (!mLoading)
        beginInsertRows(QModelIndex(), r, r);
    mRows->rows.emplace_back(*mStore,
                       std::array<QStringView, TextCount>{name, telephone, dateCode, receivedNumber, receivedName});
    mOrder.push_back(quint32(mRows->rows.size() - 1));
    if (!mLoading)
        endInsertRows();
    return r;
}

int CallListModel::addRowSorted(QStringView name, QStringView telephone, QStringView dateCode,
                                QStringView receivedNumber, QStringView receivedName)
{
    if (mLoading || mSortedCount != rowCount()) {
        // Not in order yet: append and sort everything, then find the row again.
        const QPersistentModelIndex added(index(appendRow(name, telephone, dateCode, receivedNumber, receivedName), 0));
        sort(mSortColumn, mSortOrder);
        return added.row();
    }
    // In order: one insertion where the sort puts the row, after the rows it compares equal to.
    mRows->rows.emplace_back(*mStore,
                       std::array<QStringView, TextCount>{name, telephone, dateCode, receivedNumber, receivedName});
    const auto storageRow = quint32(mRows->rows.size() - 1);
    const auto at = std::upper_bound(mOrder.begin(), mOrder.end(), storageRow,
                                     [this](quint32 value, quint32 element) { return before(value, element); });
    const int r = int(at - mOrder.begin());
    beginInsertRows(QModelIndex(), r, r);
    mOrder.insert(at, storageRow);
    if (mSelected >= r)
        ++mSelected;
    ++mSortedCount;
    endInsertRows();
    return r;
}

void CallListModel::removeAllRows()
{
    beginResetModel();
    mRows->rows.clear();
    mOrder.clear();
    mStore = std::make_unique<TextStore>();
    mUnusedBytes = 0;
    mSortedCount = 0;
    mSelected = -1;
    endResetModel();
    emit selectionChanged(mSelected);
}

void CallListModel::beginLoading()
{
    if (mLoading)
        return;
    beginResetModel();
    mLoading = true;
}

void CallListModel::endLoading()
{
    if (!mLoading)
        return;
    mLoading = false;
    endResetModel();
}

void CallListModel::setSelectedRow(int row)
{
    mSelected = validRow(row) ? row : -1;
    emit selectionChanged(mSelected);
}

void CallListModel::scrollToRow(int row)
{
    emit scrollRequested(row);
}

bool CallListModel::before(quint32 a, quint32 b) const
{
    const int k = textOfColumn(mSortColumn);
    const Qt::CaseSensitivity cs = k == DateCodeText ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const int c = Row::compare(mRows->rows[a], mRows->rows[b], k, cs);
    return mSortOrder == Qt::AscendingOrder ? c < 0 : c > 0;
}

void CallListModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= ColumnCount)
        return;
    if (column != mSortColumn || order != mSortOrder) {
        mSortColumn = column;
        mSortOrder = order;
        mSortedCount = 0;
    }
    const int unsorted = rowCount() - mSortedCount;
    if (unsorted <= 0)
        return;
    if (unsorted <= insertionLimit)
        insertTailRows();
    else
        fullSort();
}

// The rows after the sorted ones, each moved to where a stable sort puts it: after the rows it
// compares equal to.
void CallListModel::insertTailRows()
{
    const int n = rowCount();
    while (mSortedCount < n) {
        const int p = mSortedCount;
        const quint32 moving = mOrder[size_t(p)];
        const auto end = mOrder.begin() + p;
        const auto at = std::upper_bound(mOrder.begin(), end, moving,
                                         [this](quint32 value, quint32 element) { return before(value, element); });
        const int q = int(at - mOrder.begin());
        if (q != p) {
            beginMoveRows(QModelIndex(), p, p, QModelIndex(), q);
            std::rotate(at, end, end + 1);
            if (mSelected == p)
                mSelected = q;
            else if (mSelected >= q && mSelected < p)
                ++mSelected;
            endMoveRows();
        }
        ++mSortedCount;
    }
}

// Sorting by time when every row holds an SQL date-time text: the texts' digits as numbers, in one
// compact array, give the same order much faster than comparing the texts.
bool CallListModel::sortByDateCodeKeys()
{
    const int k = textOfColumn(mSortColumn);
    if (k != DateCodeText)
        return false;
    std::vector<std::pair<quint64, quint32>> keyed(mOrder.size());
    for (size_t r = 0; r < mOrder.size(); ++r) {
        keyed[r].second = mOrder[r];
        if (!mRows->rows[mOrder[r]].dateCodeKey(k, keyed[r].first))
            return false;
    }
    if (mSortOrder == Qt::AscendingOrder)
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    else
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    for (size_t r = 0; r < keyed.size(); ++r)
        mOrder[r] = keyed[r].second;
    return true;
}

void CallListModel::fullSort()
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList persistent = persistentIndexList();
    std::vector<quint32> persistentRows;
    persistentRows.reserve(size_t(persistent.size()));
    for (const QModelIndex &i : persistent)
        persistentRows.push_back(mOrder[size_t(i.row())]);
    const qint64 selectedStorage = mSelected >= 0 ? qint64(mOrder[size_t(mSelected)]) : -1;

    if (!sortByDateCodeKeys())
        std::stable_sort(mOrder.begin(), mOrder.end(), [this](quint32 a, quint32 b) { return before(a, b); });
    mSortedCount = rowCount();

    if (!persistent.isEmpty() || selectedStorage >= 0) {
        std::vector<quint32> position(mRows->rows.size());
        for (size_t r = 0; r < mOrder.size(); ++r)
            position[mOrder[r]] = quint32(r);
        QModelIndexList moved;
        moved.reserve(persistent.size());
        for (qsizetype i = 0; i < persistent.size(); ++i)
            moved.append(index(int(position[persistentRows[size_t(i)]]), persistent[i].column()));
        changePersistentIndexList(persistent, moved);
        if (selectedStorage >= 0)
            mSelected = int(position[size_t(selectedStorage)]);
    }
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
