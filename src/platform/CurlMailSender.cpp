/*
 * Sends mail over SMTP with libcurl, one worker thread per sender. send() records the caller's
 * callback on the owning thread and queues a job under a mutex. The worker takes jobs one at a
 * time, runs transfer(), and posts each result back as a queued call on a receiver object. There
 * deliver() finds the callback and calls it if its context still lives. Setting the stop flag ends
 * the worker loop and also aborts a transfer under way through libcurl's progress callback, while
 * SmtpReplyText gathers the server's reply lines for the result's text.
 */
#include "platform/CurlMailSender.h"

#include "platform/ControlCharacters.h"

#include <QFile>
#include <QHash>
#include <QPointer>
#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace {

// Used when the server's port is below 1: a port of 0 becomes 25, while 587 stays 587.
constexpr int DefaultSmtpPort = 25;

// curl_global_init is not safe to run while another thread uses libcurl: it runs once, on the
// thread that makes the first sender, before any worker exists.
void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The read state libcurl pulls the message body from; `position` counts the bytes of `data`
// already handed out.
struct Upload
{
    const QByteArray *data = nullptr;
    qsizetype position = 0;
};

// libcurl's read callback copies as much of the remaining body as fits in size * count bytes and
// moves the position on; returning 0 tells libcurl the upload is complete. A 10000-byte body with
// a 4096-byte buffer gives 4096, 4096, 1808, then 0.
size_t readContent(char *buffer, size_t size, size_t count, void *userdata)
{
    auto *upload = static_cast<Upload *>(userdata);
    const qsizetype room = qsizetype(size * count);
    const qsizetype left = upload->data->size() - upload->position;
    const qsizetype n = std::min(room, left);
    if (n > 0)
        std::memcpy(buffer, upload->data->constData() + upload->position, size_t(n));
    upload->position += n;
    return size_t(n);
}

// libcurl hands every reply line of the server to the header function.
size_t readReplyLine(char *buffer, size_t size, size_t count, void *userdata)
{
    // Every byte is reported as consumed; returning fewer would make libcurl fail the transfer.
    const size_t n = size * count;
    static_cast<SmtpReplyText *>(userdata)->addLine(QByteArrayView(buffer, qsizetype(n)));
    return n;
}

// A nonzero return makes libcurl abort the transfer, so setting the worker's stop flag ends a
// transfer under way.
int checkStop(void *userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<const std::atomic<bool> *>(userdata)->load() ? 1 : 0;
}

MailResult failed(int code, const QString &text)
{
    return MailResult{MailResult::Outcome::Failed, code, text};
}

// Owns the easy handle and the recipient list of one transfer, so every early return below frees
// both.
struct CurlHandle
{
    CURL *curl = curl_easy_init();
    curl_slist *recipients = nullptr;
    ~CurlHandle()
    {
        if (curl)
            curl_easy_cleanup(curl);  // says QUIT on a connection still open
        curl_slist_free_all(recipients);
    }
};

