#pragma once

// The text messages of one network source (the NCID client's, the YAC listener's), oldest first.
// The source appends; its message window shows the history and empties it with Clear.

#include <QObject>
#include <QString>
#include <QStringList>

class MessageHistory : public QObject
{
    Q_OBJECT

public:
    // A server that sends message after message cannot grow the history without end: past this
    // many entries the oldest go.
    static constexpr qsizetype MaxMessages = 1000;

    explicit MessageHistory(QObject *parent = nullptr);

    const QStringList &messages() const { return m_messages; }

    void append(const QString &message);
    void clear();

signals:
    void appended(const QString &message);
    void cleared();

private:
    Q_DISABLE_COPY_MOVE(MessageHistory)

    QStringList m_messages;
};
