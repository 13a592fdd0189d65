/*
 * Tests how the program reads and writes its preferences file and substitution list, and how it
 * keeps the SMTP password in a secret store. Before each test, init builds a fresh TestState
 * fixture, a FakeWindows that supplies geometry and protocol fields, a FakeSecretStore and a fake
 * serial port list, and installs the store and ports as services. The tests then call
 * Globals::ReadPrefs and Globals::WritePrefs and check three things: Globals::state(), the file
 * text (through the small INI helpers below), and the store's counters. restart() stands in for a
 * new run on the same files and store. Password tests use holdAnswers and answer() to decide when
 * a store read completes, and QTRY macros to wait for results that arrive through events.
 */
#include "FakeSecretStore.h"
#include "FakeSerialPorts.h"
#include "TestFiles.h"
#include "TestState.h"
#include "records/Globals.h"
#include "records/Prefs.h"
#include "records/SMTPPassword.h"
#include "records/SettingsTable.h"

#include <QtTest>

#include <map>

using namespace Qt::StringLiterals;
using Globals::SettingKey;
using Globals::SettingValue;

namespace {

// The "key=value" lines of one section of a preferences file, in file order.
QList<QPair<QString, QString>> sectionOf(const QByteArray &file, const QString &section)
{
    QList<QPair<QString, QString>> items;
    QString current;
    // Only '\n' splits lines and empty lines are skipped; a header line sets the current section
    // to its text without the first and last characters, so "[MAIN]" gives "MAIN".
    for (const QString &line : QString::fromUtf8(file).split(u'\n', Qt::SkipEmptyParts)) {
        if (line.startsWith(u'[')) {
            current = line.mid(1, line.size() - 2);
            continue;
        }
        if (current != section)
            continue;
        // The key is the text before the first '=' and the value the rest, so a value may hold '='
        // itself: "a=b=c" gives key "a" and value "b=c".
        const qsizetype eq = line.indexOf(u'=');
        items.append({line.first(eq), line.sliced(eq + 1)});
    }
    return items;
}

// Keeps file order and duplicates, so comparing with the table's key list checks both which keys
// were written and their order.
QStringList keysOf(const QList<QPair<QString, QString>> &items)
{
    QStringList keys;
    for (const auto &item : items)
        keys.append(item.first);
    return keys;
}

// The first matching key wins; an absent key yields the marker "<missing>", so a failed comparison
// shows that the key is absent rather than an empty value.
QString valueOf(const QList<QPair<QString, QString>> &items, const QString &key)
{
    for (const auto &item : items) {
        if (item.first == key)
            return item.second;
    }
    return u"<missing>"_s;
}

QString text(const SettingValue &v)
{
    if (const bool *b = std::get_if<bool>(&v))
        return *b ? u"TRUE"_s : u"FALSE"_s;
    if (const int *i = std::get_if<int>(&v))
        return QString::number(*i);
    if (const QString *s = std::get_if<QString>(&v))
        return *s;
    return u"<none>"_s;
}

// These keys are written from the live window geometry rather than from State, so the table-driven
// checks skip them and test them on their own.
bool isGeometry(const SettingKey &key)
{
    static const QStringList names{u"MainTop"_s,       u"MainLeft"_s, u"MainHeight"_s,
                                   u"MainColWidths"_s, u"SmallTop"_s, u"SmallLeft"_s};
    return names.contains(QString(key.key));
}

// The main and mini windows with the protocol objects, as the settings see them.
class FakeWindows final : public PrefsWindowSide, public PrefsProtocolSide
{
public:
    // Returns whatever the test put in live, so a test chooses the geometry that a write records
    // and the height that a too-small stored height falls back to.
    Geometry geometry() const override { return live; }
    // This is the boundary in readingRules: a stored MainHeight of 10 is replaced, while 132 is
    // kept.
    int mainMinimumHeight() const override { return minimumHeight; }
    // A text field for the keys kept as text, a number for the others.
    Field protocolField(Globals::ProtocolSetting which) const override
    {
        // Returns a string slot if some table key targets this protocol setting with text
        // encoding, and an int slot otherwise; operator[] creates the slot on first access, so the
        // returned pointer is never to a missing entry.
        for (const SettingKey &key : Globals::MainSettingKeys()) {
            if (key.target == Globals::SettingTarget(which) && key.encoding == Globals::Encoding::Text)
                return &texts[int(which)];
        }
        return &numbers[int(which)];
    }

    // Fields in order: main top 77, main left 88, main height 345, column widths, small top 300,
    // small left 400; a first run is expected to write 77, 88 and 300 from here.
    Geometry live{77, 88, 345, u"150,150,150,0,0,0"_s, 300, 400};
    int minimumHeight = 132;
    // Mutable because protocolField is const yet must create slots; keyed by the ProtocolSetting's
    // number.
    mutable std::map<int, int> numbers;
    mutable std::map<int, QString> texts;
};

}  // namespace

