#pragma once

// Stand-ins for the platform adapters, for tests.

#include "platform/Alerts.h"
#include "platform/Clock.h"
#include "platform/Paths.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

// A clock that shows what the test sets.
class FakeClock final : public Clock
{
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 3, 21), QTime(14, 5, 7)))
        : current(std::move(start))
    {
    }
    QDateTime now() const override { return current; }
    QDateTime current;
};

// Folders below one root (a temporary folder of the test). Empty members mean "none".
class FakePaths final : public Paths
{
public:
    explicit FakePaths(const QString &root);
    QString preferencesFolder() const override { return preferences; }
    QString applicationSupportFolder() const override { return applicationSupport; }
    QString documentsFolder() const override { return documents; }
    QString logsFolder() const override { return logs; }

    QString preferences;
    QString applicationSupport;
    QString documents;
    QString logs;
};

// Alerts that are recorded instead of shown. A caution alert takes the next of `answers`, or
// Cancel (its default button) when none is left.
class FakeAlerts final : public Alerts
{
public:
    struct Caution
    {
        QString message;
        QString explanation;
        QString action;
        QString other;
    };

    void showStandardAlert(const QString &message, const QString &explanation) override
    {
        shown.append({message, explanation});
    }
    Answer runCautionAlert(const QString &message, const QString &explanation, const QString &action,
                           const QString &other) override
    {
        cautions.append({message, explanation, action, other});
        return answers.isEmpty() ? Answer::Cancel : answers.takeFirst();
    }

    QList<QPair<QString, QString>> shown;
    QList<Caution> cautions;
    QList<Answer> answers;
};
