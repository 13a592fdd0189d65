/*
 * Local wall-clock time, cut down to the whole second.
 */
#include "platform/SystemClock.h"

QDateTime SystemClock::now() const
{
    const QDateTime t = QDateTime::currentDateTime();
    return t.addMSecs(-t.time().msec());
}
