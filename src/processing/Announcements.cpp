/*
 * Each announcement fetches its service from Globals::services() at the moment it runs and reads
 * the settings it needs from Globals::state() at that time too.
 */
#include "processing/Announcements.h"

#include "platform/AddressBook.h"
#include "platform/Notifier.h"
#include "platform/ScriptRunner.h"
#include "platform/Speaker.h"
#include "processing/CallTokens.h"
#include "records/DataFolder.h"
#include "records/Globals.h"

namespace Globals {

void SpeakCID(const CIDEntry &entry)
{
    Speaker *speaker = services().speaker;
    // The speech text is built only after all three checks pass, so tokens are not replaced when
    // nothing would be spoken.
    if (!speaker || speaker->availability() == Speaker::Availability::Unavailable || !state().ShouldSpeak)
        return;
    speaker->say(CIDTokenReplace(state().CIDSpeech, entry));
}

void SendGrowl(const CIDEntry &entry)
{
    Notifier *notifier = services().notifier;
    if (!notifier || !notifier->isRunning())
        return;
    QByteArray picture;
    // The contact picture is fetched only for a caller with an address-book ID and when an address
    // book exists; otherwise the notification carries an empty QByteArray.
    if (!entry.CIDABUniqueID.isEmpty()) {
        if (AddressBook *addressBook = services().addressBook)
            picture = addressBook->pictureOf(entry.CIDABUniqueID);
    }
    notifier->notify(
        QStringLiteral("Incoming Call"),
        QStringLiteral("Call From ") + entry.CIDConvertedName + QLatin1Char('\n') + entry.CIDConvertedNumber, picture);
}

void LoadGrowlFramework()
{
    Notifier *notifier = services().notifier;
    if (notifier && notifier->load())
        WriteToConsole(QStringLiteral("Growl Loaded - ") + notifier->serviceName());
    else
        WriteToConsole(QStringLiteral("Couldn't locate Growl Framework - No Growl support"));
}

void InitGrowl()
{
    Notifier *notifier = services().notifier;
    if (!notifier || !notifier->isRunning())
        return;
    notifier->notify(QStringLiteral("Started"), QStringLiteral("Ringmark Started"), {});
}

void RunTheScript(const CIDEntry &entry)
{
    const QString &script = entry.CIDScript;
    if (script.isEmpty() || script.compare(NoScript, Qt::CaseInsensitive) == 0)
        return;
    ScriptRunner *runner = services().scriptRunner;
    if (!runner)
        return;
    // The script name is resolved inside the ScriptsFI folder; an empty path means no such script,
    // and the call ends without starting anything.
    const QString path = runner->find(state().ScriptsFI, script);
    if (path.isEmpty())
        return;
    runner->start(path, {entry.CIDConvertedName, entry.CIDConvertedNumber});
}

}  // namespace Globals
