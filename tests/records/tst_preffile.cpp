/*
 * Exercises prefFileItem, the reader and writer of a sectioned key=value preferences file. It
 * works on a file in the fixture's preferences folder, which Globals::state().PrefsFolderForApp
 * points to. getText loads a named file into the structure in memory, returning 1 when the file is
 * absent and 0 when it was read. readItem and the typed readers look values up by section and key,
 * ignoring case. writeItem, deleteItem, deleteSection and Reset change the structure, and putText
 * or toFileText turn it back into bytes in first-stored order with LF ends. Most tests read a file
 * and compare the bytes written back. Failure tests check that FileError names the target and that
 * a failed write leaves the old file as it was.
 */
#include "TestState.h"
#include "WriteFailure.h"
#include "records/FileError.h"
#include "records/Globals.h"
#include "records/PrefFile.h"

#include <QtTest>

#include <limits>

using namespace Qt::StringLiterals;

namespace {

// The name is used exactly as given, with no extension, inside the preferences folder.
const QString FileName = u"com.larkspur.Ringmark"_s;

}  // namespace

class TestPrefFile : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(fixture.emplace().isValid());
        // prefFileItem finds its folder through this global, so each test points it at the
        // fixture's own folder.
        Globals::state().PrefsFolderForApp = folder();
    }
    void cleanup()
    {
        // Gives the owner full rights again, undoing the read-only row, before the fixture and its
        // folder go away.
        if (fixture)
            QFile::setPermissions(folder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        fixture.reset();
    }

    // What the reader makes of a file, shown as what the writer then writes.
    void readerQuirks_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("empty file") << ""_ba
                                    << ""_ba;
        // A line whose key would be empty is skipped on reading.
        QTest::newRow("empty key line skipped") << "[MAIN]\n=x\na=1\n"_ba
                                                << "[MAIN]\na=1\n"_ba;
        // Only the first = splits the line; every later = belongs to the value.
        QTest::newRow("only the first = separates") << "[MAIN]\nInitString=ats0=0#cid=1\n"_ba
                                                    << "[MAIN]\nInitString=ats0=0#cid=1\n"_ba;
        // Blanks around key and value are kept on both sides of the =.
        QTest::newRow("nothing is trimmed") << "[MAIN]\n key = value \n"_ba
                                            << "[MAIN]\n key = value \n"_ba;
        // A line with no = serves as both the key and the value.
        QTest::newRow("no = : line is key and value") << "[MAIN]\nHasCIDModem\n"_ba
                                                      << "[MAIN]\nHasCIDModem=HasCIDModem\n"_ba;
        // A header loses its leading [ and one ]; whatever follows, blank included, stays part of
        // the name.
        QTest::newRow("text after ] is part of the name") << "[MAIN] old\na=1\n"_ba
                                                          << "[MAIN old]\na=1\n"_ba;
        QTest::newRow("doubled brackets lose one each") << "[[MAIN]]\na=1\n"_ba
                                                        << "[[MAIN]]\na=1\n"_ba;
        // A header without ] still counts, and the writer adds the bracket.
        QTest::newRow("header without ]") << "[MAIN\na=1\n"_ba
                                          << "[MAIN]\na=1\n"_ba;
        QTest::newRow("empty section name") << "[]\na=1\n"_ba
                                            << "[]\na=1\n"_ba;
        // A section with no keys is kept and written as a bare header.
        QTest::newRow("section without keys") << "[EMPTY]\n[MAIN]\na=1\n"_ba
                                              << "[EMPTY]\n[MAIN]\na=1\n"_ba;
        // A repeated section replaces the keys of the earlier one but keeps its first position, so
        // MAIN stays ahead of X with only b=4.
        QTest::newRow("repeated section replaces, not merges") << "[MAIN]\na=1\nb=2\n[X]\nc=3\n[MAIN]\nb=4\n"_ba
                                                               << "[MAIN]\nb=4\n[X]\nc=3\n"_ba;
        QTest::newRow("repeated key keeps its last value") << "[MAIN]\na=1\na=2\n"_ba
                                                           << "[MAIN]\na=2\n"_ba;
        // Names match ignoring case, and the spelling of the later line is the one written back.
        QTest::newRow("sections match ignoring case") << "[main]\na=1\n[MAIN]\nb=2\n"_ba
                                                      << "[MAIN]\nb=2\n"_ba;
        QTest::newRow("keys match ignoring case") << "[MAIN]\nCallShow=TRUE\ncallshow=FALSE\n"_ba
                                                  << "[MAIN]\ncallshow=FALSE\n"_ba;
        // A line holding the banner text, in any case and with text around it, is dropped wherever
        // it stands.
        QTest::newRow("Quillset banner anywhere")
            << "This file created with Quillset\n[MAIN]\na=1\n-- this file created with quillset 2 --\nb=2\n"_ba
            << "[MAIN]\na=1\nb=2\n"_ba;
        // Key lines before the first header belong to no section and are dropped.
        QTest::newRow("key line before any header") << "a=1\n[MAIN]\nb=2\n"_ba
                                                    << "[MAIN]\nb=2\n"_ba;
        // Blank lines vanish on reading. The writer turns every line end into LF and gives the
        // last line one too.
        QTest::newRow("blank lines and CR LF") << "[MAIN]\r\n\r\na=1\r\n\r\nb=2"_ba
                                               << "[MAIN]\na=1\nb=2\n"_ba;
        QTest::newRow("CR line ends") << "[MAIN]\ra=1\rb=2\r"_ba
                                      << "[MAIN]\na=1\nb=2\n"_ba;
        // The LF CR at the end makes two ends with an empty line between them, and the empty line
        // is dropped.
        QTest::newRow("mixed line ends") << "[MAIN]\na=1\r\nb=2\rc=3\n\r"_ba
                                         << "[MAIN]\na=1\nb=2\nc=3\n"_ba;
        // Only a mark at the very start of the file is dropped; anywhere else it is part of the
        // key.
        QTest::newRow("leading byte-order mark") << "\xEF\xBB\xBF[MAIN]\na=1\n"_ba
                                                 << "[MAIN]\na=1\n"_ba;
        QTest::newRow("mark elsewhere is text") << "[MAIN]\n\xEF\xBB\xBF"
                                                   "a=1\n"_ba
                                                << "[MAIN]\n\xEF\xBB\xBF"
                                                   "a=1\n"_ba;
        QTest::newRow("UTF-8 text") << "[MAIN]\nName=Zo\xC3\xAB \xE2\x98\x8E\n"_ba
                                    << "[MAIN]\nName=Zo\xC3\xAB \xE2\x98\x8E\n"_ba;
        // Bytes that are not UTF-8 are replaced on reading, so the rewrite does not restore them.
        QTest::newRow("bytes that are not UTF-8") << "[MAIN]\na=\xFF\n"_ba
                                                  << "[MAIN]\na=\xEF\xBF\xBD\n"_ba;
    }

    void readerQuirks()
    {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, written);
        writeFile(content);
        prefFileItem file;
        // The file exists, even if empty, so getText reports 0.
        QCOMPARE(file.getText(FileName), 0);
        // putText takes no name and writes back to the file that getText loaded.
        file.putText();
        QCOMPARE(readFile(), written);
    }

    void readItemLookups_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        // The last line has blanks around both the key and the value, to test exact matching.
        const QByteArray main = "[MAIN]\nCallShow=TRUE\nInitString=\nDeInitString=at=x=y\n pad = ded \n"_ba;
        QTest::newRow("value") << main << u"MAIN"_s << u"CallShow"_s << u"TRUE"_s;
        QTest::newRow("any case of section and key") << main << u"main"_s << u"CALLSHOW"_s << u"TRUE"_s;
        QTest::newRow("empty value") << main << u"MAIN"_s << u"InitString"_s << u""_s;
        QTest::newRow("= inside the value") << main << u"MAIN"_s << u"DeInitString"_s << u"at=x=y"_s;
        QTest::newRow("blanks belong to key and value") << main << u"MAIN"_s << u" pad "_s << u" ded "_s;
        // Lookups compare names exactly apart from case, so the trimmed name misses and gives
        // empty text.
        QTest::newRow("trimmed key is another key") << main << u"MAIN"_s << u"pad"_s << u""_s;
        QTest::newRow("missing key") << main << u"MAIN"_s << u"Nope"_s << u""_s;
        // A missing key or section gives empty text rather than an error.
        QTest::newRow("missing section") << main << u"OTHER"_s << u"CallShow"_s << u""_s;
        // Section names are looked up as the header rule stored them, so this section is found
        // only under "MAIN x".
        QTest::newRow("name with trailing text") << "[MAIN] x\na=1\n"_ba << u"MAIN x"_s << u"a"_s << u"1"_s;
        QTest::newRow("not under the short name") << "[MAIN] x\na=1\n"_ba << u"MAIN"_s << u"a"_s << u""_s;
        QTest::newRow("doubled brackets") << "[[MAIN]]\na=1\n"_ba << u"[MAIN]"_s << u"a"_s << u"1"_s;
    }

    void readItemLookups()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        writeFile(content);
        prefFileItem file;
        QCOMPARE(file.getText(FileName), 0);
        QCOMPARE(file.readItem(section, key), value);
    }

    void typedReaders_data()
    {
        QTest::addColumn<QString>("stored");  // null: the key is missing
        QTest::addColumn<bool>("boolean");    // readBoolean with the default false
        QTest::addColumn<int>("integer");     // readInteger with the default 42
        QTest::addColumn<QString>("string");  // readString with the default "dflt"
        const int max = std::numeric_limits<int>::max();
        const int min = std::numeric_limits<int>::min();
        QTest::newRow("missing") << QString() << false << 42 << u"dflt"_s;
        // An empty value counts as missing, and all three typed readers return their defaults.
        QTest::newRow("empty") << u""_s << false << 42 << u"dflt"_s;
        // Only TRUE in any case reads as true. Text that is not a number reads as integer 0, not
        // as the default.
        QTest::newRow("TRUE") << u"TRUE"_s << true << 0 << u"TRUE"_s;
        QTest::newRow("true") << u"true"_s << true << 0 << u"true"_s;
        QTest::newRow("tRuE") << u"tRuE"_s << true << 0 << u"tRuE"_s;
        QTest::newRow("FALSE") << u"FALSE"_s << false << 0 << u"FALSE"_s;
        QTest::newRow("other text") << u"yes"_s << false << 0 << u"yes"_s;
        // A leading blank keeps TRUE from matching.
        QTest::newRow("blank before TRUE") << u" TRUE"_s << false << 0 << u" TRUE"_s;
        // The integer reader takes an optional sign and the leading digits and stops at the first
        // other character: "25abc" gives 25 and "-1.9" gives -1.
        QTest::newRow("15") << u"15"_s << false << 15 << u"15"_s;
        QTest::newRow("-9999") << u"-9999"_s << false << -9999 << u"-9999"_s;
        QTest::newRow("+15") << u"+15"_s << false << 15 << u"+15"_s;
        QTest::newRow("leading zeros") << u"007"_s << false << 7 << u"007"_s;
        QTest::newRow("digits then text") << u"25abc"_s << false << 25 << u"25abc"_s;
        QTest::newRow("fraction") << u"1.9"_s << false << 1 << u"1.9"_s;
        QTest::newRow("negative fraction") << u"-1.9"_s << false << -1 << u"-1.9"_s;
        // A sign with no digits gives 0.
        QTest::newRow("sign alone") << u"-"_s << false << 0 << u"-"_s;
        // A leading blank or digits outside 0 to 9 also give 0.
        QTest::newRow("blank before digits") << u" 5"_s << false << 0 << u" 5"_s;
        QTest::newRow("text") << u"abc"_s << false << 0 << u"abc"_s;
        QTest::newRow("other digits") << u"\u0663"_s << false << 0 << u"\u0663"_s;
        QTest::newRow("largest") << u"2147483647"_s << false << max << u"2147483647"_s;
        // Values past the int range clamp to its largest or smallest value instead of wrapping.
        QTest::newRow("one above") << u"2147483648"_s << false << max << u"2147483648"_s;
        QTest::newRow("far above") << u"99999999999999999999999999"_s << false << max
                                   << u"99999999999999999999999999"_s;
        QTest::newRow("smallest") << u"-2147483648"_s << false << min << u"-2147483648"_s;
        QTest::newRow("one below") << u"-2147483649"_s << false << min << u"-2147483649"_s;
        QTest::newRow("far below") << u"-99999999999999999999999999"_s << false << min
                                   << u"-99999999999999999999999999"_s;
    }

    void typedReaders()
    {
        QFETCH(QString, stored);
        QFETCH(bool, boolean);
        QFETCH(int, integer);
        QFETCH(QString, string);
        prefFileItem file;
        // A null text leaves the key absent, while an empty text stores an empty value, which
        // keeps the missing and empty rows apart.
        if (!stored.isNull())
            file.writeItem(u"MAIN"_s, u"Key"_s, stored);
        QCOMPARE(file.readBoolean(u"MAIN"_s, u"Key"_s, false), boolean);
        QCOMPARE(file.readInteger(u"MAIN"_s, u"Key"_s, 42), integer);
        QCOMPARE(file.readString(u"MAIN"_s, u"Key"_s, u"dflt"_s), string);
        // With default true, a missing or empty key reads as true, which shows that the false
        // above came from the default.
        if (stored.isEmpty())
            QCOMPARE(file.readBoolean(u"MAIN"_s, u"Key"_s, true), true);
    }

    void typedWritersText()
    {
        prefFileItem file;
        file.writeBoolean(u"MAIN"_s, u"On"_s, true);
        file.writeBoolean(u"MAIN"_s, u"Off"_s, false);
        file.writeInteger(u"MAIN"_s, u"Zero"_s, 0);
        file.writeInteger(u"MAIN"_s, u"Negative"_s, -9999);
        file.writeInteger(u"MAIN"_s, u"Min"_s, std::numeric_limits<int>::min());
        file.writeInteger(u"MAIN"_s, u"Max"_s, std::numeric_limits<int>::max());
        file.writeString(u"MAIN"_s, u"Text"_s, u"ats0=0#cid=1"_s);
        // Booleans are written as TRUE and FALSE and integers in plain decimal with a sign.
        // toFileText gives the file bytes without touching the disk.
        QCOMPARE(file.toFileText(), "[MAIN]\nOn=TRUE\nOff=FALSE\nZero=0\nNegative=-9999\nMin=-2147483648\n"
                                    "Max=2147483647\nText=ats0=0#cid=1\n"_ba);
    }

    // The writer's format: sections and keys in the order first stored, LF line ends, nothing else.
    void writerFormat()
    {
        prefFileItem file;
        // No file exists yet, so getText reports 1.
        QCOMPARE(file.getText(FileName), 1);
        file.writeItem(u"MAIN"_s, u"Version"_s, u"0.1.0 (build 1)"_s);
        file.writeItem(u"NUMBERFORMATS"_s, u"NumberFormatsCount"_s, u"-1"_s);
        file.writeItem(u"MAIN"_s, u"CallShow"_s, u"TRUE"_s);
        // A write with an empty key stores nothing in the existing MAIN section.
        file.writeItem(u"MAIN"_s, u""_s, u"dropped"_s);
        // Writing an existing key replaces its value but keeps its first position.
        file.writeItem(u"MAIN"_s, u"Version"_s, u"0.2.0 (build 2)"_s);
        // An empty key still creates a section that does not exist yet, so EMPTY is written as a
        // bare header.
        file.writeItem(u"EMPTY"_s, u""_s, u""_s);
        file.putText();
        QCOMPARE(
            readFile(),
            "[MAIN]\nVersion=0.2.0 (build 2)\nCallShow=TRUE\n[NUMBERFORMATS]\nNumberFormatsCount=-1\n[EMPTY]\n"_ba);
    }

    // Every shape that keeps to the file's rules is written and read back unchanged, byte for byte.
    void roundTripIsByteStable()
    {
        // The values include texts that look like headers or hold = or non-ASCII characters, plus
        // a key in a section with an empty name.
        const QList<std::array<QString, 3>> items{
            {u"MAIN"_s, u"Version"_s, u"0.1.0 (build 1)"_s},
            {u"MAIN"_s, u"InitString"_s, u"ats0=0#cid=1"_s},
            {u"MAIN"_s, u"Empty"_s, u""_s},
            {u"MAIN"_s, u"KITEClient.ClientServerIP"_s, u"255.255.255.255"_s},
            {u"MAIN"_s, u" padded key "_s, u" padded value "_s},
            {u"MAIN"_s, u"Looks like a section"_s, u"[OTHER]"_s},
            {u"MAIN"_s, u"SMTPEmailText"_s, u"VGltZTogJUNJRFRJTUUlCk5hbWU6ICVDSUROQU1FJQ=="_s},
            {u"MAIN"_s, u"Unicode"_s, u"Zoë ☎ 📞 \u00A0"_s},
            {u"MAIN"_s, u"SmallTop"_s, u"-9999"_s},
            {u"Two Words"_s, u"key.with.dots"_s, u"a;b,c|d"_s},
            {u"NUMBERFORMATS"_s, u"NumberFormatsCount"_s, u"1"_s},
            {u"NUMBERFORMATS"_s, u"Format0"_s, u"(###) ###-####"_s},
            {u"NUMBERFORMATS"_s, u"Format1"_s, u"###-####"_s},
            {u""_s, u"in the unnamed section"_s, u"1"_s},
        };
        prefFileItem file;
        QCOMPARE(file.getText(FileName), 1);
        for (const auto &[section, key, value] : items)
            file.writeItem(section, key, value);
        // Adds a section with no keys, which must survive the round trip as a bare header.
        file.writeItem(u"No Keys"_s, u""_s, u""_s);
        file.putText();
        const QByteArray first = readFile();

        prefFileItem again;
        // The file now exists, so getText reports 0.
        QCOMPARE(again.getText(FileName), 0);
        for (const auto &[section, key, value] : items)
            QCOMPARE(again.readItem(section, key), value);
        again.putText();
        // Writing the structure that was read gives the very same bytes as the first write.
        QCOMPARE(readFile(), first);
        QVERIFY(first.contains("[No Keys]\n"));
    }

    // A value never breaks its line: CR and LF would otherwise let it add keys and sections.
    void lineEndsInValuesAreDropped()
    {
        prefFileItem file;
        QCOMPARE(file.getText(FileName), 1);
        // CR and LF are removed, not replaced, so the parts join into one value.
        file.writeItem(u"MAIN"_s, u"CIDSpeech"_s, u"Call\r\nSMTPPort=1\n[EVIL]\rx=y"_s);
        file.putText();
        QCOMPARE(readFile(), "[MAIN]\nCIDSpeech=CallSMTPPort=1[EVIL]x=y\n"_ba);

        prefFileItem again;
        QCOMPARE(again.getText(FileName), 0);
        // The joined text created neither an SMTPPort key nor an EVIL section.
        QCOMPARE(again.readItem(u"MAIN"_s, u"SMTPPort"_s), QString());
        QCOMPARE(again.readItem(u"EVIL"_s, u"x"_s), QString());
        QCOMPARE(again.readItem(u"MAIN"_s, u"CIDSpeech"_s), u"CallSMTPPort=1[EVIL]x=y"_s);
    }

    // Names match ignoring case, and the last writer's spelling is the one written.
    void writerSpellingWins()
    {
        // The file on disk uses lower-case spellings.
        writeFile("[main]\ncallshow=FALSE\nkeep=1\n"_ba);
        prefFileItem file;
        QCOMPARE(file.getText(FileName), 0);
        QCOMPARE(file.readBoolean(u"MAIN"_s, u"CallShow"_s, true), false);
        file.writeBoolean(u"MAIN"_s, u"CallShow"_s, true);
        file.putText();
        // The written spellings become MAIN and CallShow. The key keep, never written, stays after
        // CallShow.
        QCOMPARE(readFile(), "[MAIN]\nCallShow=TRUE\nkeep=1\n"_ba);
    }

    void missingFileIsTheFirstRun()
    {
        prefFileItem file;
        // Anything stored before getText is dropped when the file turns out to be missing.
        file.writeItem(u"MAIN"_s, u"Stale"_s, u"1"_s);
        QCOMPARE(file.getText(FileName), 1);
        QCOMPARE(file.readItem(u"MAIN"_s, u"Stale"_s), QString());
        // Reading a missing file does not create it.
        QVERIFY(!QFile::exists(path()));
        file.writeBoolean(u"MAIN"_s, u"CallShow"_s, true);
        file.putText();
        QCOMPARE(readFile(), "[MAIN]\nCallShow=TRUE\n"_ba);
    }

    void emptyFileIsNotTheFirstRun()
    {
        writeFile(""_ba);
        prefFileItem file;
        QCOMPARE(file.getText(FileName), 0);
        QCOMPARE(file.readInteger(u"MAIN"_s, u"SMTPPort"_s, 25), 25);
        QCOMPARE(file.readBoolean(u"MAIN"_s, u"CallShow"_s, true), true);
        // Reading and reading back defaults writes nothing to the empty file.
        QCOMPARE(readFile(), ""_ba);
    }

    // What is read is stored over what the structure holds: a section of the file replaces the
    // one in memory, other sections stay.
    void readingStoresOverTheStructure()
    {
        writeFile("[MAIN]\nnew=2\n"_ba);
        prefFileItem file;
        file.writeItem(u"MAIN"_s, u"old"_s, u"1"_s);
        file.writeItem(u"KEEP"_s, u"k"_s, u"v"_s);
        // A section read from the file replaces the same-named one in memory, and sections only in
        // memory stay after it.
        QCOMPARE(file.getText(FileName), 0);
        QCOMPARE(file.toFileText(), "[MAIN]\nnew=2\n[KEEP]\nk=v\n"_ba);
    }

    void resetKeepsTheFile()
    {
        writeFile("[MAIN]\nold=1\n[GONE]\nx=1\n"_ba);
        prefFileItem file;
        QCOMPARE(file.getText(FileName), 0);
        // Reset empties the structure, so putText writes only what was stored afterwards and the
        // old sections are gone from the file.
        file.Reset();
        QCOMPARE(file.readItem(u"MAIN"_s, u"old"_s), QString());
        file.writeInteger(u"MAIN"_s, u"new"_s, 2);
        file.putText();
        QCOMPARE(readFile(), "[MAIN]\nnew=2\n"_ba);
    }

    void deleting()
    {
        writeFile("[MAIN]\na=1\nb=2\nc=3\n[X]\nd=4\n"_ba);
        prefFileItem file;
        QCOMPARE(file.getText(FileName), 0);
        // Deletes ignore case. A missing section or key is ignored, and rewriting a deleted key
        // appends it at the end of its section.
        file.deleteItem(u"main"_s, u"A"_s);
        file.deleteItem(u"NOPE"_s, u"b"_s);
        file.deleteItem(u"MAIN"_s, u"nope"_s);
        file.deleteSection(u"x"_s);
        file.deleteSection(u"nope"_s);
        file.writeItem(u"MAIN"_s, u"a"_s, u"5"_s);
        QCOMPARE(file.readItem(u"MAIN"_s, u"c"_s), u"3"_s);
        file.putText();
        QCOMPARE(readFile(), "[MAIN]\nb=2\nc=3\na=5\n"_ba);
    }

    // A write that fails raises FileError and leaves the old file byte for byte, with no stray
    // temporary file beside it; the structure in memory is kept.
    void failedWriteKeepsTheOldFile_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("read-only folder") << u"read-only"_s;
        QTest::newRow("disk full") << u"full"_s;
        QTest::newRow("no room for the temporary name") << u"long name"_s;
    }

    void failedWriteKeepsTheOldFile()
    {
        QFETCH(QString, how);
        // Root can write into folders without write permission, so this row cannot fail there.
        if (how == u"read-only" && runsAsRoot())
            QSKIP("root writes into read-only folders");
        // The 250-character name fits as a file name but leaves no room for the longer temporary
        // name written beside it, so the write fails.
        const QString name = how == u"long name" ? QString(250, u'p') : FileName;
        const QByteArray old = "[MAIN]\nCallShow=FALSE\n"_ba;
        writeFile(old, name);

        prefFileItem file;
        QCOMPARE(file.getText(name), 0);
        file.writeItem(u"MAIN"_s, u"CallShow"_s, u"TRUE"_s);
        // 100000 characters make the new text far larger than the limit set in the disk-full row.
        file.writeItem(u"MAIN"_s, u"Long"_s, QString(100000, u'x'));

        // Without write permission on the folder, no new file can be created in it.
        if (how == u"read-only")
            QVERIFY(QFile::setPermissions(folder(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        {
            std::optional<FileSizeLimit> limit;
            if (how == u"full") {
                // The limit sits just above the old file's size. The active check keeps the row
                // from passing when the limit could not be put in place.
                limit.emplace(old.size() + 100);
                QVERIFY(limit->active);
            }
            try {
                file.putText();
                QFAIL("putText reported success");
            } catch (const FileError &error) {
                // The error names the target file's full path, not a temporary name.
                QCOMPARE(error.path, QDir(folder()).filePath(name));
                QVERIFY(!error.systemText.isEmpty());
            }
        }
        QCOMPARE(readFile(name), old);
        // The folder holds only the target, hidden entries included, so no temporary file is left
        // behind.
        QCOMPARE(QDir(folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{name});
        // The unsaved value is still in memory after the failed write.
        QCOMPARE(file.readItem(u"MAIN"_s, u"CallShow"_s), u"TRUE"_s);
    }

    void unreadableFileRaises_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("folder in its place") << u"folder"_s;
        QTest::newRow("no read permission") << u"permission"_s;
    }

    void unreadableFileRaises()
    {
        QFETCH(QString, how);
        if (how == u"folder") {
            // A folder with the file's name cannot be read as a file.
            QVERIFY(QDir(folder()).mkdir(FileName));
        } else {
            if (runsAsRoot())
                QSKIP("root reads files without read permission");
            writeFile("[MAIN]\n"_ba);
            // The file stays writable but can no longer be read; root is skipped because it reads
            // it anyway.
            QVERIFY(QFile::setPermissions(path(), QFileDevice::WriteOwner));
        }
        prefFileItem file;
        QVERIFY_THROWS_EXCEPTION(FileError, file.getText(FileName));
    }

    void noPreferencesFolderRaises()
    {
        // With no preferences folder set, getText raises instead of looking anywhere else.
        Globals::state().PrefsFolderForApp.clear();
        prefFileItem file;
        QVERIFY_THROWS_EXCEPTION(FileError, file.getText(FileName));
    }

private:
    QString path(const QString &name = FileName) const { return QDir(folder()).filePath(name); }

    void writeFile(const QByteArray &content, const QString &name = FileName) const
    {
        QFile f(path(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // A short write would leave the test reading different bytes, so the count is checked
        // here.
        QCOMPARE(f.write(content), content.size());
    }

    QByteArray readFile(const QString &name = FileName) const
    {
        QFile f(path(name));
        // A missing file reads as a marker text, so it can never match an expected empty file.
        if (!f.open(QIODevice::ReadOnly))
            return "<missing>"_ba;
        return f.readAll();
    }

    // The fixture's preferences folder, which holds nothing but what the test puts there.
    QString folder() const { return fixture->paths.preferences; }

    std::optional<TestState> fixture;
};

QTEST_GUILESS_MAIN(TestPrefFile)
#include "tst_preffile.moc"
