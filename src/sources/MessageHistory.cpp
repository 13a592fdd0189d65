/*
 * Holds a bounded list of messages and signals each append and each clear.
 */
#include "sources/MessageHistory.h"

MessageHistory::MessageHistory(QObject *parent)
    : QObject(parent)
{
}

void MessageHistory::append(const QString &message)
{
    // At MaxMessages entries one oldest entry goes, so the size stays at 1000.
    if (m_messages.size() >= MaxMessages)
        m_messages.remove(0, m_messages.size() - MaxMessages + 1);
    m_messages.append(message);
    emit appended(message);
}

void MessageHistory::clear()
{
    m_messages.clear();
    emit cleared();
}
