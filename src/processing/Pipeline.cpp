#include "processing/Pipeline.h"

#include "processing/Announcements.h"
#include "processing/CallListModel.h"
#include "processing/CallListRows.h"
#include "processing/CallMail.h"
#include "processing/DateTexts.h"
#include "processing/NameConversion.h"
#include "records/CallLog.h"
#include "records/DataFolder.h"
#include "records/Globals.h"
#include "records/Guarded.h"

#include <QTimer>

#include <vector>

using namespace Qt::StringLiterals;

namespace Globals {

namespace {

CallPipeline thePipeline;

bool is(const QString &source, QLatin1StringView tag)
{
    return source.compare(tag, Qt::CaseInsensitive) == 0;
}

// The converted copy of the call. When the conversion fails the call goes on as it was received:
// its own name and number are shown, with no script.
CIDEntry convertedCopy(const CIDEntry &entry)
{
    CIDEntry c = entry;
    const bool converted = guarded(u"Globals:ConvertName"_s, [&] {
        c = ConvertName(entry);
        return true;
    });
    if (!converted) {
        c = entry;
        c.CIDConvertedName = entry.CIDName;
        c.CIDConvertedNumber = entry.CIDNumber;
        c.CIDScript = NoScript;
        c.CIDNumberType.clear();
        c.CIDABUniqueID.clear();
    }
    return c;
}

void bringForward(CallDisplay &display)
{
    const State &s = state();
    if (!s.CallShow)
        return;
    if (s.ShowBig) {
        // The desktop tells no program which other one is in front, so none is remembered to be
        // given the front back when the auto-hide delay ends.
        if (s.AutoHide)
            display.RestartAutoHideTimer();
        display.bringMainForward();
        return;
    }
    if (display.applicationIsFront() && display.mainWindowVisible())
        return;
    if (s.AutoHide)
        display.RestartAutoHideTimer();
    display.showMini();
}

// The call becomes the last call (five fields; the label stays apart from the name), is shown in
// both displays and brings a window forward, as the settings say.
void showCall(const CIDEntry &c)
{
    CIDEntry &last = state().LastCall;
    last.CIDName = c.CIDName;
    last.CIDNumber = c.CIDNumber;
    last.CIDDate = c.CIDDate;
    last.CIDConvertedName = c.CIDConvertedName;
    last.CIDConvertedNumber = c.CIDConvertedNumber;
    if (CallDisplay *display = thePipeline.display) {
        guarded(u"Globals:DisplayCall"_s, [&] {
            display->DisplayNameNumber(c.CIDConvertedName, c.CIDConvertedNumber);
            display->setMiniLabels(c.CIDConvertedName, c.CIDConvertedNumber, ShortDateTimeText(c.CIDDate));
        });
        guarded(u"Globals:BringForward"_s, [&] { bringForward(*display); });
    }
}

bool isStored(const QString &source)
{
    const State &s = state();
    if (is(source, SourceModem))
        return true;
    if (is(source, SourceKITE))
        return s.KITEClientLogCalls;
    if (is(source, SourceNCID) || is(source, SourceNCIDLog))
        return s.NCIDClientLogCalls;
    if (is(source, SourceYAC))
        return s.YACClientLogCalls;
    return false;
}

// A reset is queued and has not run yet: the calls processed until it runs share it. A reset
// queued before the collaborators were handed over anew is not theirs (`resetsFor`).
bool resetQueued = false;
int pipelineNumber = 0;

void resetModem(int resetsFor)
{
    if (resetsFor != pipelineNumber)
        return;
    resetQueued = false;
    ModemReset *modem = thePipeline.modem;
    if (modem && !modem->ModemResetWanted())
        return;
    const QString text = QStringLiteral("Resetting Modem");
    WriteToConsole(text);
    WriteToModemConsole(text, true);
    if (modem)
        modem->ResetModem(state().DeInitString + u"\r\n"_s);
}

}  // namespace

void SetCallPipeline(const CallPipeline &collaborators)
{
    thePipeline = collaborators;
    ++pipelineNumber;
    resetQueued = false;
}

void ProcessCall(const CIDEntry &entry, const QString &source)
{
    const bool fromLog = is(source, SourceNCIDLog);

    // 1. Convert; 2. stamp with the moment of processing, unless it is a logged call.
    CIDEntry c = convertedCopy(entry);
    if (!fromLog)
        c.CIDDate = Now();

    // 3. The last call; 4. both displays; 5. a window forward.
    showCall(c);
    const CallPipeline &pipeline = thePipeline;

    // 6. Announce, hand on and list; a logged call is only listed.
    if (!fromLog) {
        guarded(u"Globals:SendGrowl"_s, [&] { SendGrowl(c); });
        guarded(u"Globals:SendCallToClients"_s, [&] { SendCallToClients(c); });
        guarded(u"Globals:RunTheScript"_s, [&] { RunTheScript(c); });
    }
    if (CallListModel *list = pipeline.callList)
        guarded(u"Globals:AddToListBox"_s, [&] { AddToListBox(*list, c, false); });
    if (!fromLog) {
        if (MailOutbox *outbox = pipeline.outbox)
            guarded(u"Globals:EmailCID"_s, [&] { EmailCID(*outbox, c); });
        guarded(u"Globals:SpeakCID"_s, [&] { SpeakCID(c); });
    }

    // 7. Store, by tag. A logged call's date has the minute only: a call of that minute with the
    // same name and number is the same call, seen live before or replayed before.
    if (isStored(source))
        guarded(u"Globals:WriteCallToDB"_s,
                [&] { WriteCallToDB(c, fromLog ? CallDatePrecision::Minute : CallDatePrecision::Second); });

    // 8. The modem reset after a modem call runs once the modem's handler has returned: it waits
    // for the port and opens it again, which must not happen inside the port's own event. The
    // calls of one read (a burst) share one reset, after the last of them.
    if (is(source, SourceModem) && state().ResetModemAfterEveryCall && !resetQueued) {
        resetQueued = true;
        QTimer::singleShot(0, [n = pipelineNumber] { guarded(u"Globals:ResetModem"_s, [n] { resetModem(n); }); });
    }
}

void ProcessLoggedCalls(std::span<const LoggedCall> calls)
{
    if (calls.empty())
        return;
    std::vector<CIDEntry> converted;
    converted.reserve(calls.size());
    for (const LoggedCall &call : calls)
        converted.push_back(convertedCopy(call.entry));

    // The last call, the displays and the window forward: only the last call's mark is left. A
    // replay may date its calls by their offset from UTC: the last call shows its local time.
    converted.back().CIDDate = converted.back().CIDDate.toLocalTime();
    showCall(converted.back());
    const CallPipeline &pipeline = thePipeline;

    if (CallListModel *list = pipeline.callList)
        guarded(u"Globals:AddToListBox"_s, [&] { AddRowsToListBox(*list, converted); });

    if (isStored(SourceNCIDLog)) {
        guarded(u"Globals:WriteCallToDB"_s, [&] {
            const CallLogBatch batch;
            for (size_t i = 0; i < converted.size(); ++i)
                WriteCallToDB(converted[i], CallDatePrecision::Minute, calls[i].occurrence);
        });
    }
}

void TestCall(const QString &name, const QString &number, bool)
{
    CIDEntry entry;
    entry.CIDName = name;
    entry.CIDNumber = number;
    entry.CIDFound = false;
    ProcessCall(entry, SourceTest);
}

void SendCallToClients(const CIDEntry &entry)
{
    CallServers *servers = thePipeline.servers;
    if (!servers)
        return;
    if (state().KITEServer)
        servers->KITEServerSendCallToClients(entry);
    if (state().NCIDServer)
        servers->NCIDServerSendCallToClients(entry);
}

void EmptyCallList()
{
    if (CallListModel *list = thePipeline.callList)
        list->removeAllRows();
}

}  // namespace Globals
