#pragma once

// Rows of the number-to-script list written as "number|script", for tables of cases.

#include "records/CIDEntry.h"

#include <QList>
#include <QString>
#include <QStringList>

inline QList<SubEntry> subRows(const QStringList &texts)
{
    QList<SubEntry> rows;
    for (const QString &text : texts)
        rows.append({text.section(QLatin1Char('|'), 0, 0), text.section(QLatin1Char('|'), 1)});
    return rows;
}

inline QStringList subTexts(const QList<SubEntry> &rows)
{
    QStringList texts;
    for (const SubEntry &row : rows)
        texts.append(row.ONumber + QLatin1Char('|') + row.OScript);
    return texts;
}
