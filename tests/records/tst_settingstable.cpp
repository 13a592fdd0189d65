/*
 * Checks the main settings table from Globals::MainSettingKeys and the reading and writing of the
 * NUMBERFORMATS section. mainSectionKeys prints each row as one line of text (key, encoding,
 * target name, first-run value, missing value) and compares the whole table in order.
 * rowsAreConsistent checks that keys and targets are unique and that value types agree with each
 * row's encoding and target. The number format tests load text into a prefFileItem and read it
 * with ReadNumberFormats, covering how the count is parsed and capped at MaxNumberFormats. They
 * also write a list back out and read it again.
 */
#include "records/PrefFile.h"
#include "records/SettingsTable.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using Globals::State;

namespace {

// Names for the targets, to show the table as text.
struct NamedTarget
{
    // Shown in the target column of the expected table; protocol settings use a colon where their
    // file keys use a dot.
    const char *name;
    // Compared with == against each row's target to find this name.
    Globals::SettingTarget target;
};

// A function-local static list, built once on first use. It maps every target the table may use to
// a name: the version text, a pointer to a State member, or a ProtocolSetting value. Names can
// differ from the file keys; for example, target ClearMainDisplaySeconds is stored under key
// ClearSeconds, and SendEmail under SendEMail.
const QList<NamedTarget> &namedTargets()
{
    using P = Globals::ProtocolSetting;
    static const QList<NamedTarget> targets{
        {"Version", Globals::VersionText{}},
        {"CallShow", &State::CallShow},
        {"HasCIDModem", &State::HasCIDModem},
        {"KITEServer", &State::KITEServer},
        {"KITEServer:ListenPort", P::KITEServerListenPort},
        {"NCIDServer", &State::NCIDServer},
        {"NCIDServer:ServerPort", P::NCIDServerServerPort},
        {"NCIDServerSendCallsToClients", &State::NCIDServerSendCallsToClients},
        {"NCIDServerNumberCallsToSend", &State::NCIDServerNumberCallsToSend},
        {"KITEClient", &State::KITEClient},
        {"KITEClient:ClientServerIP", P::KITEClientClientServerIP},
        {"KITEClient:ClientServerPort", P::KITEClientClientServerPort},
        {"KITEClient:ListenPort", P::KITEClientListenPort},
        {"KITEClient:ClientResubscribeTime", P::KITEClientClientResubscribeTime},
        {"KITEClientLogCalls", &State::KITEClientLogCalls},
        {"NCIDClient", &State::NCIDClient},
        {"NCIDClient:ClientServerIP", P::NCIDClientClientServerIP},
        {"NCIDClient:ClientServerPort", P::NCIDClientClientServerPort},
        {"NCIDClientLogCalls", &State::NCIDClientLogCalls},
        {"NCIDClientAcceptCalls", &State::NCIDClientAcceptCalls},
        {"YACClient", &State::YACClient},
        {"YACClient:ClientListenPort", P::YACClientClientListenPort},
        {"YACClientLogCalls", &State::YACClientLogCalls},
        {"EmailAddr", &State::EmailAddr},
        {"EmailFromAddr", &State::EmailFromAddr},
        {"ShouldSpeak", &State::ShouldSpeak},
        {"CIDSpeech", &State::CIDSpeech},
        {"LoadCalls", &State::LoadCalls},
        {"SendEmail", &State::SendEmail},
        {"SMTPServer", &State::SMTPServer},
        {"SMTPPort", &State::SMTPPort},
        {"SMTPSecure", &State::SMTPSecure},
        {"SMTPUserName", &State::SMTPUserName},
        {"SMTPSubject", &State::SMTPSubject},
        {"SMTPEmailText", &State::SMTPEmailText},
        {"MainTop", &State::MainTop},
        {"MainLeft", &State::MainLeft},
        {"MainHeight", &State::MainHeight},
        {"MainColWidths", &State::MainColWidths},
        {"SmallTop", &State::SmallTop},
        {"SmallLeft", &State::SmallLeft},
        {"PortName", &State::PortName},
        {"AutoHide", &State::AutoHide},
        {"AutoHideSeconds", &State::AutoHideSeconds},
        {"ClearMainDisplaySeconds", &State::ClearMainDisplaySeconds},
        {"ClearMainDisplay", &State::ClearMainDisplay},
        {"InitString", &State::InitString},
        {"DeInitString", &State::DeInitString},
        {"ResetModemAfterEveryCall", &State::ResetModemAfterEveryCall},
        {"ModemName", &State::ModemName},
        {"LastScript", &State::LastScript},
        {"ReformatName", &State::ReformatName},
        {"SendConvertedToClient", &State::SendConvertedToClient},
        {"SendFormattedNumberToClient", &State::SendFormattedNumberToClient},
        {"ShowBig", &State::ShowBig},
    };
    return targets;
}

// A linear search over namedTargets. A table row whose target has no entry here prints as "?", so
// mainSectionKeys fails on that row with a readable mismatch.
QString targetName(const Globals::SettingTarget &target)
{
    for (const NamedTarget &named : namedTargets())
        if (named.target == target)
            return QString::fromLatin1(named.name);
    return u"?"_s;
}

// The "?" after the switch covers any value outside the four listed encodings.
QString encodingName(Globals::Encoding encoding)
{
    switch (encoding) {
    case Globals::Encoding::Boolean:
        return u"Boolean"_s;
    case Globals::Encoding::Integer:
        return u"Integer"_s;
    case Globals::Encoding::Text:
        return u"Text"_s;
    case Globals::Encoding::Base64Text:
        return u"Base64"_s;
    }
    return u"?"_s;
}

// Bools print as True or False, ints as decimal, and strings in quotes with newlines written as
// \n, so each row stays on one line. Any other alternative, which the Version row holds, prints as
// "-".
QString valueText(const Globals::SettingValue &value)
{
    if (const bool *b = std::get_if<bool>(&value))
        return *b ? u"True"_s : u"False"_s;
    if (const int *i = std::get_if<int>(&value))
        return QString::number(*i);
    if (const QString *s = std::get_if<QString>(&value))
        return u'"' + QString(*s).replace(u'\n', u"\\n"_s) + u'"';
    return u"-"_s;
}

}  // namespace

