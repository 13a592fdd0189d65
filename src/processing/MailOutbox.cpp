/*
 * Works the outbox's queue. SendMail starts the front message through startFirst, and the
 * MailSender's callback lands in finishFirst. finishFirst sorts the outcome, pops the message when
 * it was sent or refused, and reports it. It then starts the next message, until the queue is
 * empty, the outbox is held or a connection fails. mConnected stays true from startFirst until
 * finishFirst decides that nothing more starts, so SendMail and the timer never start a second
 * delivery. A call's message whose connection failed stays at the front for the timer's next try.
 */
#include "processing/MailOutbox.h"

#include "processing/CallListModel.h"
#include "records/CIDEntry.h"
#include "records/Globals.h"
#include "records/SQLDateTime.h"

#include <algorithm>

using namespace Qt::StringLiterals;

MailOutbox::MailOutbox(MailSender &sender, QObject *parent)
    : QObject(parent)
    , mSender(sender)
{
}

MailOutbox::~MailOutbox() = default;

void MailOutbox::setCallList(CallListModel *list)
{
    mCallList = list;
}

CallListModel *MailOutbox::callList() const
{
    return mCallList;
}

void MailOutbox::append(OutgoingMail message)
{
    mQueue.push_back(std::move(message));
}

void MailOutbox::SendMail()
{
    if (mHeld || mConnected || mQueue.empty())
        return;
    startFirst();
}

void MailOutbox::startFirst()
{
    // This is set before the transfer starts, so a SendMail call made in the meantime returns at
    // once.
    mConnected = true;
    const MailTransfer transfer = Globals::TransferOf(mQueue.front());
    if (transfer.recipients.isEmpty()) {
        // Nothing to deliver to: the message is refused here, as a server would refuse it.
        QMetaObject::invokeMethod(
            this,
            [this] {
                finishFirst({MailResult::Outcome::Refused, 0, u"No recipient address"_s});
            },
            Qt::QueuedConnection);
        return;
    }
    mSender.send(mServer, transfer, this, [this](const MailResult &result) { finishFirst(result); });
}

void MailOutbox::finishFirst(const MailResult &result)
{
    // A result that arrives for an empty queue only marks the outbox idle.
    if (mQueue.empty()) {
        mConnected = false;
        return;
    }
    switch (result.outcome) {
    case MailResult::Outcome::Failed:
        MailOutSocket_Error(result.code);
        // A test e-mail is tried once and answered at once; a call's message waits for the timer.
        if (mQueue.front().testMail) {
            mQueue.pop_front();
            testMailFailed(result.code, result.text);
        }
        // A test e-mail queued behind a call's message is owed its answer now, not in two minutes.
        if (mHeld || !startWaitingTestMail())
            mConnected = false;
        return;
    case MailResult::Outcome::Refused: {
        // The message is moved out before pop_front, because the front reference stops being
        // usable once the element is popped.
        const OutgoingMail message = std::move(mQueue.front());
        mQueue.pop_front();
        MailOutSocket_ServerError(result.code, result.text, message);
        break;
    }
    case MailResult::Outcome::Sent: {
        const OutgoingMail message = std::move(mQueue.front());
        mQueue.pop_front();
        MailOutSocket_MessageSent(message);
        break;
    }
    }
    // The next message starts at once. When the outbox is held, it goes idle with the rest still
    // queued.
    if (!mQueue.empty()) {
        if (mHeld)
            mConnected = false;
        else
            startFirst();
        return;
    }
    mConnected = false;
    MailOutSocket_MailSent();
}

bool MailOutbox::startWaitingTestMail()
{
    // Only the first test e-mail found is brought forward. The messages before it keep their order
    // behind it.
    const auto test = std::find_if(mQueue.begin(), mQueue.end(), [](const OutgoingMail &m) { return m.testMail; });
    if (test == mQueue.end())
        return false;
    OutgoingMail message = std::move(*test);
    mQueue.erase(test);
    mQueue.push_front(std::move(message));
    startFirst();
    return true;
}

void MailOutbox::testMailFailed(int code, const QString &reply)
{
    Globals::ShowStandardAlert(u"Test E-Mail Failed"_s,
                               u"The Test E-Mail was not successfully sent."_s + u'\n' + u"Check all your settings."_s
                                   + u'\n' + u"Error ("_s + QString::number(code) + u"): "_s + reply,
                               true);
}

QPersistentModelIndex MailOutbox::pendingRowOf(const CIDEntry &entry) const
{
    CallListModel *list = mCallList;
    if (!list)
        return {};
    const QString dateCode = Globals::SQLDateTime(entry.CIDDate);
    // A row matches when it is still marked pending and its date-code, received number and
    // received name cells equal this call's. It must also not be the row of any queued message, so
    // two identical calls can't both take one row.
    auto matches = [&](int row) {
        if (!list->pendingMail(row) || list->cell(row, CallListModel::DateCodeColumn) != dateCode
            || list->cell(row, CallListModel::ReceivedNumberColumn) != entry.CIDNumber
            || list->cell(row, CallListModel::ReceivedNameColumn) != entry.CIDName)
            return false;
        for (const OutgoingMail &queued : mQueue) {
            if (queued.row.isValid() && queued.row.row() == row)
                return false;
        }
        return true;
    };
    const int selected = list->selectedRow();
    // The selected row is tried first, and the scan below skips it so it is not checked twice.
    if (selected >= 0 && matches(selected))
        return QPersistentModelIndex(list->index(selected, 0));
    for (int row = 0, n = list->rowCount(); row < n; ++row) {
        if (row != selected && matches(row))
            return QPersistentModelIndex(list->index(row, 0));
    }
    return {};
}

void MailOutbox::MailOutSocket_ServerError(int code, const QString &reply, const OutgoingMail &message)
{
    if (message.testMail)
        testMailFailed(code, reply);
    Globals::WriteToConsole(u"Ringmark: SMTP Server Error ("_s + QString::number(code) + u"): "_s + reply);
}

void MailOutbox::MailOutSocket_Error(int errorCode)
{
    Globals::WriteToConsole(u"Ringmark: SMTP Regular Error:"_s + QString::number(errorCode));
}

void MailOutbox::MailOutSocket_MessageSent(const OutgoingMail &message)
{
    CallListModel *list = mCallList;
    // The persistent index is used only while it is valid and belongs to the current list. A
    // removed row, or a row of another list, gets no mark.
    if (list && message.row.isValid() && message.row.model() == list) {
        const int row = message.row.row();
        list->setPendingMail(row, false);
        list->setSentMailPicture(row, true);
    }
    if (message.testMail) {
        Globals::ShowStandardAlert(
            u"Test E-Mail Sent"_s,
            u"The Test E-Mail was successfully sent. Check the mailbox of the receiver for reception"_s, true);
    }
}

void MailOutbox::MailOutSocket_MailSent()
{
}

void MailOutbox::tEMailSender_Action()
{
    // SendMail still does nothing while the outbox is held.
    if (!mQueue.empty() && !mConnected)
        SendMail();
}
