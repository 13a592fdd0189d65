#pragma once

// The main window's SMTP client, MailOutSocket: a queue of call e-mails delivered oldest first in
// the background through a MailSender, one at a time, and what the program does with each outcome
// (log lines, the call list's sent-mail picture, the test e-mail's alerts). A call's message whose
// connection fails stays queued; the main window's two-minute timer calls tEMailSender_Action to
// try it again. The preferences window's test e-mail is tried once and reported once: sent, refused
// or not delivered, it then leaves the queue; one that waits behind a call's failed message is
// tried at once.

#include "platform/MailSender.h"
#include "processing/MailMessage.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <deque>

class CallListModel;
struct CIDEntry;

class MailOutbox : public QObject
{
    Q_OBJECT

public:
    // `sender` must outlive the outbox.
    explicit MailOutbox(MailSender &sender, QObject *parent = nullptr);
    ~MailOutbox() override;

    // The call list whose rows carry the pending-mail mark and get the sent-mail picture; none:
    // no row is marked.
    void setCallList(CallListModel *list);
    CallListModel *callList() const;

    // Server, port, security and credentials, used by every transfer that starts from now on.
    void setServer(const MailServer &server) { mServer = server; }
    const MailServer &server() const { return mServer; }

    // Appends a message at the end of the queue.
    void append(OutgoingMail message);
    // Starts delivering the queue unless it is held, a delivery is under way or the queue is empty;
    // returns at once. Messages go oldest first until the queue is empty or a connection fails.
    void SendMail();

    // While held, nothing starts: SendMail and the re-send timer leave the queue waiting (for the
    // SMTP password that the credential store has not yet given); a delivery under way still ends.
    void setHeld(bool held) { mHeld = held; }
    bool isHeld() const { return mHeld; }

    // A delivery is under way.
    bool isConnected() const { return mConnected; }
    // The messages not yet delivered or refused, oldest first; the first one may be under way.
    const std::deque<OutgoingMail> &queue() const { return mQueue; }

    // The row of a call's list entry that still waits for its e-mail and is not yet the row of a
    // queued message: the call's date-time text, received number and received name; the selected
    // row (where a new call's row is) is tried first. Invalid when there is none.
    QPersistentModelIndex pendingRowOf(const CIDEntry &entry) const;

    // What is done with each outcome; called by the outbox itself.
    // The server refused a step for `message`; it has left the queue.
    void MailOutSocket_ServerError(int code, const QString &reply, const OutgoingMail &message);
    // The connection could not be made or was lost; the queue is kept, but for a test e-mail that
    // was under way, which leaves it with the failure alert.
    void MailOutSocket_Error(int errorCode);
    // The server accepted `message`; it has left the queue.
    void MailOutSocket_MessageSent(const OutgoingMail &message);
    // The queue is empty.
    void MailOutSocket_MailSent();

    // The re-send timer: sends the queue when it holds messages and no delivery is under way.
    void tEMailSender_Action();

private:
    void startFirst();
    void finishFirst(const MailResult &result);
    // Moves the first queued test e-mail to the front and starts it; false when there is none.
    bool startWaitingTestMail();
    // The test e-mail's failure alert, with the server's or the connection's code and text.
    void testMailFailed(int code, const QString &reply);

    MailSender &mSender;
    QPointer<CallListModel> mCallList;
    MailServer mServer;
    std::deque<OutgoingMail> mQueue;
    bool mConnected = false;
    bool mHeld = false;
};