// Qt Test runs the private slots in order, calling init before each test and cleanup after it.
class TestPrefs : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // A fresh fixture for each test; the test stops at once if its paths could not be
        // prepared.
        QVERIFY(fixture.emplace().isValid());
        // Rebuilding the windows and the store clears protocol fields, secrets, counters and held
        // answers left by the previous test; ports is a plain member, so only its names are reset.
        windows.emplace();
        store.emplace();
        ports.names = QStringList{u"ttyS0"_s, u"ttyUSB0"_s};
        // Points the services at this test's store and port list before any ReadPrefs call uses
        // them.
        useServices();
    }
    // Only the fixture is dropped here; the other members are rebuilt by the next init.
    void cleanup() { fixture.reset(); }

    void firstRunWritesEveryKey()
    {
        // No file exists yet, so this read is a first run and is expected to write a complete
        // file.
        Globals::ReadPrefs(fixture->paths, sides());
        const QByteArray file = readFile(prefsFile());
        const auto main = sectionOf(file, u"MAIN"_s);
        QStringList tableKeys;
        for (const SettingKey &key : Globals::MainSettingKeys())
            tableKeys.append(QString(key.key));
        // The MAIN section must hold exactly the table's keys, in the table's order.
        QCOMPARE(keysOf(main), tableKeys);

        for (const SettingKey &key : Globals::MainSettingKeys()) {
            const QString name(key.key);
            // Expected file text per key: the version key holds the current version text,
            // Base64-encoded keys hold the Base64 of the UTF-8 of their first-run text, and
            // geometry keys are checked separately below.
            QString expected = text(key.firstRun);
            if (name == u"Version"_s)
                expected = Globals::PrefsVersionText();
            else if (key.encoding == Globals::Encoding::Base64Text)
                expected = QString::fromLatin1(text(key.firstRun).toUtf8().toBase64());
            else if (isGeometry(key))
                continue;
            QCOMPARE(valueOf(main, name), expected);
            // Besides the file, the target in State or in the protocol field must hold the
            // first-run value itself.
            if (!std::holds_alternative<Globals::VersionText>(key.target) && !isGeometry(key))
                QCOMPARE(text(currentValue(key)), text(key.firstRun));
        }
        // Geometry comes from the live windows, not from the first-run values.
        QCOMPARE(valueOf(main, u"MainTop"_s), u"77"_s);
        QCOMPARE(valueOf(main, u"MainLeft"_s), u"88"_s);
        // Only the first three of the six widths are written: "150,150,150,0,0,0" becomes
        // "150,150,150".
        QCOMPARE(valueOf(main, u"MainColWidths"_s), u"150,150,150"_s);
        QCOMPARE(valueOf(main, u"SmallTop"_s), u"300"_s);
        // State keeps its own first-run geometry (top 60, small top -9999), while the file records
        // the live windows' 77 and 300.
        QCOMPARE(Globals::state().MainTop, 60);
        QCOMPARE(Globals::state().SmallTop, -9999);

        const auto formats = sectionOf(file, u"NUMBERFORMATS"_s);
        // The formats section holds only the count, -1, which stands for an empty list.
        QCOMPARE(formats.size(), 1);
        QCOMPARE(valueOf(formats, u"NumberFormatsCount"_s), u"-1"_s);
        // The list file starts with one entry: number "Default" and script "None", joined by "||".
        QCOMPARE(readFile(subListFile()), "Default||None\n"_ba);
        // With no stored port name, the name is "none" and the number -1.
        QCOMPARE(Globals::state().PortName, u"none"_s);
        QCOMPARE(Globals::state().PortNumber, -1);
        QCOMPARE(Globals::state().SMTPPassword, QString());
        // A first run neither writes nor removes anything in the store.
        QCOMPARE(store->writes + store->removes, 0);
    }

    void everyKeyTravelsThroughTheFile()
    {
        Globals::ReadPrefs(fixture->paths, sides());
        Globals::State &s = Globals::state();
        // A value of its own for every key, unlike its first-run and missing values.
        QHash<QString, SettingValue> written;
        // n counts every key, skipped ones included, so each value is tied to the key's place in
        // the table; for example, an integer key in fifth place gets 1005.
        int n = 0;
        for (const SettingKey &key : Globals::MainSettingKeys()) {
            ++n;
            if (std::holds_alternative<Globals::VersionText>(key.target) || isGeometry(key))
                continue;
            SettingValue v;
            // Booleans are flipped from their first-run value, so the round trip cannot pass on
            // defaults alone.
            if (std::holds_alternative<bool>(key.firstRun))
                v = !std::get<bool>(key.firstRun);
            else if (key.encoding == Globals::Encoding::Integer)
                v = 1000 + n;
            else if (key.encoding == Globals::Encoding::Base64Text)
                v = u"Line %1 = ü\nsecond line; [x] ==\r\nthird"_s.arg(n);
            else if (QString(key.key) == u"PortName"_s)
                v = u"TTYUSB0"_s;
            else
                v = u"value %1 = ü"_s.arg(n);
            written.insert(QString(key.key), v);
            setValue(key, v);
        }
        windows->live = {11, 22, 333, u"200,120,90,0,0,0"_s, 44, 55};
        // The last format is empty, to check that an empty entry survives the round trip.
        s.NumberFormats = QStringList{u"(###) ###-####"_s, u"###-####"_s, QString()};
        s.SubList = QList<SubEntry>{{u"5551234567"_s, u"greet.scpt"_s}, {u"Default"_s, u"None"_s}};
        Globals::WritePrefs(sides());

        // A new run reads it all back.
        fixture->resetState();
        windows.emplace();
        // The live height now differs from the written 333, so reading 333 shows it came from the
        // file.
        windows->live.mainHeight = 250;
        useServices();
        Globals::ReadPrefs(fixture->paths, sides());
        for (const SettingKey &key : Globals::MainSettingKeys()) {
            const QString name(key.key);
            if (written.contains(name))
                QCOMPARE(text(currentValue(key)), text(written.value(name)));
        }
        QCOMPARE(s.MainTop, 11);
        QCOMPARE(s.MainLeft, 22);
        QCOMPARE(s.MainHeight, 333);
        QCOMPARE(s.MainColWidths, u"200,120,90,0,0,0"_s);
        QCOMPARE(s.SmallTop, 44);
        QCOMPARE(s.SmallLeft, 55);
        QCOMPARE(s.NumberFormats, (QStringList{u"(###) ###-####"_s, u"###-####"_s, QString()}));
        QCOMPARE(s.SubList.size(), 2);
        QCOMPARE(s.SubList.at(0).OScript, u"greet.scpt"_s);
        // TTYUSB0 matches ttyUSB0 at index 1 of the list set in init, and the stored spelling is
        // kept as the name.
        QCOMPARE(s.PortNumber, 1);
        QCOMPARE(s.PortName, u"TTYUSB0"_s);
        // Reading the settings does not set the quitting flag.
        QVERIFY(!s.IsQuitting);
    }

    void templatesAreOneLineOfBase64()
    {
        Globals::ReadPrefs(fixture->paths, sides());
        // Placeholders, LF, CRLF and a blank line, plus 300 extra characters so the encoded value
        // is long.
        const QString body = u"Time: %CIDTIME%\nName: %CIDNAME%\r\n\nPH.#: %CIDNUMBER%\n"_s + QString(300, u'x');
        Globals::state().SMTPEmailText = body;
        Globals::WritePrefs(sides());
        const QString stored = valueOf(sectionOf(readFile(prefsFile()), u"MAIN"_s), u"SMTPEmailText"_s);
        // The stored value must be one unbroken Base64 run with optional '=' padding, so no line
        // break splits the entry.
        QVERIFY(QRegularExpression(u"^[A-Za-z0-9+/]+=*$"_s).match(stored).hasMatch());
        restart();
        QCOMPARE(Globals::state().SMTPEmailText, body);
    }

    void olderFilesTakeTheNewName_data()
    {
        QTest::addColumn<QStringList>("present");  // file names, each holding "CallShow=<its name>"
        QTest::addColumn<QString>("inEffect");     // whose content is read
        QTest::addColumn<QStringList>("after");    // the files afterwards
        // Rows use the current name and two older names. An older file found alone takes the
        // current name. With both older names, the second is read and renamed, and the first
        // stays. With the current file beside the first older name, the current one is read and
        // the older one is renamed to the second older name.
        QTest::newRow("Ringmark") << QStringList{u"Ringmark"_s} << u"Ringmark"_s
                                  << QStringList{u"com.larkspur.Ringmark"_s};
        QTest::newRow("com.larkspur.RingmarkX")
            << QStringList{u"com.larkspur.RingmarkX"_s} << u"com.larkspur.RingmarkX"_s
            << QStringList{u"com.larkspur.Ringmark"_s};
        QTest::newRow("both older") << QStringList{u"Ringmark"_s, u"com.larkspur.RingmarkX"_s}
                                    << u"com.larkspur.RingmarkX"_s
                                    << QStringList{u"Ringmark"_s, u"com.larkspur.Ringmark"_s};
        QTest::newRow("older beside current")
            << QStringList{u"Ringmark"_s, u"com.larkspur.Ringmark"_s} << u"com.larkspur.Ringmark"_s
            << QStringList{u"com.larkspur.Ringmark"_s, u"com.larkspur.RingmarkX"_s};
    }
    void olderFilesTakeTheNewName()
    {
        QFETCH(QStringList, present);
        QFETCH(QString, inEffect);
        QFETCH(QStringList, after);
        QHash<QString, QByteArray> contents;
        for (const QString &name : present) {
            // Each file's LastScript holds the file's own name, so the value read shows which file
            // was used.
            contents.insert(name, "[MAIN]\nLastScript="_ba + name.toUtf8() + "\n"_ba);
            QVERIFY(writeFile(fixture->paths.preferences + u'/' + name, contents.value(name)));
        }
        Globals::ReadPrefs(fixture->paths, sides());
        QCOMPARE(Globals::state().LastScript, inEffect);
        // Sorted by name, so the listing can be compared with the expected list directly.
        QStringList files = QDir(fixture->paths.preferences).entryList(QDir::Files, QDir::Name);
        QCOMPARE(files, after);
        // Not a first run: the file is read as it is, not rewritten. No content was lost.
        QCOMPARE(readFile(prefsFile()), contents.value(inEffect));
        QSet<QByteArray> kept;
        for (const QString &name : files)
            kept.insert(readFile(fixture->paths.preferences + u'/' + name));
        // Every original content is found in some remaining file, so no rename dropped data.
        for (const QByteArray &content : std::as_const(contents))
            QVERIFY(kept.contains(content));
    }

    void emptyFileGivesTheMissingValues()
    {
        // An empty file still exists, so this is not a first run; each key gets its missing value
        // instead of its first-run value.
        QVERIFY(writeFile(prefsFile(), QByteArray()));
        Globals::ReadPrefs(fixture->paths, sides());
        const Globals::State &s = Globals::state();
        QCOMPARE(s.AutoHideSeconds, 0);
        QCOMPARE(s.ClearMainDisplaySeconds, 0);
        QCOMPARE(s.InitString, QString());
        QCOMPARE(s.DeInitString, QString());
        QCOMPARE(s.LastScript, QString());
        QCOMPARE(s.CIDSpeech, u"Call from %CIDNAME%."_s);
        QCOMPARE(s.SMTPSubject, u"Call Received"_s);
        QCOMPARE(s.SMTPEmailText, Globals::DefaultSMTPEmailText());
        QCOMPARE(s.MainColWidths, u"150,150,150,0,0,0"_s);
        QCOMPARE(s.SmallTop, -9999);
        QCOMPARE(s.NumberFormats, QStringList());
        // These flags default to true when absent, unlike AutoHideSeconds and the strings above,
        // which are zero or empty.
        QVERIFY(s.CallShow && s.LoadCalls && s.ShowBig && s.ReformatName);
        for (const SettingKey &key : Globals::MainSettingKeys()) {
            if (std::holds_alternative<Globals::ProtocolSetting>(key.target))
                QCOMPARE(text(currentValue(key)), text(key.missing));
        }
        // Reading an existing file, even an empty one, leaves it unwritten.
        QCOMPARE(readFile(prefsFile()), QByteArray());
    }

    void readingRules_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        // Only three widths are taken and the rest become 0: "200,120,90,10,10,10" gives
        // "200,120,90,0,0,0"; a single "80" keeps the empty slots, giving "80,,,0,0,0".
        QTest::newRow("widths cut to three")
            << "MainColWidths=200,120,90,10,10,10"_ba << u"MainColWidths"_s << u"200,120,90,0,0,0"_s;
        QTest::newRow("widths too few") << "MainColWidths=80"_ba << u"MainColWidths"_s << u"80,,,0,0,0"_s;
        // Below the 132 minimum, the live window height from FakeWindows, 345, is used; a height
        // of exactly 132 is kept.
        QTest::newRow("height below the minimum") << "MainHeight=10"_ba << u"MainHeight"_s << u"345"_s;
        QTest::newRow("height at the minimum") << "MainHeight=132"_ba << u"MainHeight"_s << u"132"_s;
        // An empty subject, or one that is not Base64, falls back to "Call Received"; empty speech
        // falls back to its own default.
        QTest::newRow("subject saved empty") << "SMTPSubject="_ba << u"SMTPSubject"_s << u"Call Received"_s;
        QTest::newRow("subject not Base64") << "SMTPSubject=%%%"_ba << u"SMTPSubject"_s << u"Call Received"_s;
        QTest::newRow("speech empty") << "CIDSpeech="_ba << u"CIDSpeech"_s << u"Call from %CIDNAME%."_s;
        // TRUE is recognised in any case, and any other text reads as FALSE.
        QTest::newRow("TRUE in any case") << "HasCIDModem=true"_ba << u"HasCIDModem"_s << u"TRUE"_s;
        QTest::newRow("any other text") << "CallShow=yes"_ba << u"CallShow"_s << u"FALSE"_s;
        // A number is read from its leading digits, so "587abc" gives 587, and a negative port is
        // kept as it is.
        QTest::newRow("number with a tail") << "SMTPPort=587abc"_ba << u"SMTPPort"_s << u"587"_s;
        QTest::newRow("negative port kept") << "KITEServer.ListenPort=-5"_ba << u"KITEServer.ListenPort"_s << u"-5"_s;
        QTest::newRow("address") << "NCIDClient.ClientServerIP=192.168.1.20"_ba << u"NCIDClient.ClientServerIP"_s
                                 << u"192.168.1.20"_s;
        // The stored port spelling is kept even when its case differs from the system's.
        QTest::newRow("port name any case") << "PortName=TTYs0"_ba << u"PortName"_s << u"TTYs0"_s;
        // A port that is not there at start keeps its name for its return.
        QTest::newRow("port gone") << "PortName=ttyACM7"_ba << u"PortName"_s << u"ttyACM7"_s;
        // An empty port name reads as "none".
        QTest::newRow("port name empty") << "PortName="_ba << u"PortName"_s << u"none"_s;
    }
    void readingRules()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QVERIFY(writeFile(prefsFile(), "[MAIN]\n"_ba + line + "\n"_ba));
        Globals::ReadPrefs(fixture->paths, sides());
        // A key that is not in the table leads to no comparison at all, so each row must name a
        // table key.
        for (const SettingKey &k : Globals::MainSettingKeys()) {
            if (QString(k.key) == key)
                QCOMPARE(text(currentValue(k)), value);
        }
    }

    void portLookup_data()
    {
        QTest::addColumn<QStringList>("system");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("name");
        // A match ignores case but keeps the stored spelling: "usb modem" finds "USB Modem" at
        // index 2.
        QTest::newRow("found ignoring case")
            << QStringList{u"ttyS0"_s, u"ttyS1"_s, u"USB Modem"_s} << u"usb modem"_s << 2 << u"usb modem"_s;
        // With two names equal apart from case, the first one, index 0, is chosen.
        QTest::newRow("first of two") << QStringList{u"A"_s, u"a"_s} << u"a"_s << 0 << u"a"_s;
        // With no match, or no ports, the number is -1 and the stored name stays.
        QTest::newRow("gone") << QStringList{u"ttyS0"_s} << u"USB Modem"_s << -1 << u"USB Modem"_s;
        QTest::newRow("no ports") << QStringList() << u"none"_s << -1 << u"none"_s;
        // "none" matches a port of that name like any other name, giving index 1.
        QTest::newRow("a port named none") << QStringList{u"x"_s, u"none"_s} << u"none"_s << 1 << u"none"_s;
    }
    void portLookup()
    {
        QFETCH(QStringList, system);
        QFETCH(QString, stored);
        QFETCH(int, number);
        QFETCH(QString, name);
        ports.names = system;
        QVERIFY(writeFile(prefsFile(), "[MAIN]\nPortName="_ba + stored.toUtf8() + "\n"_ba));
        Globals::ReadPrefs(fixture->paths, sides());
        QCOMPARE(Globals::state().PortNumber, number);
        QCOMPARE(Globals::state().PortName, name);
        // The next write of the settings keeps the name.
        Globals::WritePrefs(sides());
        // The name is written back as read, including a port that is not present.
        QCOMPARE(valueOf(sectionOf(readFile(prefsFile()), u"MAIN"_s), u"PortName"_s), name);
    }

    void numberFormats_data()
    {
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<QStringList>("formats");
        // The count is the highest index, not the number of entries: count 1 means Format0 and
        // Format1, and a missing Format1 reads as an empty string.
        QTest::newRow("two") << "NumberFormatsCount=1\nFormat0=(###) ###-####\nFormat1=###-####\n"_ba
                             << QStringList{u"(###) ###-####"_s, u"###-####"_s};
        QTest::newRow("second missing") << "NumberFormatsCount=1\nFormat0=###-####\n"_ba
                                        << QStringList{u"###-####"_s, QString()};
        // Without a count, or with -1, the list is empty even when Format0 is present.
        QTest::newRow("no count") << "Format0=###-####\n"_ba << QStringList();
        QTest::newRow("count -1") << "NumberFormatsCount=-1\nFormat0=###-####\n"_ba << QStringList();
    }
    void numberFormats()
    {
        QFETCH(QByteArray, section);
        QFETCH(QStringList, formats);
        QVERIFY(writeFile(prefsFile(), "[MAIN]\nCallShow=TRUE\n[NUMBERFORMATS]\n"_ba + section));
        Globals::ReadPrefs(fixture->paths, sides());
        QCOMPARE(Globals::state().NumberFormats, formats);
    }

    void passwordLivesOnlyInTheStore()
    {
        Globals::ReadPrefs(fixture->paths, sides());
        const QString password = u"s3cr=t;Pw ü"_s;
        Globals::state().SendEmail = true;
        Globals::state().SMTPPassword = password;
        Globals::WritePrefs(sides());
        // The store holds the password under the key "SMTPPassword".
        QCOMPARE(store->secrets.value(u"SMTPPassword"_s), password);
        // The password's bytes appear in none of the settings file, the list file or the log.
        for (const QString &file : {prefsFile(), subListFile(), appLog()})
            QVERIFY2(!readFile(file).contains(password.toUtf8()), qPrintable(file));

        restart();
        // QTRY waits because the store's answer arrives through the event loop after the read
        // returns.
        QTRY_COMPARE(Globals::state().SMTPPassword, password);
        // Unchanged, it is not written again.
        const int writes = store->writes;
        Globals::WritePrefs(sides());
        QCOMPARE(store->writes, writes);

        // Cleared, it leaves the store.
        Globals::state().SMTPPassword.clear();
        Globals::WritePrefs(sides());
        QVERIFY(!store->secrets.contains(u"SMTPPassword"_s));
    }

    // Reading the settings never waits for the store: with e-mail on the password is asked for and
    // comes when the store answers, which may be never; with e-mail off the store is not asked.
    // Until it has come, nothing replaces the stored password and a typed one stays.
    void passwordIsAskedForWithoutWaiting_data()
    {
        QTest::addColumn<bool>("sendEmail");
        QTest::addColumn<QString>("typed");
        QTest::newRow("e-mail off") << false << QString();
        QTest::newRow("e-mail on") << true << QString();
        QTest::newRow("e-mail on, a password typed meanwhile") << true << u"typed"_s;
    }
    void passwordIsAskedForWithoutWaiting()
    {
        QFETCH(bool, sendEmail);
        QFETCH(QString, typed);
        // SendEMail decides whether reading asks the store at all.
        QVERIFY(writeFile(prefsFile(), sendEmail ? "[MAIN]\nSendEMail=TRUE\n"_ba : "[MAIN]\nSendEMail=FALSE\n"_ba));
        // holdAnswers keeps the store read pending until answer() is called, so the test sees the
        // state before the store replies.
        store->secrets.insert(u"SMTPPassword"_s, u"kept"_s);
        store->holdAnswers = true;
        Globals::ReadPrefs(fixture->paths, sides());
        Globals::State &s = Globals::state();
        // A store read is started only with e-mail on, and ReadPrefs has returned without waiting
        // for it.
        QCOMPARE(store->reads, sendEmail ? 1 : 0);
        // Until the answer arrives, the password in use is empty.
        QCOMPARE(s.SMTPPassword, QString());
        QCOMPARE(Globals::SMTPPasswordAwaited(), sendEmail);

        // The settings written meanwhile (a Save, the quit) leave the stored password alone, and
        // store a typed one.
        s.SMTPPassword = typed;
        Globals::WritePrefs(sides());
        // No write removes the stored password while its read is still pending.
        QCOMPARE(store->removes, 0);
        // A typed password is written once; with none typed, nothing is written, so "kept"
        // survives.
        QCOMPARE(store->writes, typed.isEmpty() ? 0 : 1);
        QCOMPARE(store->secrets.value(u"SMTPPassword"_s), typed.isEmpty() ? u"kept"_s : typed);
        // Once a password is typed, it no longer waits for the store.
        QCOMPARE(Globals::SMTPPasswordAwaited(), sendEmail && typed.isEmpty());
        if (!sendEmail) {
            // With e-mail off there is no pending read, so answer() reports false.
            QVERIFY(!store->answer());
            return;
        }

        // The stored password comes later; a typed one stays the one in use.
        QObject waiter;
        bool answered = false;
        // The callback is tied to waiter, and answered records that it ran.
        Globals::WhenSMTPPasswordAnswered(&waiter, [&answered] { answered = true; });
        QVERIFY(store->answer());
        QTRY_VERIFY(answered);
        // A late answer does not overwrite a typed password.
        QCOMPARE(s.SMTPPassword, typed.isEmpty() ? u"kept"_s : typed);
        QCOMPARE(store->reads, 1);
        // Asking again in the same run does not read the store again: the count stays at 1.
        Globals::AskSMTPPassword();
        QCOMPARE(store->reads, 1);
    }

    // Asked for when first needed (the preferences window, with e-mail off at start): once a run.
    void passwordAskedForLaterOnce()
    {
        Globals::ReadPrefs(fixture->paths, sides());
        // The secret is put in after the read, so only the later ask can fetch it.
        store->secrets.insert(u"SMTPPassword"_s, u"kept"_s);
        Globals::AskSMTPPassword();
        QVERIFY(Globals::SMTPPasswordAwaited());
        QTRY_COMPARE(Globals::state().SMTPPassword, u"kept"_s);
        Globals::AskSMTPPassword();
        // Still one read after the second ask: the store is read once per run.
        QCOMPARE(store->reads, 1);
    }

    void unreadablePasswordIsNeverOverwritten_data()
    {
        QTest::addColumn<bool>("noStore");
        QTest::newRow("locked store") << false;
        QTest::newRow("no store at all") << true;
    }
    void unreadablePasswordIsNeverOverwritten()
    {
        QFETCH(bool, noStore);
        Globals::ReadPrefs(fixture->paths, sides());
        Globals::state().SendEmail = true;
        Globals::WritePrefs(sides());
        store->secrets.insert(u"SMTPPassword"_s, u"kept"_s);
        // Every store read fails from now on; in the second row there is no store at all.
        store->failReads = true;
        fixture->resetState();
        useServices();
        if (noStore)
            Globals::services().secretStore = nullptr;
        Globals::ReadPrefs(fixture->paths, sides());
        // A failed or impossible read is logged with this message and ends the wait.
        QTRY_VERIFY(readFile(appLog()).contains("SMTP password could not be read from the credential store: "));
        QVERIFY(!Globals::SMTPPasswordAwaited());
        QCOMPARE(Globals::state().SMTPPassword, QString());
        Globals::WritePrefs(sides());
        // With the stored password unknown, writing must neither write nor remove it in the store.
        QCOMPARE(store->writes + store->removes, 0);
        QCOMPARE(store->secrets.value(u"SMTPPassword"_s), u"kept"_s);

        // A password the user types replaces it.
        Globals::services().secretStore = &*store;
        Globals::state().SMTPPassword = u"new"_s;
        Globals::WritePrefs(sides());
        QCOMPARE(store->secrets.value(u"SMTPPassword"_s), u"new"_s);
    }

    void firstRunKeepsAStoredPassword()
    {
        store->secrets.insert(u"SMTPPassword"_s, u"kept"_s);
        Globals::ReadPrefs(fixture->paths, sides());
        // A first run does not clear a password already in the store.
        QCOMPARE(store->secrets.value(u"SMTPPassword"_s), u"kept"_s);
        Globals::state().SendEmail = true;
        Globals::WritePrefs(sides());
        restart();
        // After enabling e-mail, the next run reads the kept password from the store.
        QTRY_COMPARE(Globals::state().SMTPPassword, u"kept"_s);
    }

    // The older file's password is in use at once and leaves the file once the store has taken it;
    // reading the settings does not wait for the store's answer.
    void plainPasswordOfAnOlderFile_data()
    {
        QTest::addColumn<bool>("storeWorks");
        QTest::newRow("store takes it") << true;
        QTest::newRow("store refuses") << false;
    }
    void plainPasswordOfAnOlderFile()
    {
        QFETCH(bool, storeWorks);
        // An older-named file holding the password as plain text; reading will give it the current
        // name.
        QVERIFY(writeFile(fixture->paths.preferences + u"/com.larkspur.RingmarkX"_s,
                          "[MAIN]\nSMTPUserName=ann\nSMTPPassword=plain-pw\n"_ba));
        store->failWrites = !storeWorks;
        store->holdAnswers = true;
        Globals::ReadPrefs(fixture->paths, sides());
        QCOMPARE(Globals::state().SMTPPassword, u"plain-pw"_s);
        // The file already supplied the password, so the store is not read.
        QCOMPARE(store->reads, 0);
        // The plain password stays in the file until the store confirms it took it.
        QVERIFY(readFile(prefsFile()).contains("SMTPPassword=plain-pw"));
        // Releases the held store write, so its outcome can take effect.
        QVERIFY(store->answer());
        QTRY_COMPARE(store->secrets.value(u"SMTPPassword"_s), storeWorks ? u"plain-pw"_s : QString());
        // The password leaves the file only if the store took it; a refused write leaves it and
        // logs the message below.
        QTRY_COMPARE(readFile(prefsFile()).contains("SMTPPassword=plain-pw"), !storeWorks);
        if (!storeWorks)
            QTRY_VERIFY(readFile(appLog()).contains(
                "SMTP password left in the settings file, the credential store did not take it: "));
        QVERIFY(readFile(prefsFile()).contains("SMTPUserName=ann"));
        // The plain password never reaches the log.
        QVERIFY(!readFile(appLog()).contains("plain-pw"));

        // Any later write keeps the file's password until the store has it.
        Globals::WritePrefs(sides());
        // A later write keeps the file's password while the store has not taken it.
        QCOMPARE(readFile(prefsFile()).contains("SMTPPassword=plain-pw"), !storeWorks);
        store->failWrites = false;
        Globals::WritePrefs(sides());
        // Once a store write succeeds, the password leaves the file while the other keys stay.
        QVERIFY(!readFile(prefsFile()).contains("SMTPPassword"));
        QCOMPARE(store->secrets.value(u"SMTPPassword"_s), u"plain-pw"_s);
        QVERIFY(!readFile(appLog()).contains("plain-pw"));
    }

    // A write of the settings that moves the older file's password before the store has answered
    // the move: the late answer changes nothing.
    void plainPasswordMovedBeforeTheStoreAnswered()
    {
        QVERIFY(writeFile(prefsFile(), "[MAIN]\nSMTPPassword=plain-pw\n"_ba));
        store->holdAnswers = true;
        Globals::ReadPrefs(fixture->paths, sides());
        // The user changes the password while the store write for the plain one is still held.
        Globals::state().SMTPPassword = u"newer"_s;
        Globals::WritePrefs(sides());
        // The write stores "newer" and drops the plain password from the file.
        QVERIFY(!readFile(prefsFile()).contains("SMTPPassword"));
        QVERIFY(store->answer());
        // Delivers the store's late answer to the earlier write.
        QCoreApplication::processEvents();
        QCOMPARE(store->secrets.value(u"SMTPPassword"_s), u"newer"_s);
        QCOMPARE(Globals::state().SMTPPassword, u"newer"_s);
        // SMTPPasswordStored tracks what the store holds, so the late answer did not roll it back
        // to the plain password.
        QCOMPARE(*Globals::state().SMTPPasswordStored, u"newer"_s);
        QVERIFY(!readFile(prefsFile()).contains("SMTPPassword"));
    }

    void unreadableFilesAreLoggedAndKept()
    {
        // Folders where the files should be: they can be neither read nor replaced.
        QVERIFY(QDir().mkpath(prefsFile()));
        // A directory where the list file should be, so reading it also fails.
        QVERIFY(QDir().mkpath(fixture->paths.applicationSupport + u"/RingmarkX/RingmarkX Substitution List"_s));
        Globals::ReadPrefs(fixture->paths, sides());
        const Globals::State &s = Globals::state();
        QCOMPARE(s.CIDSpeech, u"Call from %CIDNAME%."_s);
        // The values are not the missing ones: AutoHideSeconds is 15 where an empty file gave 0,
        // and the list has its one default entry.
        QCOMPARE(s.AutoHideSeconds, 15);
        QCOMPARE(s.SubList.size(), 1);
        QCOMPARE(s.SubList.at(0).ONumber, u"Default"_s);
        // Nine modem definitions are present even though the settings file could not be read.
        QCOMPARE(s.ModemDefs.size(), 9);
        const QByteArray log = readFile(appLog());
        QVERIFY(log.contains("Settings file could not be read: "));
        QVERIFY(log.contains("RingmarkX Substitution List"));
        Globals::WritePrefs(sides());
        // Writing does not replace the directory with a file.
        QVERIFY(QFileInfo(prefsFile()).isDir());
    }

    void failedWriteIsLoggedAndReturns()
    {
        Globals::ReadPrefs(fixture->paths, sides());
        const QByteArray before = readFile(prefsFile());
        // The preferences folder turns into a file: nothing can be written in it.
        QVERIFY(QDir(fixture->paths.preferences).removeRecursively());
        // A plain file now stands at the preferences folder path, so no settings file can be
        // created there.
        QVERIFY(writeFile(fixture->paths.preferences, "in the way"_ba));
        Globals::state().SubList.append(SubEntry{u"123"_s, u"x"_s});
        Globals::WritePrefs(sides());
        QVERIFY(readFile(appLog()).contains("Settings file not written: "));
        // The first run had written a non-empty file, so the failure comes from the write itself.
        QVERIFY(before.size() > 0);
        // The list file, elsewhere, was still written.
        QCOMPARE(readFile(subListFile()), "Default||None\n123||x\n"_ba);
    }

