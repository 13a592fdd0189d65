// The preferences window's loading and saving: what each control shows and stores, the files Save
// writes, the restart of the sources, Cancel, the refused ports and the SMTP password.

#include "FreePorts.h"
#include "OptionsFixture.h"
#include "SmtpTestServer.h"
#include "platform/CurlMailSender.h"
#include "preferences/SubListPage.h"
#include "preferences/wAddSubName.h"
#include "processing/CallMail.h"
#include "records/DataFolder.h"
#include "records/SMTPPassword.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <limits>
#include <optional>

using namespace Qt::StringLiterals;
using Globals::ProtocolSetting;

namespace {

// Finds the entry of section MAIN whose key text equals name by scanning the list in order. It
// gives null when no key matches, which setBoolSetting turns into a failed check naming the key.
const Globals::SettingKey *keyNamed(const QString &name)
{
    for (const Globals::SettingKey &key : Globals::MainSettingKeys()) {
        if (key.key == name)
            return &key;
    }
    return nullptr;
}

QString asText(const Globals::SettingValue &value)
{
    if (const bool *b = std::get_if<bool>(&value))
        return *b ? u"TRUE"_s : u"FALSE"_s;
    if (const int *i = std::get_if<int>(&value))
        return QString::number(*i);
    if (const QString *s = std::get_if<QString>(&value))
        return *s;
    return u"<none>"_s;
}

// Every setting of the preferences file's section MAIN as it stands in Globals and the protocol
// objects, by key.
QMap<QString, QString> settingsNow(const CallSources &sources)
{
    QMap<QString, QString> values;
    Globals::State &s = Globals::state();
    // Each key's target is a variant: a pointer to a bool, int or QString member of
    // Globals::State, or a ProtocolSetting whose value lives in the call sources. A target of any
    // other kind is skipped, so the map has no entry for that key. For example, AutoHideSeconds
    // stored as -3 becomes "-3", and CallShow stored as false becomes "FALSE".
    for (const Globals::SettingKey &key : Globals::MainSettingKeys()) {
        QString value;
        if (const auto *b = std::get_if<bool Globals::State::*>(&key.target))
            value = asText(s.*(*b));
        else if (const auto *i = std::get_if<int Globals::State::*>(&key.target))
            value = asText(s.*(*i));
        else if (const auto *t = std::get_if<QString Globals::State::*>(&key.target))
            value = s.*(*t);
        else if (const auto *p = std::get_if<ProtocolSetting>(&key.target))
            value = asText(sources.protocolSetting(*p));
        else
            continue;
        values.insert(QString(key.key), value);
    }
    // Three extra entries let one map comparison also cover the serial port's index, the
    // number-to-script rows and the number formats. Rows are joined one per line as
    // "number||script", so {Default,None},{5551234,a.sh} gives "Default||None", a newline, then
    // "5551234||a.sh". Because joining keeps the order, a reordered list compares unequal.
    values.insert(u"PortNumber"_s, QString::number(s.PortNumber));
    QStringList rows;
    for (const SubEntry &row : std::as_const(s.SubList))
        rows.append(row.ONumber + u"||"_s + row.OScript);
    values.insert(u"SubList"_s, rows.join(u'\n'));
    values.insert(u"NumberFormats"_s, s.NumberFormats.join(u'\n'));
    return values;
}

// Writes a bool setting straight into Globals::state through the member pointer found by its key,
// bypassing the window. It is used to set what loading must show before the window opens.
void setBoolSetting(const QString &key, bool value)
{
    const Globals::SettingKey *k = keyNamed(key);
    QVERIFY2(k, qPrintable(key));
    // std::get throws std::bad_variant_access when the key's target is not a bool member of State.
    Globals::state().*std::get<bool Globals::State::*>(k->target) = value;
}

// Tells whether something is listening on a localhost port. It returns true only when a TCP
// connection completes within 3000 ms. The Save restart test uses it to see which port the NCID
// server holds.
bool accepts(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(3000);
}

}  // namespace

// Each test function, and each data row, gets a new fixture from init and loses it in cleanup. The
// temporary folder, Globals, the fakes and the hook counters therefore start afresh every time.
class OptionsSettingsTest : public QObject
{
    Q_OBJECT

    std::optional<OptionsFixture> fixture;

    // Dereferences the fixture's window without a check, so a test calls it only after open() and
    // while that window still exists.
    wOptions &window() { return *fixture->window; }
    template <typename Widget = QWidget>
    Widget *control(const QString &name)
    {
        // A name the open window lacks gives a warning with the name, and null.
        return fixture->control<Widget>(name);
    }

