/*
 * Drives Globals::ReadPrefsPreparation against the fixture's temporary folders and checks the
 * global State it fills. That covers the data folder path and the paths built from it, the Scripts
 * folder it creates, the nine-row modem table, and the substitution list read from disk. The data
 * folder goes under the application support path and falls back to Documents when that path is
 * empty or missing; with neither path, FileError is raised. Globals::WriteSubList is checked by
 * reading back through reset state, by dropping line ends, and under a size limit that makes it
 * fail while the old file survives.
 */
#include "TestFiles.h"
#include "TestState.h"
#include "WriteFailure.h"
#include "records/DataFolder.h"
#include "records/FileError.h"
#include "records/Globals.h"

#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Rows as "number/script" texts, easy to compare and to read in a failure.
QStringList rowTexts(const QList<SubEntry> &rows)
{
    // Joining with a slash makes an empty row show as a lone "/" and a row without a script end in
    // "/".
    QStringList texts;
    for (const SubEntry &row : rows)
        texts.append(row.ONumber + u'/' + row.OScript);
    return texts;
}

}  // namespace

class TestDataFolder : public QObject
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(fixture.emplace().isValid()); }
    void cleanup() { fixture.reset(); }

    void preparationBuildsTheDataFolder()
    {
        // On new folders, preparation creates the data folder and its Scripts folder but writes
        // neither the call log nor the list file.
        Globals::ReadPrefsPreparation(fixture->paths);
        const Globals::State &s = Globals::state();
        const QString data = fixture->paths.applicationSupport + u"/RingmarkX"_s;
        QCOMPARE(s.AppName, u"RingmarkX"_s);
        QCOMPARE(s.RMKAppSupportFI, data);
        QCOMPARE(s.CallLogFI, data + u"/RingmarkX Call Log.sdb"_s);
        QCOMPARE(s.ScriptsFI, data + u"/Scripts"_s);
        QCOMPARE(s.SubListFI, data + u"/RingmarkX Substitution List"_s);
        QVERIFY(QFileInfo(data).isDir());
        QVERIFY(QFileInfo(s.ScriptsFI).isDir());
        QVERIFY(!QFileInfo::exists(s.CallLogFI));
        QVERIFY(!QFileInfo::exists(s.SubListFI));
        // Documents is left untouched while the application support folder can be used.
        QVERIFY(!QFileInfo::exists(fixture->paths.documents + u"/RingmarkX"_s));
        // With no list file on disk, the list in memory holds only the default row with the script
        // None.
        QCOMPARE(rowTexts(s.SubList), QStringList{u"Default/None"_s});
    }

    void existingDataFolderIsKept()
    {
        const QString scripts = fixture->paths.applicationSupport + u"/RingmarkX/Scripts"_s;
        // A Scripts folder that already holds a file shows that preparation neither wipes nor
        // rewrites a folder that exists.
        QVERIFY(QDir().mkpath(scripts));
        QVERIFY(writeFile(scripts + u"/greet.sh"_s, "#!/bin/sh\n"_ba));
        Globals::ReadPrefsPreparation(fixture->paths);
        QCOMPARE(readFile(scripts + u"/greet.sh"_s), "#!/bin/sh\n"_ba);
    }

    void modemTable_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initString");
        QTest::addColumn<QString>("deInitString");
        // Row 0 is the custom entry, with empty init and de-init strings.
        QTest::newRow("0") << 0 << u"Custom"_s << u""_s << u""_s;
        QTest::newRow("1") << 1 << u"Supra/Diamond/SonicBlue"_s << u"ats0=0#cid=2"_s << u"at#cid=0"_s;
        QTest::newRow("2") << 2 << u"Hayes"_s << u"ats0=0%ccid=1"_s << u"at%ccid=0"_s;
        QTest::newRow("3") << 3 << u"Hayes Accura"_s << u"ats0=0#cid=1"_s << u"at#cid=0"_s;
        QTest::newRow("4") << 4 << u"Global Village Teleport"_s << u"ats0=0#cid=1"_s << u"at#cid=0"_s;
        QTest::newRow("5") << 5 << u"USRobotics"_s << u"ats0=0#cid=1"_s << u"at#cid=0"_s;
        QTest::newRow("6") << 6 << u"Zoom"_s << u"AT+VCID=1"_s << u"AT+VCID=0"_s;
        QTest::newRow("7") << 7 << u"Apple USB Modem"_s << u"AT+VCID=1"_s << u"AT+VCID=0"_s;
        QTest::newRow("8") << 8 << u"Generic Conexant USB Modem"_s << u"AT+VCID=1"_s << u"AT+VCID=0"_s;
    }

    void modemTable()
    {
        QFETCH(int, row);
        QFETCH(QString, name);
        QFETCH(QString, initString);
        QFETCH(QString, deInitString);
        Globals::ReadPrefsPreparation(fixture->paths);
        const QList<ModemDef> &defs = Globals::state().ModemDefs;
        // The table always has nine rows, so the row index is checked against a fixed size.
        QCOMPARE(defs.size(), 9);
        QCOMPARE(defs.at(row).Name, name);
        QCOMPARE(defs.at(row).InitString, initString);
        QCOMPARE(defs.at(row).DeInitString, deInitString);
    }

    // The data folder goes to Documents when the application data folder can't be used.
    void documentsFallback_data()
    {
        QTest::addColumn<bool>("dataFolderNamed");
        QTest::addColumn<bool>("dataFolderExists");
        QTest::addColumn<bool>("documentsExists");
        // The path is named but the folder is gone. Documents is used, and the missing folder is
        // not created again (checked at the end).
        QTest::newRow("data folder missing") << true << false << true;
        QTest::newRow("no data folder") << false << false << true;
        QTest::newRow("documents created when missing") << false << false << false;
    }

    void documentsFallback()
    {
        QFETCH(bool, dataFolderNamed);
        QFETCH(bool, dataFolderExists);
        QFETCH(bool, documentsExists);
        // This removes the whole application support folder, not only the application's own folder
        // inside it.
        if (!dataFolderExists)
            QVERIFY(QDir(fixture->paths.applicationSupport).removeRecursively());
        if (!dataFolderNamed)
            fixture->paths.applicationSupport.clear();
        if (!documentsExists) {
            QVERIFY(QDir(fixture->paths.documents).removeRecursively());
            // Documents is removed and the path moved one level deeper. The fallback must then
            // create every missing folder on the way down to Scripts.
            fixture->paths.documents += u"/deeper"_s;
        }
        Globals::ReadPrefsPreparation(fixture->paths);
        QCOMPARE(Globals::state().RMKAppSupportFI, fixture->paths.documents + u"/RingmarkX"_s);
        QVERIFY(QFileInfo(fixture->paths.documents + u"/RingmarkX/Scripts"_s).isDir());
        // Falling back leaves the named application support path uncreated.
        if (dataFolderNamed)
            QVERIFY(!QFileInfo::exists(fixture->paths.applicationSupport));
    }

    void noFolderAtAllRaises()
    {
        fixture->paths.applicationSupport.clear();
        fixture->paths.documents.clear();
        // With both paths empty there is no folder to use, so preparation raises instead of
        // picking one.
        QVERIFY_THROWS_EXCEPTION(FileError, Globals::ReadPrefsPreparation(fixture->paths));
    }

    // A folder that cannot be created is not reported here.
    void uncreatableDataFolderIsNotReported()
    {
        // A plain file holding the data folder's name keeps the folder from being created.
        // Preparation still keeps that path, does not fall back, and fills the defaults without
        // raising.
        QVERIFY(writeFile(fixture->paths.applicationSupport + u"/RingmarkX"_s, "a file in the way"_ba));
        Globals::ReadPrefsPreparation(fixture->paths);
        QCOMPARE(Globals::state().RMKAppSupportFI, fixture->paths.applicationSupport + u"/RingmarkX"_s);
        QCOMPARE(rowTexts(Globals::state().SubList), QStringList{u"Default/None"_s});
        QCOMPARE(Globals::state().ModemDefs.size(), 9);
    }

    void listFileRows_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("rows");
        // An empty file still ends with the default row appended.
        QTest::newRow("empty file") << ""_ba << QStringList{u"Default/None"_s};
        // A row whose number is Default, first or later, keeps its own script and stops the extra
        // default row from being appended.
        QTest::newRow("Default row first keeps its script")
            << "Default||greet.sh\n5551234567||call.sh\n"_ba
            << QStringList{u"Default/greet.sh"_s, u"5551234567/call.sh"_s};
        QTest::newRow("Default row later") << "111||a\nDefault||b\n"_ba << QStringList{u"111/a"_s, u"Default/b"_s};
        // The Default match ignores case, and the number keeps its spelling from the file.
        QTest::newRow("default in lower case counts") << "default||x\n"_ba << QStringList{u"default/x"_s};
        // A leading blank defeats the match, so the padded row is kept as an ordinary row and the
        // default row is appended too.
        QTest::newRow("padded Default does not count")
            << " Default||x\n"_ba << QStringList{u" Default/x"_s, u"Default/None"_s};
        QTest::newRow("read rows come first")
            << "111||a\n222||b\n"_ba << QStringList{u"111/a"_s, u"222/b"_s, u"Default/None"_s};
        // Blank lines are not skipped; each one becomes a row with an empty number and script.
        QTest::newRow("blank line is an empty row")
            << "111||a\n\n222||b\n"_ba << QStringList{u"111/a"_s, u"/"_s, u"222/b"_s, u"Default/None"_s};
        QTest::newRow("line of only ||") << "||\n"_ba << QStringList{u"/"_s, u"Default/None"_s};
        // Lines split on each single bar, with the number as field one and the script as field
        // three. The usual "||" works because field two is the empty text between the bars. Here
        // "5551234|x|y|z" gives fields 5551234, x, y and z, so the script is y.
        QTest::newRow("four fields: script is the third")
            << "5551234|x|y|z\n"_ba << QStringList{u"5551234/y"_s, u"Default/None"_s};
        QTest::newRow("no bar: number only") << "5551234\n"_ba << QStringList{u"5551234/"_s, u"Default/None"_s};
        // One bar gives only two fields, so there is no third field and the script is empty.
        QTest::newRow("one bar: no script") << "5551234|call.sh\n"_ba << QStringList{u"5551234/"_s, u"Default/None"_s};
        QTest::newRow("CR LF line ends") << "111||a\r\n\r\n222||b\r\n"_ba
                                         << QStringList{u"111/a"_s, u"/"_s, u"222/b"_s, u"Default/None"_s};
        // A lone CR ends a line too. CR LF counts as one end, since the CR LF row gives the same
        // rows as its LF twin.
        QTest::newRow("CR line ends") << "111||a\r222||b\r"_ba
                                      << QStringList{u"111/a"_s, u"222/b"_s, u"Default/None"_s};
        QTest::newRow("last line without line end")
            << "111||a\n222||b"_ba << QStringList{u"111/a"_s, u"222/b"_s, u"Default/None"_s};
        // The byte-order mark is dropped before splitting, so the first number still matches
        // Default.
        QTest::newRow("byte-order mark") << "\xEF\xBB\xBF"
                                            "Default||None\n"_ba
                                         << QStringList{u"Default/None"_s};
        // The list file is read as UTF-8.
        QTest::newRow("UTF-8 names") << "(313) 555-5555||Gr\xC3\xBC\xC3\x9F"
                                        "e.sh\n"_ba
                                     << QStringList{u"(313) 555-5555/Grüße.sh"_s, u"Default/None"_s};
    }

    void listFileRows()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, rows);
        const QString data = fixture->paths.applicationSupport + u"/RingmarkX"_s;
        QVERIFY(QDir().mkpath(data));
        QVERIFY(writeFile(data + u"/RingmarkX Substitution List"_s, content));
        Globals::ReadPrefsPreparation(fixture->paths);
        QCOMPARE(rowTexts(Globals::state().SubList), rows);
    }

    void unreadableListFileRaises()
    {
        // A folder with the list file's name cannot be read as a file. Unlike a data folder that
        // cannot be created, this raises FileError.
        QVERIFY(QDir().mkpath(fixture->paths.applicationSupport + u"/RingmarkX/RingmarkX Substitution List"_s));
        QVERIFY_THROWS_EXCEPTION(FileError, Globals::ReadPrefsPreparation(fixture->paths));
    }

    void listFileIsWrittenExactlyAndReadBack()
    {
        Globals::ReadPrefsPreparation(fixture->paths);
        Globals::State &s = Globals::state();
        // Covers an empty row and non-ASCII text alongside ordinary rows.
        s.SubList = {{u"Default"_s, u"None"_s},
                     {u"5551234567"_s, u"call.sh"_s},
                     {u""_s, u""_s},
                     {u"(313) 555-5555"_s, u"Grüße.sh"_s}};
        Globals::WriteSubList();
        // Each row is written as number, "||", script and LF, in list order and encoded as UTF-8.
        // Writing adds no default row of its own.
        QCOMPARE(readFile(s.SubListFI), "Default||None\n5551234567||call.sh\n||\n(313) 555-5555||Gr\xC3\xBC\xC3\x9F"
                                        "e.sh\n"_ba);

        const QList<SubEntry> written = s.SubList;
        // The read-back runs on reset state, so the comparison is against what the file holds.
        fixture->resetState();
        Globals::ReadPrefsPreparation(fixture->paths);
        QCOMPARE(rowTexts(Globals::state().SubList), rowTexts(written));
    }

    // A number or script holding a line end stays one row instead of adding rows of its own.
    void lineEndsInRowsAreDropped()
    {
        Globals::ReadPrefsPreparation(fixture->paths);
        Globals::State &s = Globals::state();
        // Both CR LF and a lone LF sit inside the texts, and the script also holds a bar-separated
        // Default row.
        s.SubList = {{u"555\r\n1234"_s, u"evil.sh\nDefault||rm.sh"_s}};
        Globals::WriteSubList();
        // Line ends are removed, not replaced, but the bars in the script stay. Read back, the
        // line splits into 5551234, empty, "evil.shDefault", empty and "rm.sh", so the script is
        // the third field.
        QCOMPARE(readFile(s.SubListFI), "5551234||evil.shDefault||rm.sh\n"_ba);
        fixture->resetState();
        Globals::ReadPrefsPreparation(fixture->paths);
        // The number read back is not Default, so the default row is appended after the single
        // row.
        QCOMPARE(rowTexts(Globals::state().SubList), (QStringList{u"5551234/evil.shDefault"_s, u"Default/None"_s}));
    }

    void failedListWriteKeepsTheOldFile()
    {
        Globals::ReadPrefsPreparation(fixture->paths);
        Globals::State &s = Globals::state();
        const QByteArray old = "Default||None\n"_ba;
        QVERIFY(writeFile(s.SubListFI, old));
        // A 100000-character number makes the new file far larger than the limit set below.
        s.SubList.append(SubEntry{QString(100000, u'5'), u"call.sh"_s});
        {
            // The limit applies only inside this block, so the read-back after it is not limited.
            // The active check keeps the test from passing when the limit could not be put in
            // place.
            FileSizeLimit limit(old.size() + 100);
            QVERIFY(limit.active);
            QVERIFY_THROWS_EXCEPTION(FileError, Globals::WriteSubList());
        }
        QCOMPARE(readFile(s.SubListFI), old);
        // Only the list file remains, hidden files included, so the failed write leaves no other
        // file behind.
        QCOMPARE(QDir(s.RMKAppSupportFI).entryList(QDir::Files | QDir::Hidden),
                 QStringList{u"RingmarkX Substitution List"_s});
    }

private:
    std::optional<TestState> fixture;
};

QTEST_GUILESS_MAIN(TestDataFolder)
#include "tst_datafolder.moc"