class TestSettingsTable : public QObject
{
    Q_OBJECT

private slots:
    // The whole table, in writing order: key | encoding | target | first run | missing.
    void mainSectionKeys()
    {
        // The fourth column is the value written on first run; the fifth is used when the key is
        // absent from the file. They differ for several rows; for example, AutoHideSeconds is 15
        // on first run but 0 when missing, and MainColWidths is "150,150,150,0,0,0" against
        // "150,150,150".
        const QStringList expected{
            u"Version | Text | Version | - | -"_s,
            u"CallShow | Boolean | CallShow | True | True"_s,
            u"HasCIDModem | Boolean | HasCIDModem | False | False"_s,
            u"KITEServer | Boolean | KITEServer | False | False"_s,
            u"KITEServer.ListenPort | Integer | KITEServer:ListenPort | 4550 | 4550"_s,
            u"NCIDServer | Boolean | NCIDServer | False | False"_s,
            u"NCIDServer.ServerPort | Integer | NCIDServer:ServerPort | 3333 | 3333"_s,
            u"NCIDServerSendCallsToClients | Boolean | NCIDServerSendCallsToClients | False | False"_s,
            u"NCIDServerNumberCallsToSend | Integer | NCIDServerNumberCallsToSend | 10 | 10"_s,
            u"KITEClient | Boolean | KITEClient | False | False"_s,
            u"KITEClient.ClientServerIP | Text | KITEClient:ClientServerIP | \"255.255.255.255\" | \"255.255.255.255\""_s,
            u"KITEClient.ClientServerPort | Integer | KITEClient:ClientServerPort | 4550 | 4550"_s,
            u"KITEClient.ListenPort | Integer | KITEClient:ListenPort | 4551 | 4551"_s,
            u"KITEClient.ClientResubscribeTime | Integer | KITEClient:ClientResubscribeTime | 300 | 300"_s,
            u"KITEClientLogCalls | Boolean | KITEClientLogCalls | True | True"_s,
            u"NCIDClient | Boolean | NCIDClient | False | False"_s,
            u"NCIDClient.ClientServerIP | Text | NCIDClient:ClientServerIP | \"255.255.255.255\" | \"255.255.255.255\""_s,
            u"NCIDClient.ClientServerPort | Integer | NCIDClient:ClientServerPort | 3333 | 3333"_s,
            u"NCIDClientLogCalls | Boolean | NCIDClientLogCalls | False | False"_s,
            u"NCIDClientAcceptCalls | Boolean | NCIDClientAcceptCalls | True | True"_s,
            u"YACClient | Boolean | YACClient | False | False"_s,
            u"YACClient.ClientListenPort | Integer | YACClient:ClientListenPort | 10629 | 10629"_s,
            u"YACClientLogCalls | Boolean | YACClientLogCalls | True | True"_s,
            u"EmailAddr | Text | EmailAddr | \"\" | \"\""_s,
            u"EmailFromAddr | Text | EmailFromAddr | \"\" | \"\""_s,
            u"ShouldSpeak | Boolean | ShouldSpeak | False | False"_s,
            u"CIDSpeech | Text | CIDSpeech | \"Call from %CIDNAME%.\" | \"\""_s,
            u"LoadCalls | Boolean | LoadCalls | True | True"_s,
            u"SendEMail | Boolean | SendEmail | False | False"_s,
            u"SMTPServer | Text | SMTPServer | \"\" | \"\""_s,
            u"SMTPPort | Integer | SMTPPort | 25 | 25"_s,
            u"SMTPSecure | Boolean | SMTPSecure | False | False"_s,
            u"SMTPUserName | Text | SMTPUserName | \"\" | \"\""_s,
            u"SMTPSubject | Base64 | SMTPSubject | \"Call Received\" | \"\""_s,
            u"SMTPEmailText | Base64 | SMTPEmailText | \"Time: %CIDTIME%\\nName: %CIDNAME%\\nPH.#: %CIDNUMBER%\" | \"\""_s,
            u"MainTop | Integer | MainTop | 60 | 60"_s,
            u"MainLeft | Integer | MainLeft | 40 | 40"_s,
            u"MainHeight | Integer | MainHeight | 345 | 345"_s,
            u"MainColWidths | Text | MainColWidths | \"150,150,150,0,0,0\" | \"150,150,150\""_s,
            u"SmallTop | Integer | SmallTop | -9999 | -9999"_s,
            u"SmallLeft | Integer | SmallLeft | -9999 | -9999"_s,
            u"PortName | Text | PortName | \"none\" | \"\""_s,
            u"AutoHide | Boolean | AutoHide | False | False"_s,
            u"AutoHideSeconds | Integer | AutoHideSeconds | 15 | 0"_s,
            u"ClearSeconds | Integer | ClearMainDisplaySeconds | 15 | 0"_s,
            u"ClearMainDisplay | Boolean | ClearMainDisplay | True | True"_s,
            u"InitString | Text | InitString | \"ats0=0#cid=1\" | \"\""_s,
            u"DeInitString | Text | DeInitString | \"ats0=0#cid=0\" | \"\""_s,
            u"ResetModemAfterEveryCall | Boolean | ResetModemAfterEveryCall | False | False"_s,
            u"ModemName | Text | ModemName | \"\" | \"\""_s,
            u"LastScript | Text | LastScript | \"None\" | \"\""_s,
            u"ReformatName | Boolean | ReformatName | True | True"_s,
            u"SendConvertedToClient | Boolean | SendConvertedToClient | True | True"_s,
            u"SendFormattedNumberToClient | Boolean | SendFormattedNumberToClient | True | True"_s,
            u"ShowBig | Boolean | ShowBig | True | True"_s,
        };
        QStringList actual;
        // Rows are printed in the table's own order, which is also the writing order, so a
        // reordered table fails too.
        for (const Globals::SettingKey &row : Globals::MainSettingKeys())
            actual.append(QString(row.key) + u" | "_s + encodingName(row.encoding) + u" | "_s + targetName(row.target)
                          + u" | "_s + valueText(row.firstRun) + u" | "_s + valueText(row.missing));
        // Comparing line by line up to the shorter list names the first differing row. The size
        // check that follows then catches rows added or lost at the end.
        for (qsizetype i = 0; i < qMin(actual.size(), expected.size()); ++i)
            QCOMPARE(actual.at(i), expected.at(i));
        QCOMPARE(actual.size(), expected.size());
    }