    // Unusual values in every kind of setting, written to the files as the program would.
    void storeUnusualSettings()
    {
        // The values sit at the edges of each kind of setting: seconds below zero and at the int
        // maximum, non-ASCII letters, tabs, CR LF, a pipe in the body template and a row with an
        // empty number. writePrefs at the end makes the files hold exactly this state before a
        // test reads their bytes.
        Globals::State &s = Globals::state();
        s.CallShow = false;
        s.ShowBig = false;
        s.AutoHide = true;
        s.AutoHideSeconds = -3;
        s.ClearMainDisplaySeconds = 2147483647;
        s.CIDSpeech = u"Anruf von %CIDNAME% \u00e0 l'\u00e9cole\t!"_s;
        s.EmailAddr = u"a@example.org;b@example.org"_s;
        s.EmailFromAddr = u"Ringmark %CIDNAME%"_s;
        s.SMTPServer = u"mail.example.org"_s;
        s.SMTPPort = 587;
        s.SMTPSecure = true;
        s.SMTPUserName = u"user"_s;
        s.SMTPSubject = u"Call \u2014 %CIDNUMBER%"_s;
        s.SMTPEmailText = u"Line one\r\nLine\u00a0two\ttabbed\n\nLast|%CIDTIME%  "_s;
        s.ModemName = u"Zoom"_s;
        s.InitString = u"AT+VCID=1"_s;
        s.DeInitString = u"AT+VCID=0"_s;
        s.HasCIDModem = true;
        s.KITEClient = true;
        s.NCIDServerSendCallsToClients = true;
        s.NCIDServerNumberCallsToSend = 1234567;
        s.YACClientLogCalls = false;
        s.NumberFormats = {u"###-####"_s, u"(###) ###-####"_s, u"+# (###) ###-####"_s};
        s.SubList = {{u"Default"_s, u"None"_s}, {u"313-555-1234"_s, u"mum.sh"_s}, {u""_s, u"odd"_s}};
        // The stored port name sits at index 1 of the system's list, so PortNumber 1 agrees with
        // the index loading will select.
        fixture->ports.names = {u"ttyS0"_s, u"ttyUSB0"_s};
        s.PortName = u"ttyUSB0"_s;
        s.PortNumber = 1;
        // These settings belong to the protocol objects held by the sources, not to
        // Globals::State, so they are set through the sources.
        fixture->sources.setProtocolSetting(ProtocolSetting::KITEClientClientServerIP, u"192.168.7.7"_s);
        fixture->sources.setProtocolSetting(ProtocolSetting::KITEClientClientResubscribeTime, 45);
        fixture->sources.setProtocolSetting(ProtocolSetting::YACClientClientListenPort, 10630);
        fixture->writePrefs();
    }

private slots:
    // emplace builds a fixture whose constructor points the global services at its fakes. isValid
    // reports whether TestState was set up. readPrefs then does the first run's read, which writes
    // both files, so byte comparisons have a file to start from.
    void init()
    {
        fixture.emplace();
        QVERIFY(fixture->isValid());
        fixture->readPrefs();
    }
    // Destroying the fixture deletes any window still open and drops the counters and fakes.
    void cleanup() { fixture.reset(); }

    // --- Loading, then saving without a change ---

    void saveWithoutChangesWritesTheSameFiles_data()
    {
        // One row starts from the first run's settings and one from storeUnusualSettings, so a
        // round trip is checked for default and edge values alike.
        QTest::addColumn<bool>("unusual");
        QTest::newRow("first run's settings") << false;
        QTest::newRow("unusual settings") << true;
    }
    void saveWithoutChangesWritesTheSameFiles()
    {
        QFETCH(bool, unusual);
        if (unusual)
            storeUnusualSettings();
        // Everything is captured before the window opens: both files' bytes, the live settings and
        // the credential store's write and remove count. An unchanged Save must leave all of these
        // alone.
        const QByteArray prefs = fixture->prefsBytes();
        const QByteArray list = fixture->subListBytes();
        const QMap<QString, QString> before = settingsNow(fixture->sources);
        const int secretWrites = fixture->secrets.writes + fixture->secrets.removes;
        // The baseline must not be the "<missing>" text, so the comparisons below compare real
        // file content.
        QVERIFY(prefs != "<missing>");

        fixture->open();
        window().pbSave->click();

        // After Save the window may be deleted or only hidden, and either passes.
        QVERIFY(!fixture->window || !fixture->window->isVisible());
        // Save runs each hook once: one restart of the sources, one refresh of the main list and
        // one Forget.
        QCOMPARE(fixture->restarts, 1);
        QCOMPARE(fixture->refreshes, 1);
        QCOMPARE(fixture->forgets, 1);
        // The map, the two files and the store count must all match their values from before the
        // window opened.
        QCOMPARE(settingsNow(fixture->sources), before);
        QCOMPARE(fixture->prefsBytes(), prefs);
        QCOMPARE(fixture->subListBytes(), list);
        QCOMPARE(fixture->secrets.writes + fixture->secrets.removes, secretWrites);
    }

    // --- Each control's setting ---

    void checkBoxes_data()
    {
        // Each row pairs a check box's design name with the key of the bool setting it loads and
        // saves.
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("key");
        const QList<std::pair<QString, QString>> boxes{
            {u"cbShow"_s, u"CallShow"_s},
            {u"cbAutoHide"_s, u"AutoHide"_s},
            {u"cbClearMainDisplay"_s, u"ClearMainDisplay"_s},
            {u"cbSpeech"_s, u"ShouldSpeak"_s},
            {u"cbLoad"_s, u"LoadCalls"_s},
            {u"cbTitleCase"_s, u"ReformatName"_s},
            {u"cbConvertToClient"_s, u"SendConvertedToClient"_s},
            {u"cbHasCIDModem"_s, u"HasCIDModem"_s},
            {u"cbResetModem"_s, u"ResetModemAfterEveryCall"_s},
            {u"cbKITEServer"_s, u"KITEServer"_s},
            {u"cbNCIDServer"_s, u"NCIDServer"_s},
            {u"cbNCIDClient"_s, u"NCIDClient"_s},
            {u"cbYACClient"_s, u"YACClient"_s},
            {u"cbNCIDServerSendCalls"_s, u"NCIDServerSendCallsToClients"_s},
            {u"cbKITEClient"_s, u"KITEClient"_s},
            {u"cbKITELogCalls"_s, u"KITEClientLogCalls"_s},
            {u"cbNCIDClientAcceptCalls"_s, u"NCIDClientAcceptCalls"_s},
            {u"cbNCIDLogCalls"_s, u"NCIDClientLogCalls"_s},
            {u"cbYACLogCalls"_s, u"YACClientLogCalls"_s},
            {u"cbConvertNumberToClient"_s, u"SendFormattedNumberToClient"_s},
            {u"cbSendEmail"_s, u"SendEMail"_s},
            {u"cbSMTPSecure"_s, u"SMTPSecure"_s},
        };
        // The row's tag is the box's name, so a failure reports which box failed.
        for (const auto &[box, key] : boxes) {
            QTest::newRow(qPrintable(box)) << box << key;
        }
    }
    void checkBoxes()
    {
        QFETCH(QString, box);
        QFETCH(QString, key);
        // Both stored values are tried, so each box is loaded unticked and ticked and saved with
        // the opposite state. The second open() deletes the window from the first pass.
        for (const bool stored : {false, true}) {
            setBoolSetting(key, stored);
            fixture->open();
            auto *check = control<QCheckBox>(box);
            QCOMPARE(check->isChecked(), stored);
            check->setChecked(!stored);
            window().pbSave->click();
            // The live setting and the file's line both hold the flipped value. With stored false
            // for CallShow, the file must contain "CallShow=TRUE" followed by a newline.
            QCOMPARE(settingsNow(fixture->sources).value(key), asText(!stored));
            QVERIFY(fixture->prefsBytes().contains((key + u'=' + asText(!stored) + u'\n').toUtf8()));
        }
    }

