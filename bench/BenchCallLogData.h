#pragma once

// The call log and the contacts that the benchmarks measure against, made the same way each time,
// and the count of the call log's rows.

#include "records/CallLog.h"
#include "records/Globals.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>

#include <cstdlib>

// The number of caller i (0..9999): 313555 and four digits.
inline QString benchCallerNumber(int caller)
{
    return QStringLiteral("313555") + QString::number(caller).rightJustified(4, QLatin1Char('0'));
}

// A call-log database of callCount calls from distinctCallers callers, one call every 31 s from
// 2000-01-01; every fourth call's name is a company-like text, the others a name to title-case.
// Built by the sqlite3 shell, so that the program's own code is not what makes it.
inline void writeBenchCallLog(const QString &database, int callCount, int distinctCallers)
{
    const QByteArray script =
        "create table CALLLOG (CIDDATE TimeStamp, CIDNAME VarChar(50), CIDNUMBER VarChar(20));\n"
        "begin;\n"
        "with recursive n(i) as (select 0 union all select i + 1 from n where i < "
        + QByteArray::number(callCount - 1)
        + ")\n"
          "insert into CALLLOG select strftime('%Y-%m-%d %H:%M:%S', 946684800 + i * 31, 'unixepoch'),\n"
          "  case (i * 7919) % 4 when 0 then 'WIRELESS CALLER' else 'SMITH JOHN ' || ((i * 7919) % "
        + QByteArray::number(distinctCallers)
        + ") end,\n"
          "  '313555' || printf('%04d', (i * 7919) % "
        + QByteArray::number(distinctCallers) + ") from n;\ncommit;\n";
    QProcess shell;
    shell.start(QStringLiteral("sqlite3"), {database});
    shell.write(script);
    shell.closeWriteChannel();
    if (!shell.waitForFinished(600000) || shell.exitCode() != 0)
        qFatal("sqlite3 could not build the database: %s", shell.readAllStandardError().constData());
}

// The contacts: the first knownCallers callers, one card each, every second one with two numbers.
inline void writeBenchContacts(const QString &folder, int knownCallers)
{
    QDir().mkpath(folder);
    for (int i = 0; i < knownCallers; ++i) {
        QByteArray card = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Family" + QByteArray::number(i)
                          + ";Given;;;\r\nFN:Given Family" + QByteArray::number(i) + "\r\nUID:bench-"
                          + QByteArray::number(i) + "\r\n";
        card += "TEL;TYPE=HOME:" + benchCallerNumber(i).toUtf8() + "\r\n";
        if (i % 2)
            card += "TEL;TYPE=CELL:+1 248 555 " + QByteArray::number(1000 + i) + "\r\n";
        card += "END:VCARD\r\n";
        QFile file(folder + QStringLiteral("/card-") + QString::number(i) + QStringLiteral(".vcf"));
        if (file.open(QIODevice::WriteOnly))
            file.write(card);
    }
}

// The rows of the open call log.
inline int benchStoredRows()
{
    int rows = 0;
    Globals::state().CallLogDB->readCalls([&rows](const CallLogDatabase::Row &) { ++rows; });
    return rows;
}
