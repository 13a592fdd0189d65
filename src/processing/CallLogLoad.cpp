#include "processing/CallLogLoad.h"

#include "processing/CallListModel.h"
#include "processing/CallListRows.h"
#include "processing/DateTexts.h"
#include "processing/NameConversion.h"
#include "processing/Numbers.h"
#include "records/CallLog.h"
#include "records/Globals.h"

#include <condition_variable>
#include <deque>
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

int twoDigits(QByteArrayView text, qsizetype at)
{
    const char a = text[at];
    const char b = text[at + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9')
        return -1;
    return (a - '0') * 10 + (b - '0');
}

// Whether the bytes are SQL date-time text of a real date and time; no time-zone work is needed
// to tell.
bool isDateCode(QByteArrayView text)
{
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' || text[16] != ':')
        return false;
    const int century = twoDigits(text, 0);
    const int year = twoDigits(text, 2);
    const int month = twoDigits(text, 5);
    const int day = twoDigits(text, 8);
    const int hour = twoDigits(text, 11);
    const int minute = twoDigits(text, 14);
    const int second = twoDigits(text, 17);
    if (century < 0 || year < 0 || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return false;
    return QDate::isValid(century * 100 + year, month, day);
}

// A caller's row texts, every one but the date code, which each call has of its own.
CallListModel::RowTexts rowOf(const CIDEntry &shown)
{
    return {NameWithLabel(shown), shown.CIDConvertedNumber, QString(), shown.CIDNumber, shown.CIDName};
}

// Converted callers are remembered for the rest of the load, up to this many.
constexpr qsizetype MaxRememberedCallers = 100000;

// The rows of the call log, read on a thread of their own while the list is filled: batches of
// rows go from the reading thread to the filling one, at most a few at a time.
class RowPipe
{
public:
    static constexpr std::size_t RowsPerBatch = 4096;
    static constexpr std::size_t MaxWaitingBatches = 8;

    // Rows as bytes: the date, then the name, a NUL and the number (the caller's key), one row
    // after the other; three lengths per row.
    struct Batch
    {
        std::string bytes;
        std::vector<quint32> lengths;

        std::size_t rows() const { return lengths.size() / 3; }
        void add(const CallLogDatabase::Row &row)
        {
            bytes.append(row.date.data(), std::size_t(row.date.size()));
            bytes.append(row.name.data(), std::size_t(row.name.size()));
            bytes.push_back('\0');
            bytes.append(row.number.data(), std::size_t(row.number.size()));
            lengths.push_back(quint32(row.date.size()));
            lengths.push_back(quint32(row.name.size()));
            lengths.push_back(quint32(row.number.size()));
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
            batch.bytes.clear();
            batch.lengths.clear();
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
        if (batch.rows() > 0)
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
    // is converted once. Each row gets the texts that AddToListBox gives a loaded call; its date
    // code is the stored date text itself. The database is read on a second thread meanwhile.
    QHash<QByteArray, CallListModel::RowTexts> callers;
    QString dateCode(19, u'0');  // reused: rows copy the text they take
    const int firstRow = list.rowCount();
    CallListModel::RowTexts unremembered;
    CIDEntry stored;
    stored.CIDScript = QStringLiteral("None");
    qint64 unreadable = 0;

    RowPipe pipe;
    ReaderThread reader{pipe, std::thread(readRows, std::ref(pipe), db)};
    RowPipe::Batch batch;
    while (pipe.pop(batch)) {
        const char *next = batch.bytes.data();
        for (std::size_t r = 0; r < batch.lengths.size(); r += 3) {
            const QByteArrayView date(next, batch.lengths[r]);
            const QByteArrayView name(next + date.size(), batch.lengths[r + 1]);
            const QByteArrayView number(name.end() + 1, batch.lengths[r + 2]);
            next = number.end();
            if (!isDateCode(date)) {
                ++unreadable;
                continue;
            }
            const QByteArray key = QByteArray::fromRawData(name.data(), name.size() + 1 + number.size());
            CallListModel::RowTexts *texts;
            if (const auto known = callers.find(key); known != callers.end()) {
                texts = &*known;
            } else {
                stored.CIDName = QString::fromUtf8(name);
                stored.CIDNumber = StripOutNumber(QString::fromUtf8(number));
                if (callers.size() < MaxRememberedCallers) {
                    texts = &*callers.insert(QByteArray(key.constData(), key.size()), rowOf(ConvertName(stored)));
                } else {
                    unremembered = rowOf(ConvertName(stored));
                    texts = &unremembered;
                }
            }
            QChar *out = dateCode.data();
            for (qsizetype i = 0; i < 19; ++i)
                out[i] = QLatin1Char(date[i]);
            texts->dateCode = dateCode;
            list.appendRow(*texts);
            texts->dateCode = QString();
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
        last.CIDDate = ParseDateCode(list.cell(newest, CallListModel::DateCodeColumn));
        last.CIDConvertedName = list.cell(newest, CallListModel::NameColumn);
    }
}

}  // namespace Globals
