#include "processing/CallLogLoad.h"

#include "processing/CallListModel.h"
#include "processing/CallListRows.h"
#include "processing/HashSlots.h"
#include "processing/NameConversion.h"
#include "processing/Numbers.h"
#include "records/CallLog.h"
#include "records/DataFolder.h"
#include "records/Globals.h"
#include "records/SQLDateTime.h"

#include <QHashFunctions>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Globals {

namespace {

// Puts the list and the status line back as they were, however the load ends.
struct LoadScope
{
    CallListModel &list;
    const CallLogLoadView &view;
    QString oldStatus;

    LoadScope(CallListModel &l, const CallLogLoadView &v)
        : list(l)
        , view(v)
    {
        if (view.statusText)
            oldStatus = view.statusText();
        if (view.setStatusText)
            view.setStatusText(QStringLiteral("Loading call log"));
        if (view.setListVisible)
            view.setListVisible(false);
        list.beginLoading();
    }
    ~LoadScope()
    {
        list.endLoading();
        if (view.setListVisible)
            view.setListVisible(true);
        if (view.setStatusText)
            view.setStatusText(oldStatus);
    }
    LoadScope(const LoadScope &) = delete;
    LoadScope &operator=(const LoadScope &) = delete;
};

// Converted callers are remembered for the rest of the load, up to this many.
constexpr qsizetype MaxRememberedCallers = 100000;

// The callers met so far during a load, found by the bytes of their stored name and number. The
// call list finds its callers by their four texts, which exist only once a caller's name and
// number are decoded and converted; by the stored bytes, a row of a caller met before costs
// neither. So the two tables keep their own keys and share their slots (HashSlots).
class KnownCallers
{
public:
    using CallerId = CallListModel::CallerId;

    qsizetype size() const { return qsizetype(mEntries.size()); }

    quint32 hashOf(QByteArrayView name, QByteArrayView number) const
    {
        return quint32(
            qHashBits(number.data(), size_t(number.size()), qHashBits(name.data(), size_t(name.size()), mSeed)));
    }

    const CallerId *find(QByteArrayView name, QByteArrayView number, quint32 hash) const
    {
        const quint32 found = mSlots.find(hash, [&](quint32 entry) {
            const Entry &e = mEntries[entry];
            return e.hash == hash && e.nameSize == size_t(name.size()) && e.numberSize == size_t(number.size())
                   && std::memcmp(mBytes.data() + e.at, name.data(), e.nameSize) == 0
                   && std::memcmp(mBytes.data() + e.at + e.nameSize, number.data(), e.numberSize) == 0;
        });
        return found != HashSlots::NotFound ? &mEntries[found].id : nullptr;
    }

    void add(QByteArrayView name, QByteArrayView number, quint32 hash, CallerId id)
    {
        mEntries.push_back({hash, mBytes.size(), size_t(name.size()), size_t(number.size()), id});
        mBytes.append(name.data(), size_t(name.size()));
        mBytes.append(number.data(), size_t(number.size()));
        mSlots.added(mEntries.size(), [this](size_t entry) { return mEntries[entry].hash; });
    }

private:
    struct Entry
    {
        quint32 hash;
        size_t at;  // the name, then the number, in mBytes
        size_t nameSize;
        size_t numberSize;
        CallerId id;
    };

    std::string mBytes;
    std::vector<Entry> mEntries;
    HashSlots mSlots;
    size_t mSeed = QHashSeed::globalSeed();
};

// The rows of the call log, read on a thread of their own while the list is filled: batches of
// rows go from the reading thread to the filling one, at most a few at a time.
class RowPipe
{
public:
    static constexpr std::size_t RowsPerBatch = 4096;
    static constexpr std::size_t MaxWaitingBatches = 8;

    // Rows whose date could be read: each one's date key, and its name and number as bytes, one
    // row after the other, with their lengths. The rows left out are only counted.
    struct Batch
    {
        std::vector<quint64> dates;
        std::string bytes;
        std::vector<quint32> lengths;
        qint64 unreadable = 0;

