/*
 * Fills a template's call tokens from a call entry, ignoring case; the time text is formatted only
 * when the template holds its token, so templates without it skip that work.
 */
#include "processing/CallTokens.h"

#include "processing/DateTexts.h"

namespace Globals {

QString CIDTokenReplace(const QString &text, const CIDEntry &entry)
{
    QString t = text;
    if (t.contains(QLatin1String("%CIDTIME%"), Qt::CaseInsensitive))
        t.replace(QLatin1String("%CIDTIME%"), CallListTimeText(entry.CIDDate), Qt::CaseInsensitive);
    t.replace(QLatin1String("%CIDNAME%"), entry.CIDConvertedName, Qt::CaseInsensitive);
    t.replace(QLatin1String("%CIDNUMBER%"), entry.CIDConvertedNumber, Qt::CaseInsensitive);
    return t;
}

}  // namespace Globals