private:
    void useServices()
    {
        // The pointers refer to this object's store and ports; a test that sets secretStore to
        // null must reinstall it with this or by hand.
        Globals::services().secretStore = &*store;
        Globals::services().serialPorts = &ports;
    }
    // The same FakeWindows serves as both the window side and the protocol side.
    Globals::PrefsSides sides() { return {&*windows, &*windows}; }
    // A new run on the same files and store.
    void restart()
    {
        // Clears State while files and store stay, then installs the services again and reads as a
        // new run would.
        fixture->resetState();
        useServices();
        Globals::ReadPrefs(fixture->paths, sides());
    }

    SettingValue currentValue(const SettingKey &key) const
    {
        const Globals::State &s = Globals::state();
        if (const auto *m = std::get_if<bool Globals::State::*>(&key.target))
            return s.*(*m);
        if (const auto *m = std::get_if<int Globals::State::*>(&key.target))
            return s.*(*m);
        if (const auto *m = std::get_if<QString Globals::State::*>(&key.target))
            return s.*(*m);
        if (const auto *p = std::get_if<Globals::ProtocolSetting>(&key.target))
            return windows->protocolSetting(*p);
        return {};
    }
    // std::get throws if v does not hold the target's type, so callers build v to match the key's
    // type; other targets are left unchanged.
    void setValue(const SettingKey &key, const SettingValue &v)
    {
        Globals::State &s = Globals::state();
        if (const auto *flag = std::get_if<bool Globals::State::*>(&key.target))
            s.*(*flag) = std::get<bool>(v);
        else if (const auto *number = std::get_if<int Globals::State::*>(&key.target))
            s.*(*number) = std::get<int>(v);
        else if (const auto *text = std::get_if<QString Globals::State::*>(&key.target))
            s.*(*text) = std::get<QString>(v);
        else if (const auto *p = std::get_if<Globals::ProtocolSetting>(&key.target))
            windows->setProtocolSetting(*p, v);
    }

    // The settings file under its current name in the fixture's preferences folder.
    QString prefsFile() const { return fixture->paths.preferences + u"/com.larkspur.Ringmark"_s; }
    QString subListFile() const
    {
        return fixture->paths.applicationSupport + u"/RingmarkX/RingmarkX Substitution List"_s;
    }
    QString appLog() const { return fixture->appLogPath(); }

    // optional lets init build fresh objects with emplace and lets cleanup drop the fixture.
    FakeSerialPorts ports;
    std::optional<FakeSecretStore> store;
    std::optional<FakeWindows> windows;
    std::optional<TestState> fixture;
};

// Runs the tests under a QCoreApplication without a GUI; its event loop delivers the store's
// answers that the QTRY checks wait for.
QTEST_GUILESS_MAIN(TestPrefs)
#include "tst_prefs.moc"