        std::size_t rows() const { return dates.size(); }
        void add(const CallLogDatabase::Row &row)
        {
            // Read from the bytes, as the list keeps it; no time-zone work is needed to tell a real date.
            quint64 key;
            if (!SQLDateTimeKey(row.date, key) || !IsRealDateTimeKey(key)) {
                ++unreadable;
                return;
            }
            dates.push_back(key);
            bytes.append(row.name.data(), std::size_t(row.name.size()));
            bytes.append(row.number.data(), std::size_t(row.number.size()));
            lengths.push_back(quint32(row.name.size()));
            lengths.push_back(quint32(row.number.size()));
        }
        void clear()
        {
            dates.clear();
            bytes.clear();
            lengths.clear();
            unreadable = 0;
        }
    };

    // Thrown on the reading thread when the filling one gave up.
    struct Cancelled
    {
    };

    // Reading thread.
    Batch spare()
    {
        const std::lock_guard lock(mMutex);
        Batch batch;
        if (!mSpares.empty()) {
            batch = std::move(mSpares.back());
            mSpares.pop_back();
            batch.clear();
        }
        return batch;
    }
    void push(Batch &&batch)
    {
        std::unique_lock lock(mMutex);
        mNotFull.wait(lock, [this] { return mWaiting.size() < MaxWaitingBatches || mCancelled; });
        if (mCancelled)
            throw Cancelled{};
        mWaiting.push_back(std::move(batch));
        mNotEmpty.notify_one();
    }
    void finish(bool ok, std::exception_ptr error)
    {
        const std::lock_guard lock(mMutex);
        mFinished = true;
        mReadOk = ok;
        mError = std::move(error);
        mNotEmpty.notify_one();
    }

    // Filling thread.
    bool pop(Batch &batch)
    {
        std::unique_lock lock(mMutex);
        mNotEmpty.wait(lock, [this] { return !mWaiting.empty() || mFinished; });
        if (mWaiting.empty())
            return false;
        batch = std::move(mWaiting.front());
        mWaiting.pop_front();
        mNotFull.notify_one();
        return true;
    }
    void recycle(Batch &&batch)
    {
        const std::lock_guard lock(mMutex);
        mSpares.push_back(std::move(batch));
    }
    void cancel()
    {
        const std::lock_guard lock(mMutex);
        mCancelled = true;
        mNotFull.notify_all();
    }
    // After the reading thread has ended.
    bool readOk() const { return mReadOk; }
    std::exception_ptr error() const { return mError; }

private:
    std::mutex mMutex;
    std::condition_variable mNotEmpty;
    std::condition_variable mNotFull;
    std::deque<Batch> mWaiting;
    std::vector<Batch> mSpares;
    bool mFinished = false;
    bool mCancelled = false;
    bool mReadOk = false;
    std::exception_ptr mError;
};

// Reads every row of the call log into the pipe. The connection is used by this thread alone
// until it ends.
void readRows(RowPipe &pipe, const std::shared_ptr<CallLogDatabase> &db)
{
    bool ok = false;
    std::exception_ptr error;
    try {
        RowPipe::Batch batch = pipe.spare();
        ok = db->readCalls([&](const CallLogDatabase::Row &row) {
            batch.add(row);
            if (batch.rows() == RowPipe::RowsPerBatch) {
                pipe.push(std::move(batch));
                batch = pipe.spare();
            }
        });
        if (batch.rows() > 0 || batch.unreadable > 0)
            pipe.push(std::move(batch));
    } catch (const RowPipe::Cancelled &) {
    } catch (...) {
        error = std::current_exception();
    }
    pipe.finish(ok, std::move(error));
}

// Ends the reading thread however the filling ends.
struct ReaderThread
{
    RowPipe &pipe;
    std::thread thread;
    ~ReaderThread()
    {
        pipe.cancel();
        if (thread.joinable())
            thread.join();
    }
    void join()
    {
        if (thread.joinable())
            thread.join();
    }
};

}  // namespace