    // Each value has the type its encoding holds and each Globals target the matching type, so
    // that reading and writing can go by the table alone.
    void rowsAreConsistent()
    {
        // Keys are stored case-folded, so two keys that differ only in case count as duplicates.
        QSet<QString> seenKeys;
        QList<Globals::SettingTarget> seenTargets;
        for (const Globals::SettingKey &row : Globals::MainSettingKeys()) {
            const QString key(row.key);
            QVERIFY2(!seenKeys.contains(key.toCaseFolded()), qPrintable(key));
            seenKeys.insert(key.toCaseFolded());
            // Targets are compared by equality, so two rows writing the same State member or
            // protocol setting fail here.
            QVERIFY2(!seenTargets.contains(row.target), qPrintable(key));
            seenTargets.append(row.target);
            // The Version row is skipped from the type checks, because its values are neither
            // bool, int nor text.
            if (std::holds_alternative<Globals::VersionText>(row.target))
                continue;
            switch (row.encoding) {
            case Globals::Encoding::Boolean:
                // Boolean rows need bool values for both defaults and a bool member of State as
                // the target.
                QVERIFY2(std::holds_alternative<bool>(row.firstRun) && std::holds_alternative<bool>(row.missing),
                         qPrintable(key));
                QVERIFY2(std::holds_alternative<bool State::*>(row.target), qPrintable(key));
                break;
            case Globals::Encoding::Integer:
                QVERIFY2(std::holds_alternative<int>(row.firstRun) && std::holds_alternative<int>(row.missing),
                         qPrintable(key));
                // Integer rows may also target a ProtocolSetting, as the port and resubscribe rows
                // do.
                QVERIFY2(std::holds_alternative<int State::*>(row.target)
                             || std::holds_alternative<Globals::ProtocolSetting>(row.target),
                         qPrintable(key));
                break;
            case Globals::Encoding::Text:
            case Globals::Encoding::Base64Text:
                // Text and Base64 rows share one check: both hold QString values, because the
                // encoding only changes how the text is stored.
                QVERIFY2(std::holds_alternative<QString>(row.firstRun) && std::holds_alternative<QString>(row.missing),
                         qPrintable(key));
                QVERIFY2(std::holds_alternative<QString State::*>(row.target)
                             || std::holds_alternative<Globals::ProtocolSetting>(row.target),
                         qPrintable(key));
                break;
            }
        }
    }

