#pragma once

// Reading and writing whole files in tests.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

// The file's bytes, or "<missing>" when it can't be read.
inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArrayLiteral("<missing>");
    return f.readAll();
}

// Replaces the file with these bytes; false when that failed.
inline bool writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

// The application log's lines in a folder, each without the given date-time prefix (a line
// without it is marked "<no prefix> ").
inline QStringList loggedLines(const QString &folder, const QString &prefix)
{
    QFile f(folder + QStringLiteral("/RingmarkX.log"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    for (const QString &line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        lines.append(line.startsWith(prefix) ? line.mid(prefix.size()) : QStringLiteral("<no prefix> ") + line);
    return lines;
}
