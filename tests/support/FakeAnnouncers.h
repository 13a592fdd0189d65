#pragma once

// Stand-ins for the speech, notification and script adapters, for tests: they record what they
// are asked to do.

#include "platform/Notifier.h"
#include "platform/ScriptRunner.h"
#include "platform/Speaker.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

class FakeSpeaker final : public Speaker
{
public:
    Availability availability() const override { return available; }
    void say(const QString &text) override { said.append(text); }

    Availability available = Availability::Available;
    QStringList said;
};

class FakeNotifier final : public Notifier
{
public:
    struct Posted
    {
        QString title;
        QString body;
        QByteArray picture;
    };

    bool load() override
    {
        ++loads;
        return loadable;
    }
    QString serviceName() const override { return QStringLiteral("org.example.Notifications"); }
    bool isRunning() const override { return running; }
    void notify(const QString &title, const QString &body, const QByteArray &picture) override
    {
        posted.append({title, body, picture});
    }

    bool loadable = true;
    bool running = true;
    int loads = 0;
    QList<Posted> posted;
};

// Scripts that "exist" when their name is in `present`; found under folder + "/" + name.
class FakeScriptRunner final : public ScriptRunner
{
public:
    struct Started
    {
        QString program;
        QStringList arguments;
    };

    QString find(const QString &folder, const QString &name) const override
    {
        ++finds;
        return present.contains(name) ? folder + QLatin1Char('/') + name : QString();
    }
    bool start(const QString &program, const QStringList &arguments) override
    {
        started.append({program, arguments});
        return true;
    }

    QSet<QString> present;
    QList<Started> started;
    mutable int finds = 0;  // calls of find
};
