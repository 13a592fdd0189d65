#pragma once

// Running the real program in a test, as a user would: a session bus of the test's own and a home
// with its own XDG folders for each copy of the program. The test defines RINGMARKX_BINARY.

#include "PrivateBus.h"
#include "Waits.h"

#include <QtDBus>
#include <QtTest>

// A home of its own for each run of the program, with its XDG folders.
struct ProgramHome
{
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();

    explicit ProgramHome(const QString &busAddress = {})
    {
        env.insert(QStringLiteral("HOME"), dir.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_STATE_HOME"), path(QStringLiteral("state")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), path(QStringLiteral("cache")));
        QDir().mkpath(path(QStringLiteral("runtime")));
        QFile::setPermissions(path(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("runtime")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        if (!busAddress.isEmpty())
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    }
    QString path(const QString &relative) const { return dir.path() + u'/' + relative; }
    QString dataFolder() const { return path(QStringLiteral("data/RingmarkX")); }
    QString prefsFile() const { return path(QStringLiteral("config/com.larkspur.Ringmark")); }
    QString callLog() const { return dataFolder() + QStringLiteral("/RingmarkX Call Log.sdb"); }
    QString log() const
    {
        QFile f(path(QStringLiteral("state/RingmarkX/RingmarkX.log")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    void write(const QString &relative, const QByteArray &bytes) const
    {
        QDir().mkpath(QFileInfo(path(relative)).path());
        QFile f(path(relative));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
};

// What the sqlite3 shell prints for `sql` on the database, a line each, waiting at most
// `waitMs`; one line "sqlite3 failed: <its error>" when it fails.
inline QStringList sqliteShell(const QString &database, const QString &sql, int waitMs = HangMs)
{
    QProcess shell;
    shell.start(QStringLiteral("sqlite3"), {database, sql});
    if (!shell.waitForFinished(waitMs) || shell.exitCode() != 0)
        return {QStringLiteral("sqlite3 failed: ") + QString::fromUtf8(shell.readAllStandardError())};
    return QString::fromUtf8(shell.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

// Another program (an sqlite3 shell) that holds the call log in an exclusive transaction until it
// is released: no other program may write it meanwhile, nor read it while it keeps a rollback
// journal.
class CallLogLock
{
public:
    explicit CallLogLock(const QString &database)
        : mDatabase(database)
    {
        mShell.start(QStringLiteral("sqlite3"), {database});
        mShell.waitForStarted();
        mShell.write("begin exclusive;\n");
    }
    ~CallLogLock() { release(); }
    CallLogLock(const CallLogLock &) = delete;
    CallLogLock &operator=(const CallLogLock &) = delete;

    // Whether the lock is held by now: another program's write is refused.
    bool held() const
    {
        QProcess writer;
        writer.start(QStringLiteral("sqlite3"), {mDatabase, QStringLiteral("begin immediate; rollback;")});
        writer.waitForFinished(HangMs);
        return writer.exitCode() != 0 && writer.readAllStandardError().contains("locked");
    }

    // Commits and ends the shell; false when that failed.
    bool release()
    {
        if (mShell.state() == QProcess::NotRunning)
            return mShell.exitStatus() == QProcess::NormalExit && mShell.exitCode() == 0;
        mShell.write("commit;\n");
        mShell.closeWriteChannel();
        return mShell.waitForFinished(HangMs) && mShell.exitStatus() == QProcess::NormalExit && mShell.exitCode() == 0;
    }

private:
    QString mDatabase;
    QProcess mShell;
};

// The statement that makes the call log's table, for call logs that a test writes itself.
inline const QString CreateCallLogTableSql =
    QStringLiteral("create table CALLLOG (CIDDATE TimeStamp, CIDNAME VarChar(50), CIDNUMBER VarChar(20));");

// Starts the program with the environment of its home, its output on the test's.
inline void startProgram(QProcess &program, const QProcessEnvironment &env)
{
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(RINGMARKX_BINARY), {});
    QVERIFY(program.waitForStarted());
}
inline void startProgram(QProcess &program, const ProgramHome &home)
{
    startProgram(program, home.env);
}

// The orderly quit (SIGTERM); killed when it takes too long.
inline void stopProgram(QProcess &program)
{
    if (program.state() == QProcess::NotRunning)
        return;
    program.terminate();
    if (!program.waitForFinished(HangMs)) {
        program.kill();
        program.waitForFinished();
    }
}

// A call of the remote control's interface.
inline QDBusMessage remoteCall(const QString &method, const QVariantList &arguments = {})
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("com.larkspur.Ringmark"),
                                                       QStringLiteral("/com/larkspur/Ringmark"),
                                                       QStringLiteral("com.larkspur.Ringmark.Calls"), method);
    call.setArguments(arguments);
    return call;
}

// Whether the program's remote control answers on the bus: its calls are answered once start-up
// is over.
inline bool remoteControlUp(const QDBusConnection &bus)
{
    const QDBusMessage reply = bus.call(remoteCall(QStringLiteral("LastCall")), QDBus::Block, HangMs);
    return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toStringList().size() == 5;
}

// One copy of the program: its home, its bus and a connection of the test to that bus.
struct ProgramCopy
{
    explicit ProgramCopy(const QString &name)
        : home(bus.address())
        , connectionName(name)
    {
    }
    ~ProgramCopy()
    {
        stopProgram(program);
        QDBusConnection::disconnectFromBus(connectionName);
    }
    QDBusConnection connection() { return QDBusConnection::connectToBus(bus.address(), connectionName); }
    // Writes the preferences file's section MAIN with these lines and starts the program; returns
    // once its remote control answers.
    void start(const QByteArray &settings)
    {
        home.write(QStringLiteral("config/com.larkspur.Ringmark"), "[MAIN]\n" + settings);
        startProgram(program, home);
        QTRY_VERIFY_WITH_TIMEOUT(remoteControlUp(connection()), HangMs);
    }
    QStringList lastCall()
    {
        return connection().call(remoteCall(QStringLiteral("LastCall"))).arguments().value(0).toStringList();
    }
    // A test call through the remote control, answered once the call has been handled.
    void testCall(const QString &name, const QString &number)
    {
        const QDBusMessage reply =
            connection().call(remoteCall(QStringLiteral("SendTestCall"), {name, number}), QDBus::Block, HangMs);
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    }

    PrivateBus bus;
    ProgramHome home;
    QString connectionName;
    QProcess program;
};