    void numberFormatsRead_data()
    {
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<QStringList>("formats");
        // A missing section, missing or empty count, or a negative count gives an empty list, even
        // when Format0 exists.
        QTest::newRow("no section") << ""_ba << QStringList();
        QTest::newRow("no count") << "[NUMBERFORMATS]\nFormat0=#\n"_ba << QStringList();
        QTest::newRow("empty count") << "[NUMBERFORMATS]\nNumberFormatsCount=\nFormat0=#\n"_ba << QStringList();
        QTest::newRow("count -1") << "[NUMBERFORMATS]\nNumberFormatsCount=-1\nFormat0=#\n"_ba << QStringList();
        QTest::newRow("negative count") << "[NUMBERFORMATS]\nNumberFormatsCount=-99999999999\n"_ba << QStringList();
        // The count is the last index, not the number of entries: count 1 reads Format0 and
        // Format1, and Format2 is ignored.
        QTest::newRow("count 1, both formats")
            << "[NUMBERFORMATS]\nNumberFormatsCount=1\nFormat0=(###) ###-####\nFormat1=###-####\nFormat2=x\n"_ba
            << QStringList{u"(###) ###-####"_s, u"###-####"_s};
        // A format key missing within the counted range reads as an empty string, so the list
        // length still follows the count.
        QTest::newRow("count 1, only the first")
            << "[NUMBERFORMATS]\nNumberFormatsCount=1\nFormat0=###-####\n"_ba << QStringList{u"###-####"_s, u""_s};
        // A count that is not a number reads like 0, giving just Format0; an empty count, as seen
        // above, gives nothing.
        QTest::newRow("count that is not a number")
            << "[NUMBERFORMATS]\nNumberFormatsCount=x\nFormat0=#\n"_ba << QStringList{u"#"_s};
        // Section and key names match regardless of case.
        QTest::newRow("keys in any case")
            << "[numberformats]\nnumberformatscount=0\nformat0=#\n"_ba << QStringList{u"#"_s};
    }