void LoadAllCalls(CallListModel &list, const CallLogLoadView &view)
{
    State &s = state();
    const std::shared_ptr<CallLogDatabase> db = s.CallLogDB;
    if (!s.LoadCalls || !db)
        return;

    const LoadScope scope(list, view);
    // A call log holds the same callers again and again: each one (its stored name and number)
    // is converted once, and its rows share the texts that AddToListBox gives a loaded call. A
    // row's date code is its stored date text. The database is read on a second thread meanwhile.
    KnownCallers callers;
    const int firstRow = list.rowCount();
    CIDEntry stored;
    stored.CIDScript = NoScript;
    qint64 unreadable = 0;

    RowPipe pipe;
    ReaderThread reader{pipe, std::thread(readRows, std::ref(pipe), db)};
    RowPipe::Batch batch;
    while (pipe.pop(batch)) {
        unreadable += batch.unreadable;
        const char *next = batch.bytes.data();
        for (std::size_t r = 0; r < batch.rows(); ++r) {
            const QByteArrayView name(next, batch.lengths[2 * r]);
            const QByteArrayView number(name.end(), batch.lengths[2 * r + 1]);
            next = number.end();
            const quint32 hash = callers.hashOf(name, number);
            CallListModel::CallerId caller;
            if (const CallListModel::CallerId *known = callers.find(name, number, hash)) {
                caller = *known;
            } else {
                stored.CIDName = QString::fromUtf8(name);
                stored.CIDNumber = StripOutNumber(QString::fromUtf8(number));
                const CIDEntry shown = ConvertName(stored);
                caller = list.caller(NameWithLabel(shown), shown.CIDConvertedNumber, shown.CIDNumber, shown.CIDName);
                if (callers.size() < MaxRememberedCallers)
                    callers.add(name, number, hash, caller);
            }
            list.appendRow(caller, batch.dates[r]);
        }
        pipe.recycle(std::move(batch));
    }
    reader.join();
    if (const std::exception_ptr error = pipe.error())
        std::rethrow_exception(error);

    if (!pipe.readOk())
        WriteToConsole(QStringLiteral("Call log could not be read completely: ") + db->lastError());
    if (unreadable > 0)
        WriteToConsole(QStringLiteral("Call log: ") + QString::number(unreadable)
                       + QStringLiteral(" calls with a date that could not be read were not loaded"));

    // The rows came oldest first: the last one is the newest call.
    if (const int newest = list.rowCount() - 1; newest >= firstRow) {
        CIDEntry &last = s.LastCall;
        last.CIDName = list.cell(newest, CallListModel::ReceivedNameColumn);
        last.CIDNumber = list.cell(newest, CallListModel::ReceivedNumberColumn);
        last.CIDConvertedNumber = list.cell(newest, CallListModel::TelephoneColumn);
        last.CIDDate = ParseSQLDateTime(list.cell(newest, CallListModel::DateCodeColumn));
        last.CIDConvertedName = list.cell(newest, CallListModel::NameColumn);
    }
}

void LoadCallsOpenedLate(CallListModel &list, const CallLogLoadView &view)
{
    State &s = state();
    const CIDEntry last = s.LastCall;
    std::exception_ptr error;
    try {
        LoadAllCalls(list, view);
    } catch (...) {
        error = std::current_exception();
    }
    // Whatever was loaded is listed as a call of the pipeline would be: in the list's order, with
    // the new call still selected and the row count of the mini window's date line up to date.
    s.LastCall = last;
    list.sort(list.sortColumn(), list.sortOrder());
    if (const int selected = list.selectedRow(); selected >= 0) {
        list.setSelectedRow(selected);
        list.scrollToRow(selected);
    }
    if (error)
        std::rethrow_exception(error);
}

}  // namespace Globals