MailResult transfer(const MailServer &server, const MailTransfer &message, const CurlMailSender::Options &options,
                    const std::atomic<bool> &stop)
{
    const int port = server.port < 1 ? DefaultSmtpPort : server.port;
    // A port above 65535 cannot go into a URL and fails at once.
    if (port > 65535)
        return failed(CURLE_URL_MALFORMAT, QStringLiteral("Invalid SMTP port"));
    QUrl url;
    url.setScheme(server.secure ? QStringLiteral("smtps") : QStringLiteral("smtp"));
    // StrictMode makes setHost reject a malformed host, which leaves the URL invalid or its host
    // empty.
    url.setHost(server.host, QUrl::StrictMode);
    url.setPort(port);
    if (!url.isValid() || url.host().isEmpty())
        return failed(CURLE_URL_MALFORMAT, QStringLiteral("Invalid SMTP server"));
    // Retrying could not help: the message is refused as a server refuses it.
    if (message.recipients.isEmpty())
        return MailResult{MailResult::Outcome::Refused, 0, QStringLiteral("No recipient address")};

    CurlHandle h;
    if (!h.curl)
        return failed(CURLE_FAILED_INIT, QStringLiteral("Could not start the SMTP client"));
    CURL *curl = h.curl;

    // On failure curl_slist_append returns null and leaves the old list as it was, so `h` still
    // frees what was built.
    for (const QByteArray &recipient : message.recipients) {
        curl_slist *more = curl_slist_append(h.recipients, recipient.constData());
        if (!more)
            return failed(CURLE_OUT_OF_MEMORY, QStringLiteral("Out of memory"));
        h.recipients = more;
    }

    // These locals, the upload state, the reply collector and the error buffer all live until
    // curl_easy_perform returns; libcurl keeps pointers to the callback data, the error buffer and
    // the recipient list.
    const QByteArray urlText = url.toEncoded();
    const QByteArray userName = server.userName.toUtf8();
    QByteArray password = server.password.toUtf8();
    const QByteArray caFile = QFile::encodeName(options.caFile);
    Upload upload{&message.content, 0};
    SmtpReplyText reply;
    char errorText[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(curl, CURLOPT_URL, urlText.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // Keeps libcurl from using signals, as it must when it runs off the main thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    // smtps is TLS from the start; plain smtp switches to TLS when the server offers STARTTLS.
    curl_easy_setopt(curl, CURLOPT_USE_SSL, long(server.secure ? CURLUSESSL_ALL : CURLUSESSL_TRY));
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
    // Without a user name no login is attempted.
    if (!userName.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, userName.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    }
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, message.from.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, h.recipients);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(message.content.size()));
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readContent);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, readReplyLine);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(options.connectTimeoutMs));
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(options.responseTimeoutSeconds));
    // The transfer is aborted when it runs below 1 byte a second for stallSeconds seconds.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(options.stallSeconds));
    // libcurl calls the progress function below only while progress is enabled.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, checkStop);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &stop);

    const CURLcode rc = curl_easy_perform(curl);
    // Overwrites the UTF-8 copy of the password once libcurl is done with it, after success and
    // failure alike.
    password.fill('\0');
    // The code 250 is set here, not read from the server; the text is the last reply collected.
    if (rc == CURLE_OK)
        return MailResult{MailResult::Outcome::Sent, 250, reply.text()};

    long replyCode = 0;
    // The last reply code libcurl received; it stays 0 when no reply came.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &replyCode);
    // A negative reply of the server refuses this message; anything else (no connection, no reply,
    // a lost connection, a certificate that does not verify) leaves it to be tried again.
    if (replyCode >= 400 && replyCode <= 599)
        return MailResult{MailResult::Outcome::Refused, int(replyCode), reply.refusalText()};
    const QString text = errorText[0] ? QString::fromUtf8(errorText) : QString::fromUtf8(curl_easy_strerror(rc));
    return failed(int(rc), ControlCharacters::Blanked(text));
}

}  // namespace

class CurlMailSender::Worker
{
public:
    explicit Worker(Options options)
        : mOptions(std::move(options))
        , mReceiver(std::make_unique<QObject>())
        , mThread([this] { run(); })
    {
    }

    // The flag is set under the mutex so that the worker cannot test the predicate, miss the flag
    // and then sleep through the notification. join then waits for a running transfer, which the
    // flag aborts.
    ~Worker()
    {
        {
            std::lock_guard lock(mMutex);
            mStopping = true;
        }
        mWake.notify_all();
        mThread.join();
        // The reset comes after the join, so the worker can no longer post to the receiver once it
        // is gone.
        mReceiver.reset();  // results posted and not yet delivered go with it
    }

    void send(const MailServer &server, const MailTransfer &message, QObject *context, Done done)
    {
        // Ids start at 1, and only the owning thread hands them out, so mPending needs no lock.
        const quint64 id = ++mLastId;
        mPending.insert(id, Pending{QPointer<QObject>(context), std::move(done)});
        {
            std::lock_guard lock(mMutex);
            mJobs.push_back(Job{id, server, message});
        }
        mWake.notify_one();
    }

private:
    struct Job
    {
        quint64 id;
        MailServer server;
        MailTransfer message;
    };
    struct Pending
    {
        QPointer<QObject> context;
        Done done;
    };