    void numberFormatsRead()
    {
        QFETCH(QByteArray, section);
        QFETCH(QStringList, formats);
        prefFileItem file;
        file.loadFileText(section);
        QCOMPARE(Globals::ReadNumberFormats(file), formats);
    }

    // A huge count from the file can't make start-up loop for ever or exhaust memory.
    void hugeCountIsBounded_data()
    {
        QTest::addColumn<QByteArray>("count");
        QTest::newRow("largest integer") << "2147483647"_ba;
        // Too large for 32 bits, yet this count is capped rather than read like "x" as 0, which
        // would leave only one entry.
        QTest::newRow("beyond 32 bits") << "99999999999999999999"_ba;
        QTest::newRow("just above the bound") << "1000"_ba;
    }

    void hugeCountIsBounded()
    {
        QFETCH(QByteArray, count);
        prefFileItem file;
        // With Format0 first and Format999 last, the checks pass only if the list holds indices 0
        // to 999. The entries in between are absent and read as empty strings, and Format1000 must
        // be left out.
        file.loadFileText("[NUMBERFORMATS]\nNumberFormatsCount=" + count
                          + "\nFormat0=first\nFormat999=last\nFormat1000=beyond\n");
        const QStringList formats = Globals::ReadNumberFormats(file);
        QCOMPARE(formats.size(), Globals::MaxNumberFormats);
        QCOMPARE(formats.first(), u"first"_s);
        QCOMPARE(formats.last(), u"last"_s);
    }

    void numberFormatsWritten_data()
    {
        QTest::addColumn<QStringList>("formats");
        QTest::addColumn<QByteArray>("text");
        // Writing stores the last index: an empty list is written as -1, and two formats as 1,
        // matching what reading expects.
        QTest::newRow("none") << QStringList() << "[NUMBERFORMATS]\nNumberFormatsCount=-1\n"_ba;
        // An empty format is still written as its own key (Format1=), so reading it back keeps the
        // list length.
        QTest::newRow("two") << QStringList{u"(###) ###-####"_s, u""_s}
                             << "[NUMBERFORMATS]\nNumberFormatsCount=1\nFormat0=(###) ###-####\nFormat1=\n"_ba;
    }

    void numberFormatsWritten()
    {
        QFETCH(QStringList, formats);
        QFETCH(QByteArray, text);
        prefFileItem file;
        Globals::WriteNumberFormats(file, formats);
        // The written text must match byte for byte, including the section header, key order and
        // the final newline.
        QCOMPARE(file.toFileText(), text);
        prefFileItem again;
        again.loadFileText(text);
        // Reading the written text back must give the original list, so writing and reading agree
        // on the meaning of the count.
        QCOMPARE(Globals::ReadNumberFormats(again), formats);
    }
};

QTEST_GUILESS_MAIN(TestSettingsTable)
#include "tst_settingstable.moc"
