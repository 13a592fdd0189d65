// The script adapter with real files and processes in a temporary folder.

#include "platform/ProcessScriptRunner.h"

#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// A script that writes its arguments, each followed by a NUL byte, and then its working folder to
// "<its own name>.argv" beside itself, through a temporary file so that the result appears whole.
const QByteArray RecordingScript = "#!/bin/sh\n"
                                   "out=\"$0.argv\"\n"
                                   "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$out.tmp\"\n"
                                   "pwd >> \"$out.tmp\"\n"
                                   "mv \"$out.tmp\" \"$out\"\n";

// Writes the content and grants the owner read and write permission, plus execute when asked. It
// returns false on a failed open, a short write or a failed permission change, so each fixture can
// be checked with QVERIFY.
bool writeFile(const QString &path, const QByteArray &content, bool executable)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return false;
    file.close();
    QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
    if (executable)
        permissions |= QFile::ExeOwner;
    return file.setPermissions(permissions);
}

// Gives an empty array when the file can't be opened, so a missing output shows as a mismatch in
// the comparison.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class TestScriptRunner : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;
    // Absolute path of the Scripts folder inside m_root; it is set once in initTestCase and shared
    // by every test.
    QString m_scripts;

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        m_scripts = m_root.filePath(u"Scripts"_s);
        QVERIFY(QDir().mkpath(m_scripts + u"/sub"_s));
        QVERIFY(writeFile(m_scripts + u"/record.sh"_s, RecordingScript, true));
        // The same script appears under a name with a blank. Beside it are a file without execute
        // permission, a script in a subfolder, one outside Scripts, a folder named like a script,
        // and links to a real and a missing file. Each of these backs a row of find_data.
        QVERIFY(writeFile(m_scripts + u"/my script"_s, RecordingScript, true));
        QVERIFY(writeFile(m_scripts + u"/plain.txt"_s, "not a program", false));
        QVERIFY(writeFile(m_scripts + u"/sub/inner.sh"_s, RecordingScript, true));
        QVERIFY(writeFile(m_root.filePath(u"outside.sh"_s), RecordingScript, true));
        QVERIFY(QDir().mkpath(m_scripts + u"/folder.sh"_s));
        QVERIFY(QFile::link(m_scripts + u"/record.sh"_s, m_scripts + u"/linked.sh"_s));
        QVERIFY(QFile::link(m_scripts + u"/gone.sh"_s, m_scripts + u"/dangling.sh"_s));
    }

    void find_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("found");
        QTest::newRow("executable file") << u"record.sh"_s << true;
        QTest::newRow("name with a blank") << u"my script"_s << true;
        QTest::newRow("link to an executable file") << u"linked.sh"_s << true;
        QTest::newRow("missing file") << u"missing.sh"_s << false;
        QTest::newRow("dangling link") << u"dangling.sh"_s << false;
        QTest::newRow("not executable") << u"plain.txt"_s << false;
        QTest::newRow("folder") << u"folder.sh"_s << false;
        // Only names directly inside the folder should be found: a subfolder, a parent reference
        // or an absolute path gives an empty result even for an executable script.
        QTest::newRow("in a subfolder") << u"sub/inner.sh"_s << false;
        QTest::newRow("parent folder") << u"../outside.sh"_s << false;
        QTest::newRow("absolute path") << m_root.filePath(u"outside.sh"_s) << false;
        QTest::newRow("dot") << u"."_s << false;
        QTest::newRow("dot dot") << u".."_s << false;
        QTest::newRow("empty") << QString() << false;
        // The literal keeps its NUL, so the name differs from record.sh only after that byte; find
        // must not treat it as record.sh.
        QTest::newRow("NUL inside") << u"record.sh\0x"_s << false;
    }

    void find()
    {
        QFETCH(QString, name);
        QFETCH(bool, found);
        ProcessScriptRunner runner;
        const QString path = runner.find(m_scripts, name);
        // A found script is expected as folder, slash and the name as given, so the link row
        // yields linked.sh rather than its target.
        QCOMPARE(path, found ? m_scripts + u'/' + name : QString());
    }

    void find_withoutFolder_findsNothing()
    {
        ProcessScriptRunner runner;
        QCOMPARE(runner.find(QString(), u"record.sh"_s), QString());
        QCOMPARE(runner.find(m_root.filePath(u"no such folder"_s), u"record.sh"_s), QString());
    }

    // The arguments arrive byte for byte as separate arguments; nothing in them is run.
    void start_handsOverTheExactArguments_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("name and number") << u"record.sh"_s << QStringList{u"John Smith"_s, u"(555) 555-1212"_s};
        // Quotes, $( ), backticks, ; and | would run touch if a shell read the arguments; the loop
        // at the end checks that no x, y or z appeared.
        QTest::newRow("shell syntax in the name")
            << u"record.sh"_s << QStringList{u"O\"Brien\"; $(touch x)"_s, u"`touch y`; '5551212' | touch z"_s};
        QTest::newRow("empty name") << u"record.sh"_s << QStringList{QString(), u"5551212"_s};
        QTest::newRow("non-ASCII and blanks") << u"my script"_s << QStringList{u"  Zoë  Ünal  "_s, u"+33 1 23"_s};
        QTest::newRow("leading dash") << u"record.sh"_s << QStringList{u"-n"_s, u"--help"_s};
    }

    void start_handsOverTheExactArguments()
    {
        QFETCH(QString, script);
        QFETCH(QStringList, arguments);
        const QString output = m_scripts + u'/' + script + u".argv"_s;
        // Drops the output of an earlier row with the same script, so the wait below sees only
        // this run.
        QFile::remove(output);

        ProcessScriptRunner runner;
        const QString program = runner.find(m_scripts, script);
        QVERIFY(!program.isEmpty());
        QVERIFY(runner.start(program, arguments));
        // start is not expected to wait for the script, so the test polls. The script renames its
        // temporary file last, so the file is whole once it exists.
        QTRY_VERIFY(QFileInfo::exists(output));

        QByteArray expected;
        // Each argument ends in a NUL, so an empty argument shows as a lone NUL and neighbouring
        // arguments can't merge.
        for (const QString &argument : arguments)
            expected += argument.toUtf8() + '\0';
        expected += QFile::encodeName(m_scripts) + '\n';  // started in the Scripts folder
        QCOMPARE(readAll(output), expected);
        for (const char *planted : {"x", "y", "z"}) {
            QVERIFY(!QFileInfo::exists(m_scripts + u'/' + QLatin1String(planted)));
            // Both the Scripts folder and the test's own working folder are checked, since either
            // could be where a shell created the files.
            QVERIFY(!QFileInfo::exists(QDir::current().filePath(QLatin1String(planted))));
        }
    }

    void start_missingProgram_fails()
    {
        ProcessScriptRunner runner;
        // start reports a path that does not exist directly through its return value.
        QVERIFY(!runner.start(m_scripts + u"/missing.sh"_s, {u"a"_s, u"b"_s}));
    }
};

QTEST_GUILESS_MAIN(TestScriptRunner)
#include "tst_scriptrunner.moc"