    // rbShowWindow[0] is checked when ShowBig is true and [1] when it is false. Clicking the other
    // button and saving flips ShowBig, so big true, then a click on [1] and Save, gives false.
    void radioButtons()
    {
        for (const bool big : {true, false}) {
            Globals::state().ShowBig = big;
            fixture->open();
            QCOMPARE(window().rbShowWindow[0]->isChecked(), big);
            QCOMPARE(window().rbShowWindow[1]->isChecked(), !big);
            window().rbShowWindow[big ? 1 : 0]->click();
            window().pbSave->click();
            QCOMPARE(Globals::state().ShowBig, !big);
        }
    }

    // Each row names a field, the text typed into it, the settingsNow key it lands in and the text
    // stored after Save. The rows show how Save reads numbers and empties. "99999999999" for the
    // auto-hide seconds stores 2147483647. Clear seconds below zero store 0, and "12 s" stores 12.
    // An SMTP port of 0, below zero, in letters or empty stores 25, and an empty subject stores
    // "Call Received".
    void fields_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored");
        const auto row = [](const char *tag, const QString &field, const QString &typed, const QString &key,
                            const QString &stored) { QTest::newRow(tag) << field << typed << key << stored; };
        row("auto-hide seconds below 0 stay", u"efAutoHideSeconds"_s, u"-3"_s, u"AutoHideSeconds"_s, u"-3"_s);
        row("auto-hide seconds beyond 32 bits", u"efAutoHideSeconds"_s, u"99999999999"_s, u"AutoHideSeconds"_s,
            u"2147483647"_s);
        row("clear seconds below 0 become 0", u"efClearSeconds"_s, u"-3"_s, u"ClearSeconds"_s, u"0"_s);
        row("clear seconds far below", u"efClearSeconds"_s, u"-99999999999"_s, u"ClearSeconds"_s, u"0"_s);
        row("clear seconds with text after", u"efClearSeconds"_s, u"12 s"_s, u"ClearSeconds"_s, u"12"_s);
        row("spoken text untrimmed", u"efSpeech"_s, u" Hi %CIDNAME% "_s, u"CIDSpeech"_s, u" Hi %CIDNAME% "_s);
        row("init string", u"efInitString"_s, u"ATZ"_s, u"InitString"_s, u"ATZ"_s);
        row("init string emptied", u"efInitString"_s, u""_s, u"InitString"_s, u""_s);
        row("de-init string", u"efDeInitString"_s, u"AT+VCID=0"_s, u"DeInitString"_s, u"AT+VCID=0"_s);
        row("KITE server port", u"efKITEServerListenPort"_s, u"4600"_s, u"KITEServer.ListenPort"_s, u"4600"_s);
        // Letters in the port of a server that is off are stored as 0 rather than refused.
        // portOutOfRangeIsRefused shows the refusal when the source is on.
        row("port of a source that is off: letters", u"efKITEServerListenPort"_s, u"abc"_s, u"KITEServer.ListenPort"_s,
            u"0"_s);
        row("NCID server port", u"efNCIDServerListenPort"_s, u"3334"_s, u"NCIDServer.ServerPort"_s, u"3334"_s);
        row("calls to send", u"efNCIDServerNumberCallsToSend"_s, u"25"_s, u"NCIDServerNumberCallsToSend"_s, u"25"_s);
        row("KITE server address", u"efKITEClientServerIP"_s, u"10.0.0.2"_s, u"KITEClient.ClientServerIP"_s,
            u"10.0.0.2"_s);
        row("KITE server's port", u"efKITEClientServerPort"_s, u"4560"_s, u"KITEClient.ClientServerPort"_s, u"4560"_s);
        row("KITE client port", u"efKITEClientListenPort"_s, u"4561"_s, u"KITEClient.ListenPort"_s, u"4561"_s);
        row("retry time as typed", u"efKITEClientResubscribeTime"_s, u"300"_s, u"KITEClient.ClientResubscribeTime"_s,
            u"300"_s);
        row("NCID server address", u"efNCIDClientServerIP"_s, u"10.0.0.3"_s, u"NCIDClient.ClientServerIP"_s,
            u"10.0.0.3"_s);
        row("NCID server's port", u"efNCIDClientServerPort"_s, u"3335"_s, u"NCIDClient.ClientServerPort"_s, u"3335"_s);
        row("YAC port", u"efYACServerListenPort"_s, u"10630"_s, u"YACClient.ClientListenPort"_s, u"10630"_s);
        row("recipients", u"efEmailTo"_s, u"a@x.org, b@x.org"_s, u"EmailAddr"_s, u"a@x.org, b@x.org"_s);
        row("sender", u"efEmailFrom"_s, u"Ring Mark"_s, u"EmailFromAddr"_s, u"Ring Mark"_s);
        row("server", u"efSMTPServer"_s, u"smtp.x.org"_s, u"SMTPServer"_s, u"smtp.x.org"_s);
        row("user", u"efSMTPUserName"_s, u"me"_s, u"SMTPUserName"_s, u"me"_s);
        row("subject", u"efSMTPSubject"_s, u"Ring %CIDNAME%"_s, u"SMTPSubject"_s, u"Ring %CIDNAME%"_s);
        row("empty subject", u"efSMTPSubject"_s, u""_s, u"SMTPSubject"_s, u"Call Received"_s);
        row("SMTP port", u"efSMTPPort"_s, u"465"_s, u"SMTPPort"_s, u"465"_s);
        row("SMTP port 0", u"efSMTPPort"_s, u"0"_s, u"SMTPPort"_s, u"25"_s);
        row("SMTP port negative", u"efSMTPPort"_s, u"-5"_s, u"SMTPPort"_s, u"25"_s);
        row("SMTP port letters", u"efSMTPPort"_s, u"abc"_s, u"SMTPPort"_s, u"25"_s);
        row("SMTP port empty", u"efSMTPPort"_s, u""_s, u"SMTPPort"_s, u"25"_s);
    }
    void fields()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, key);
        QFETCH(QString, stored);
        fixture->open();
        auto *edit = control<QLineEdit>(field);
        // What loading showed is the setting as it was.
        QCOMPARE(edit->text(), settingsNow(fixture->sources).value(key));
        edit->setText(typed);
        const QMap<QString, QString> others = settingsNow(fixture->sources);
        window().pbSave->click();
        QMap<QString, QString> now = settingsNow(fixture->sources);
        QCOMPARE(now.value(key), stored);
        // Nothing else changed.
        now.insert(key, others.value(key));
        QCOMPARE(now, others);
    }

    void bodyTemplate()
    {
        // The multi-line body keeps its newline and its pipe both when shown in the text edit and
        // when stored back.
        Globals::state().SMTPEmailText = u"A\nB|C"_s;
        fixture->open();
        QCOMPARE(window().efSMTPText->toPlainText(), u"A\nB|C"_s);
        window().efSMTPText->setPlainText(u"New\ntext"_s);
        window().pbSave->click();
        QCOMPARE(Globals::state().SMTPEmailText, u"New\ntext"_s);
    }

    // --- What loading fills in ---

    void emptyTemplatesAndInitString()
    {
        Globals::State &s = Globals::state();
        s.SMTPSubject.clear();
        s.SMTPEmailText.clear();
        s.InitString.clear();
        // Loading fills in the subject default straight into the state, but only shows the body
        // and modem defaults.
        fixture->open();
        // The subject is set at once; the others only show the defaults until Save.
        QCOMPARE(s.SMTPSubject, u"Call Received"_s);
        QCOMPARE(window().efSMTPSubject->text(), u"Call Received"_s);
        QCOMPARE(window().efSMTPText->toPlainText(), u"Time: %CIDTIME%|Name: %CIDNAME%|PH.#: %CIDNUMBER%"_s);
        QVERIFY(s.SMTPEmailText.isEmpty());
        // The modem's init string default is shown in the field, while the setting stays empty
        // until Save stores it.
        QCOMPARE(window().efInitString->text(), u"ats0=0#cid=1"_s);
        QVERIFY(s.InitString.isEmpty());
        window().pbSave->click();
        QCOMPARE(s.SMTPEmailText, u"Time: %CIDTIME%|Name: %CIDNAME%|PH.#: %CIDNUMBER%"_s);
        QCOMPARE(s.InitString, u"ats0=0#cid=1"_s);
    }

    void emptySubjectStaysSetAfterCancel()
    {
        // Cancel does not undo the default subject that loading already wrote into the state.
        Globals::state().SMTPSubject.clear();
        fixture->open();
        window().pbCancel->click();
        QCOMPARE(Globals::state().SMTPSubject, u"Call Received"_s);
    }

    void lists()
    {
        Globals::State &s = Globals::state();
        s.SubList = {{u"Default"_s, u"None"_s}, {u"5551234"_s, u"a.sh"_s}};
        // The empty format in the middle still gives a row in the list, which is why three rows
        // are counted below.
        s.NumberFormats = {u"###-####"_s, QString(), u"(###) ###-####"_s};
        fixture->open();
        QTreeWidget *scripts = window().lbNameSub;
        QCOMPARE(scripts->headerItem()->text(0), u"Number"_s);
        QCOMPARE(scripts->headerItem()->text(1), u"Script"_s);
        QCOMPARE(scripts->topLevelItemCount(), 2);
        QCOMPARE(scripts->topLevelItem(1)->text(0), u"5551234"_s);
        QCOMPARE(scripts->topLevelItem(1)->text(1), u"a.sh"_s);
        // Nothing is selected on opening, so every button that acts on a selected row or format is
        // disabled, while Add stays enabled.
        QVERIFY(scripts->selectedItems().isEmpty());
        for (QPushButton *button : {window().pbDelete, window().pbModify, window().pbRunScript})
            QVERIFY(!button->isEnabled());
        QVERIFY(window().pbAdd->isEnabled());
        QCOMPARE(window().lbNumberFormats->topLevelItemCount(), 3);
        QVERIFY(window().lbNumberFormats->selectedItems().isEmpty());
        QVERIFY(!window().bbDeleteFormat->isEnabled());

        // A row is stored whatever its cells hold; an empty format is dropped.
        scripts->addTopLevelItem(new QTreeWidgetItem(QStringList{QString(), u"b.sh"_s}));
        // Save takes the rows from the tree as shown. The added row with an empty number is kept
        // at index 2, while the empty format is left out of NumberFormats.
        window().pbSave->click();
        QCOMPARE(s.SubList.size(), 3);
        QCOMPARE(s.SubList.at(2).ONumber, QString());
        QCOMPARE(s.SubList.at(2).OScript, u"b.sh"_s);
        QCOMPARE(s.NumberFormats, (QStringList{u"###-####"_s, u"(###) ###-####"_s}));
    }

    // Rows that the main window's sheet stored while the window was open are not lost by Save.
    void rowsAddedMeanwhileAreKept()
    {
        // Between open and Save, the window gains row 222 while the state itself gains row 333 and
        // gets a new script for row 111. This stands in for the main window's sheet storing rows
        // meanwhile.
        Globals::State &s = Globals::state();
        s.SubList = {{u"Default"_s, u"None"_s}, {u"111"_s, u"a.sh"_s}};
        fixture->open();
        window().lbNameSub->addTopLevelItem(new QTreeWidgetItem(QStringList{u"222"_s, u"b.sh"_s}));
        s.SubList.append({u"333"_s, u"c.sh"_s});
        s.SubList[1].OScript = u"z.sh"_s;
        window().pbSave->click();
        QStringList rows;
        for (const SubEntry &row : std::as_const(s.SubList))
            rows.append(row.ONumber + u'=' + row.OScript);
        // The outcome keeps all three changes: 111 with the state's z.sh, 222 from the window and
        // 333 appended. The list file is written too, one "number||script" line per row.
        QCOMPARE(rows, (QStringList{u"Default=None"_s, u"111=z.sh"_s, u"222=b.sh"_s, u"333=c.sh"_s}));
        QVERIFY(fixture->subListBytes().contains("333||c.sh\n"));
    }

    // --- Serial ports ---

    void serialPorts_data()
    {
        // The columns are the system's port names, the stored PortName, the combo index loading
        // must select and the name Save stores. "TTYS0" matches ttyS0 at index 0 despite the case,
        // and is saved in the system's spelling. With the name listed twice the second copy, index
        // 1, is chosen. A name not in the list gives -1 and "none".
        QTest::addColumn<QStringList>("ports");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("savedName");
        QTest::newRow("found") << QStringList{u"ttyS0"_s, u"ttyUSB0"_s} << u"ttyUSB0"_s << 1 << u"ttyUSB0"_s;
        QTest::newRow("another case") << QStringList{u"ttyS0"_s, u"ttyUSB0"_s} << u"TTYS0"_s << 0 << u"ttyS0"_s;
        QTest::newRow("twice: the second")
            << QStringList{u"ttyUSB0"_s, u"ttyUSB0"_s} << u"ttyUSB0"_s << 1 << u"ttyUSB0"_s;
        QTest::newRow("unplugged") << QStringList{u"ttyS0"_s} << u"ttyUSB0"_s << -1 << u"none"_s;
        QTest::newRow("no ports") << QStringList{} << u"ttyS0"_s << -1 << u"none"_s;
    }
    void serialPorts()
    {
        QFETCH(QStringList, ports);
        QFETCH(QString, stored);
        QFETCH(int, selected);
        QFETCH(QString, savedName);
        fixture->ports.names = ports;
        Globals::state().PortName = stored;
        fixture->open();
        // The combo lists every name the system gives, duplicates included.
        QCOMPARE(window().pmPorts->count(), ports.size());
        QCOMPARE(window().pmPorts->currentIndex(), selected);
        window().pbSave->click();
        QCOMPARE(Globals::state().PortName, savedName);
        // PortNumber is saved as the selected index, -1 when no port matched.
        QCOMPARE(Globals::state().PortNumber, selected);
    }

    // The port is saved by the name the user chose, whatever the system's list did meanwhile.
    void serialPortsChangedWhileOpen()
    {
        fixture->ports.names = {u"ttyS0"_s, u"ttyUSB0"_s};
        Globals::state().PortName = u"ttyUSB0"_s;
        fixture->open();
        // ttyACM0 is put in front after opening, so Save stores the chosen name with its index in
        // the new list: 2, not the 1 it had when loaded.
        fixture->ports.names = {u"ttyACM0"_s, u"ttyS0"_s, u"ttyUSB0"_s};
        window().pbSave->click();
        QCOMPARE(Globals::state().PortName, u"ttyUSB0"_s);
        QCOMPARE(Globals::state().PortNumber, 2);

        fixture->open();
        QCOMPARE(window().pmPorts->currentText(), u"ttyUSB0"_s);
        // The chosen port has left the system's list by Save time, so "none" and -1 are stored and
        // a line naming the port goes to the app log.
        fixture->ports.names = {u"ttyS0"_s, u"ttyACM0"_s};
        window().pbSave->click();
        QCOMPARE(Globals::state().PortName, u"none"_s);
        QCOMPARE(Globals::state().PortNumber, -1);
        QVERIFY(fixture->state.appLog().contains(u"Serial port ttyUSB0 is gone: no modem port saved"_s));
    }

    // --- Save: the files, the sources ---

    // Both files hold the new values as soon as Save returns: nothing waits for the event loop or
    // the quit, and no half-written file is left behind.
    void saveWritesBothFilesAtOnce()
    {
        fixture->open();
        window().efSpeech->setText(u"Saved at once"_s);
        window().lbNameSub->addTopLevelItem(new QTreeWidgetItem(QStringList{u"5550000"_s, u"now.sh"_s}));
        // Calls the Save slot directly, and the files are read right after it returns, with no
        // event processing between.
        window().pbSave_Action();
        QVERIFY(fixture->prefsBytes().contains("CIDSpeech=Saved at once\n"));
        QVERIFY(fixture->subListBytes().contains("5550000||now.sh\n"));
        // Each folder holds exactly the one final file, which shows that no temporary or backup
        // copy is left beside it.
        const QStringList prefsFolder = QDir(fixture->state.paths.preferences).entryList(QDir::Files);
        QCOMPARE(prefsFolder, QStringList{QString(Globals::PrefsFileName)});
        const QStringList dataFolder = QDir(Globals::state().RMKAppSupportFI).entryList(QDir::Files);
        QCOMPARE(dataFolder, QStringList{QString(Globals::SubListFileName)});
    }

    // A Save that changes the NCID server's port has it listen on the new port, not the old.
    void saveRestartsTheSourcesOnTheNewPorts()
    {
        // Two distinct free ports; the loop asks again until the second differs from the first.
        const quint16 first = freeTcpPort();
        quint16 second = freeTcpPort();
        while (second == first)
            second = freeTcpPort();
        Globals::state().NCIDServer = true;
        fixture->sources.setProtocolSetting(ProtocolSetting::NCIDServerServerPort, int(first));
        // The server is started on the first port before the window opens, so the restart must
        // move it away from a port it really holds.
        fixture->sources.StartServersAndClients();
        QVERIFY(accepts(first));

        fixture->open();
        QCOMPARE(window().efNCIDServerListenPort->text(), QString::number(first));
        window().efNCIDServerListenPort->setText(QString::number(second));
        window().pbSave->click();
        // The restart hook counts and then calls the sources' StartServersAndClients. After it the
        // new port accepts, the old one refuses and the file holds the new port.
        QCOMPARE(fixture->restarts, 1);
        QVERIFY(accepts(second));
        QVERIFY(!accepts(first));
        QVERIFY(fixture->prefsBytes().contains("NCIDServer.ServerPort=" + QByteArray::number(second) + '\n'));

        // Switched off in the window: stopped by the same restart.
        fixture->open();
        // Unticking the server and saving goes through the same restart, which leaves nothing
        // listening on the second port.
        window().cbNCIDServer->setChecked(false);
        window().pbSave->click();
        QVERIFY(!accepts(second));
    }

    // Cancel leaves the files and every live setting as they were, and restarts nothing.
    void cancelChangesNothing()
    {
        storeUnusualSettings();
        const QByteArray prefs = fixture->prefsBytes();
        const QByteArray list = fixture->subListBytes();
        const QMap<QString, QString> before = settingsNow(fixture->sources);
        fixture->open();
        // Every check box is flipped and every line edit set to "12345". The body, the serial
        // port, the script list and the formats are changed too, so that any control Cancel failed
        // to ignore would show up.
        for (QCheckBox *box : window().findChildren<QCheckBox *>())
            box->setChecked(!box->isChecked());
        for (QLineEdit *field : window().findChildren<QLineEdit *>())
            field->setText(u"12345"_s);
        window().efSMTPText->setPlainText(u"changed"_s);
        window().pmPorts->setCurrentIndex(0);
        window().lbNameSub->addTopLevelItem(new QTreeWidgetItem(QStringList{u"1"_s, u"2"_s}));
        window().bbAddFormat->click();
        window().pbCancel->click();
        QCOMPARE(settingsNow(fixture->sources), before);
        QCOMPARE(fixture->prefsBytes(), prefs);
        QCOMPARE(fixture->subListBytes(), list);
        // Cancel restarts nothing but still refreshes the main list and forgets once. The window
        // goes away only after events are processed, which is why QTRY waits for the pointer to
        // clear.
        QCOMPARE(fixture->restarts, 0);
        QCOMPARE(fixture->refreshes, 1);
        QCOMPARE(fixture->forgets, 1);
        QTRY_VERIFY(!fixture->window);
    }

    // A row added on the script page writes the settings as they stand at once, but the list file
    // only on Save: a Cancel afterwards leaves the list file as it was.
    void addedRowWritesTheSettingsNotTheList()
    {
        // Writing the settings first gives a list file whose bytes serve as the baseline.
        fixture->writePrefs();
        const QByteArray list = fixture->subListBytes();
        fixture->open();
        // The preferences file is removed, so finding it again after the dialog's Save shows that
        // adding a row wrote it.
        QVERIFY(QFile::remove(fixture->prefsFile()));
        window().pbAdd->click();
        // The add dialog is reached through the script page's pointer, filled with a number and
        // saved, which appends its row to the tree.
        wAddSubName *dialog = window().subListPage()->wAddSubNamePTR;
        QVERIFY(dialog);
        dialog->efNumber->setText(u"3135550100"_s);
        dialog->pbSave->click();
        QCOMPARE(window().lbNameSub->topLevelItem(window().lbNameSub->topLevelItemCount() - 1)->text(0),
                 u"3135550100"_s);
        QVERIFY(QFile::exists(fixture->prefsFile()));
        QCOMPARE(fixture->subListBytes(), list);
        window().pbCancel->click();
        QCOMPARE(fixture->subListBytes(), list);
    }

    // --- Ports out of range ---

    void portOutOfRangeIsRefused_data()
    {
        // Columns are the check box that switches the source on (empty for SMTP), the port field,
        // the text typed and the index of the options page holding the field. The SMTP row shows
        // that its port is refused even with e-mail off, unlike the ports of switched-off sources.
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("page");
        QTest::newRow("KITE server above") << u"cbKITEServer"_s << u"efKITEServerListenPort"_s << u"65536"_s << 2;
        QTest::newRow("NCID server far above")
            << u"cbNCIDServer"_s << u"efNCIDServerListenPort"_s << u"99999999999"_s << 3;
        QTest::newRow("NCID server 0") << u"cbNCIDServer"_s << u"efNCIDServerListenPort"_s << u"0"_s << 3;
        QTest::newRow("KITE server's port letters")
            << u"cbKITEClient"_s << u"efKITEClientServerPort"_s << u"abc"_s << 4;
        QTest::newRow("KITE client port negative")
            << u"cbKITEClient"_s << u"efKITEClientListenPort"_s << u"-4551"_s << 4;
        QTest::newRow("NCID server's port empty") << u"cbNCIDClient"_s << u"efNCIDClientServerPort"_s << u""_s << 5;
        QTest::newRow("YAC above") << u"cbYACClient"_s << u"efYACServerListenPort"_s << u"70000"_s << 6;
        QTest::newRow("SMTP above, e-mail off") << QString() << u"efSMTPPort"_s << u"65536"_s << 9;
    }
    void portOutOfRangeIsRefused()
    {
        QFETCH(QString, box);
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(int, page);
        const QByteArray prefs = fixture->prefsBytes();
        const QMap<QString, QString> before = settingsNow(fixture->sources);
        fixture->open();
        if (!box.isEmpty())
            control<QCheckBox>(box)->setChecked(true);
        // The speech text is changed as well, so the checks below show that a refused Save stores
        // nothing at all.
        window().efSpeech->setText(u"not saved"_s);
        auto *edit = control<QLineEdit>(field);
        edit->setText(text);
        // The window is made active so that the focus check below can see which field Save
        // focused.
        window().activateWindow();
        window().pbSave->click();

        // One alert titled "Port Out of Range" names the range and the page's title. The window
        // stays shown on that page, with its title set and focus on the field, and no hook ran, no
        // setting moved and the file is unchanged.
        QCOMPARE(fixture->alerts.shown.size(), 1);
        QCOMPARE(fixture->alerts.shown.first().first, u"Port Out of Range"_s);
        QVERIFY(fixture->alerts.shown.first().second.contains(u"from 1 to 65535"_s));
        QVERIFY(fixture->alerts.shown.first().second.contains(window().lbOptions->topLevelItem(page)->text(0)));
        QVERIFY(fixture->window);
        QVERIFY(window().isVisible());
        QCOMPARE(window().ppOptions->currentIndex(), page);
        QCOMPARE(window().stOptionTitle->text(), window().lbOptions->topLevelItem(page)->text(0));
        QCOMPARE(window().focusWidget(), edit);
        QCOMPARE(fixture->restarts, 0);
        QCOMPARE(fixture->refreshes, 0);
        QCOMPARE(settingsNow(fixture->sources), before);
        QCOMPARE(fixture->prefsBytes(), prefs);

        // Put right, the same Save goes through.
        edit->setText(u"4999"_s);
        // The same window saves once the port is put right, and the speech text typed before the
        // refusal is stored with it.
        window().pbSave->click();
        QCOMPARE(fixture->restarts, 1);
        QCOMPARE(Globals::state().CIDSpeech, u"not saved"_s);
    }

    // The port of a source that is off is not in use and is stored as it is.
    void portOfASourceThatIsOffIsStored()
    {
        fixture->open();
        // The YAC client is off, so port 0 raises no alert, the sources restart once and the
        // protocol object stores 0.
        window().cbYACClient->setChecked(false);
        window().efYACServerListenPort->setText(u"0"_s);
        window().pbSave->click();
        QVERIFY(fixture->alerts.shown.isEmpty());
        QCOMPARE(fixture->restarts, 1);
        QCOMPARE(std::get<int>(fixture->sources.protocolSetting(ProtocolSetting::YACClientClientListenPort)), 0);
    }

    // --- The SMTP password ---

    // It is shown masked and reaches the credential store only: never the files or the log.
    void passwordGoesToTheCredentialStoreOnly()
    {
        // A non-ASCII letter makes the file check cover the password's UTF-8 bytes as well as its
        // ASCII start.
        const QString password = u"Pa55-w\u00f6rd!"_s;
        fixture->open();
        window().cbSendEmail->setChecked(true);
        window().efSMTPPassword->setText(password);
        // displayText is what the field shows on screen, and it must not hold the typed
        // characters.
        QVERIFY(!window().efSMTPPassword->displayText().contains(u"Pa55"_s));
        window().pbSave->click();
        // The store holds it under SMTPPasswordSecretKey, while neither file nor the app log
        // contains any part of it.
        QCOMPARE(fixture->secrets.secrets.value(QString(Globals::SMTPPasswordSecretKey)), password);
        const QByteArray utf8 = password.toUtf8();
        QVERIFY(!fixture->prefsBytes().contains(utf8));
        QVERIFY(!fixture->prefsBytes().contains("Pa55"));
        QVERIFY(!fixture->subListBytes().contains("Pa55"));
        QVERIFY(!fixture->state.appLog().contains(u"Pa55"_s));

        // Opened again, the field holds it masked; an unchanged Save does not write it again.
        const int writes = fixture->secrets.writes;
        fixture->open();
        QCOMPARE(window().efSMTPPassword->text(), password);
        window().pbSave->click();
        QCOMPARE(fixture->secrets.writes, writes);
    }

    // A store that refuses the password (a locked collection, or no store at all): Save tells the
    // user with the store's reason, and the password stays for the run, so that a call's e-mail
    // still logs in. It reaches neither the files, the log nor the alert.
    void passwordRefusedByTheStore_data()
    {
        QTest::addColumn<bool>("noStore");
        QTest::addColumn<QString>("reason");
        QTest::newRow("locked collection") << false << u"Cannot create an item in a locked collection"_s;
        QTest::newRow("no credential store") << true << u"no credential store"_s;
    }

    void passwordRefusedByTheStore()
    {
        QFETCH(bool, noStore);
        QFETCH(QString, reason);
        const QString user = u"ring"_s;
        const QString password = u"Pa55-refused"_s;

        // The certificate made in a temporary folder serves both the test SMTP server and, later,
        // the curl sender that logs in to it.
        QTemporaryDir certDir;
        QVERIFY(certDir.isValid());
        SmtpTestServer smtp;
        SmtpTestServer::Options server;
        QString error;
        QVERIFY2(SmtpTestServer::makeCertificate(certDir.path(), &server.certFile, &server.keyFile, &error),
                 qPrintable(error));
        // The fixture's server offers AUTH only after STARTTLS.
        server.mode = u"starttls"_s;
        server.user = user;
        server.password = password;
        QVERIFY2(smtp.start(server), qPrintable(smtp.error()));

        // failWrites makes the fake store refuse the write. In the no-store row the service
        // pointer is cleared instead, so the window finds no store at all.
        fixture->secrets.failWrites = true;
        if (noStore)
            Globals::services().secretStore = nullptr;
        fixture->open();
        window().cbSendEmail->setChecked(true);
        window().efEmailTo->setText(u"someone@example.org"_s);
        window().efSMTPServer->setText(u"127.0.0.1"_s);
        window().efSMTPPort->setText(QString::number(smtp.port()));
        window().efSMTPUserName->setText(user);
        window().efSMTPPassword->setText(password);
        // Save with e-mail on points the settings at the local test server and a refused password.
        window().pbSave->click();

        // One alert titled "SMTP Password Not Saved" carries the store's reason but no part of the
        // password. The log line has the same reason, and the store has no entry under the key.
        QCOMPARE(fixture->alerts.shown.size(), 1);
        QCOMPARE(fixture->alerts.shown[0].first, u"SMTP Password Not Saved"_s);
        QVERIFY2(fixture->alerts.shown[0].second.contains(reason), qPrintable(fixture->alerts.shown[0].second));
        QVERIFY(!fixture->alerts.shown[0].second.contains(u"Pa55"_s));
        QVERIFY(!fixture->prefsBytes().contains("Pa55"));
        QVERIFY(!fixture->subListBytes().contains("Pa55"));
        QVERIFY(fixture->state.appLog().contains(u"SMTP password not stored in the credential store: "_s + reason));
        QVERIFY(!fixture->state.appLog().contains(u"Pa55"_s));
        QVERIFY(!fixture->secrets.secrets.contains(QString(Globals::SMTPPasswordSecretKey)));

        // A call's e-mail during this run logs in with it.
        CurlMailSender sender(CurlMailSender::Options{server.certFile, 10000, 10, 10});
        MailOutbox outbox(sender);
        CIDEntry call;
        call.CIDName = u"JANE DOE"_s;
        call.CIDNumber = u"5551212"_s;
        call.CIDDate = QDateTime(QDate(2026, 3, 21), QTime(14, 5, 7));
        call.CIDConvertedName = u"Jane Doe"_s;
        call.CIDConvertedNumber = u"555-1212"_s;
        Globals::EmailCID(outbox, call);
        QVERIFY(smtp.waitForMessages(1));
        // The server saw a login as the user, which shows the refused password was still held for
        // the run. The queue must drain within 20 seconds with no server error logged.
        QCOMPARE(smtp.messages.first().value(u"auth_user").toString(), user);
        QTRY_VERIFY_WITH_TIMEOUT(outbox.queue().empty(), 20000);
        QVERIFY(!fixture->state.appLog().contains(u"SMTP Server Error"_s));

        // Opened again in this run, the window shows it (masked); the next Save tries the store
        // again and says so again.
        fixture->open();
        QCOMPARE(window().efSMTPPassword->text(), password);
        window().pbSave->click();
        // The second Save tries the store again and gives a second alert; the file still holds no
        // password.
        QCOMPARE(fixture->alerts.shown.size(), 2);
        QVERIFY(!fixture->prefsBytes().contains("Pa55"));
    }

    // The window opened before the stored password has come from the credential store (still on
    // its way, or never asked for, e-mail being off at start): the window asks for it, the field
    // shows it once it comes unless a password was typed, and a Save before it comes never
    // replaces it.
    void passwordComesAfterTheWindowOpened_data()
    {
        // For a read started at start-up and for one started by the window, four rows cover: just
        // shown, saved before the answer, typed, and typed then saved before the answer.
        QTest::addColumn<bool>("askedAtStart");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("saveFirst");
        for (const bool asked : {true, false}) {
            const char *start = asked ? "asked at start" : "not asked at start";
            QTest::addRow("%s, shown", start) << asked << QString() << false;
            QTest::addRow("%s, saved before it came", start) << asked << QString() << true;
            QTest::addRow("%s, typed", start) << asked << u"Pa55-typed"_s << false;
            QTest::addRow("%s, typed and saved before it came", start) << asked << u"Pa55-typed"_s << true;
        }
    }
    void passwordComesAfterTheWindowOpened()
    {
        QFETCH(bool, askedAtStart);
        QFETCH(QString, typed);
        QFETCH(bool, saveFirst);
        const QString key = QString(Globals::SMTPPasswordSecretKey);
        const QString kept = u"Pa55-kept"_s;
        FakeSecretStore &store = fixture->secrets;
        store.secrets.insert(key, kept);
        // holdAnswers keeps the fake's reads pending until answer() is called, so the window opens
        // while the password is still on its way.
        store.holdAnswers = true;
        if (askedAtStart)
            Globals::AskSMTPPassword();
        fixture->open();
        // Exactly one read in both cases: the window asks only when no read has been started, and
        // the field stays empty while it waits.
        QCOMPARE(store.reads, 1);
        QCOMPARE(window().efSMTPPassword->text(), QString());
        window().cbSendEmail->setChecked(true);
        if (!typed.isEmpty())
            QTest::keyClicks(window().efSMTPPassword, typed);
        if (saveFirst)
            window().pbSave->click();
        // Releasing the answer lets the pending read complete. The password expected in the end is
        // the typed one when there is one, otherwise the stored one.
        QVERIFY(store.answer());
        const QString expected = typed.isEmpty() ? kept : typed;
        if (!saveFirst) {
            // Without an early Save the answer reaches the state first, and the field shows it
            // only when nothing was typed.
            QTRY_COMPARE(Globals::state().SMTPPassword, kept);
            QCOMPARE(window().efSMTPPassword->text(), expected);
            window().pbSave->click();
        }
        // The store keeps the expected password and is never removed from. It is written once only
        // when a password was typed, and no alert is shown.
        QTRY_COMPARE(Globals::state().SMTPPassword, expected);
        QCOMPARE(store.secrets.value(key), expected);
        QCOMPARE(store.removes, 0);
        QCOMPARE(store.writes, typed.isEmpty() ? 0 : 1);
        QVERIFY(fixture->alerts.shown.isEmpty());

        // Opened again, it shows the password without asking again.
        fixture->open();
        QCOMPARE(window().efSMTPPassword->text(), expected);
        // The read count stays at one, so the second window used the password already held instead
        // of asking the store.
        QCOMPARE(store.reads, 1);
    }

    // A password the store takes, or nothing to store, gives no alert.
    void passwordStoredWithoutAWord()
    {
        fixture->open();
        window().efSMTPPassword->setText(u"Pa55-taken"_s);
        window().pbSave->click();
        QCOMPARE(fixture->secrets.secrets.value(QString(Globals::SMTPPasswordSecretKey)), u"Pa55-taken"_s);
        // With writes now failing, the window opens again and saves the same password unchanged.
        // That Save has nothing to write, so the refusal is never reached and no alert appears.
        fixture->secrets.failWrites = true;
        fixture->open();
        window().pbSave->click();
        QVERIFY(fixture->alerts.shown.isEmpty());
    }
};

// QTEST_MAIN makes the application object and runs every private slot with init and cleanup around
// each; the moc include is needed because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(OptionsSettingsTest)
#include "tst_optionssettings.moc"