    void run()
    {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mMutex);
                // Stopping wins over waiting jobs, so jobs still queued at shutdown are dropped
                // unsent.
                mWake.wait(lock, [this] { return mStopping.load() || !mJobs.empty(); });
                if (mStopping)
                    return;
                job = std::move(mJobs.front());
                mJobs.pop_front();
            }
            // Runs without the lock, so send() can queue more jobs meanwhile; passing mStopping
            // lets checkStop abort the transfer.
            MailResult result = transfer(job.server, job.message, mOptions, mStopping);
            if (mStopping)
                return;
            // Queued on mReceiver, which was made on the thread that built the Worker, so deliver
            // runs there.
            QMetaObject::invokeMethod(
                mReceiver.get(), [this, id = job.id, result = std::move(result)] { deliver(id, result); },
                Qt::QueuedConnection);
        }
    }

    // On the thread that owns the sender.
    void deliver(quint64 id, const MailResult &result)
    {
        // take() removes the entry even when its context is gone, so finished jobs never linger;
        // an unknown id yields an empty Pending that does nothing.
        const Pending pending = mPending.take(id);
        if (pending.context && pending.done)
            pending.done(result);
    }

    const Options mOptions;
    std::unique_ptr<QObject> mReceiver;
    QHash<quint64, Pending> mPending;  // only touched on the owning thread
    quint64 mLastId = 0;

    std::mutex mMutex;
    std::condition_variable mWake;
    std::deque<Job> mJobs;
    std::atomic<bool> mStopping = false;
    std::thread mThread;  // last: starts once everything above exists
};

CurlMailSender::CurlMailSender(Options options)
{
    initCurlOnce();
    mWorker = std::make_unique<Worker>(std::move(options));
}

CurlMailSender::CurlMailSender()
    : CurlMailSender(Options{})
{
}

CurlMailSender::~CurlMailSender() = default;

void CurlMailSender::send(const MailServer &server, const MailTransfer &message, QObject *context, Done done)
{
    mWorker->send(server, message, context, std::move(done));
}

void SmtpReplyText::addLine(QByteArrayView line)
{
    // Strips any CR and LF, so "250 OK\r\n" and "250 OK" read alike.
    while (!line.isEmpty() && (line.back() == '\n' || line.back() == '\r'))
        line.chop(1);
    // A line after an ended reply starts a new reply, and the previous reply's text is cleared.
    const bool starts = mEnded;
    if (starts)
        mText.clear();

    // A line without a three-digit code is taken as a whole reply of its own.
    const bool coded = line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0]))
                       && std::isdigit(static_cast<unsigned char>(line[1]))
                       && std::isdigit(static_cast<unsigned char>(line[2]));
    QByteArrayView text = line;
    if (coded) {
        // "250-SIZE" continues a reply, while "250 OK" or a bare "250" ends it; the text starts
        // after the code and its separator.
        mEnded = line.size() == 3 || line[3] != '-';
        text = line.size() > 4 ? line.sliced(4) : QByteArrayView();
    } else {
        mEnded = true;
    }
    if (starts)
        mNegative = coded && (line[0] == '4' || line[0] == '5');

    // Room left for this line, its joining blank included: with 990 characters kept, 9 remain.
    const qsizetype room = MaxText - mText.size() - (mText.isEmpty() ? 0 : 1);
    if (room > 0 && !text.isEmpty()) {
        // At most four bytes a character: never more is decoded than can be kept.
        QString part = ControlCharacters::Blanked(QString::fromUtf8(text.first(std::min(text.size(), room * 4))));
        // Cutting to `room` UTF-16 units can split a surrogate pair; the lone high half is
        // dropped.
        if (part.size() > room) {
            part.truncate(room);
            if (part.back().isHighSurrogate())
                part.chop(1);
        }
        if (!mText.isEmpty())
            mText += QLatin1Char(' ');
        mText += part;
    }
    // Follows every line of a negative reply and is left untouched by the positive replies after
    // it, such as the answer to QUIT.
    if (mNegative)
        mRefusalText = mText;
}
