#pragma once

// One test's surroundings, made in init() and destroyed in cleanup(): Globals' state reset, a
// fresh temporary folder holding the folders of a FakePaths, a FakeClock as the clock and the
// logs folder set to the paths' logs. The test installs whatever else it needs itself:
//
//     std::optional<TestState> fixture;
//     void init() { QVERIFY(fixture.emplace().isValid()); }
//     void cleanup() { fixture.reset(); }

#include "Fakes.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

class TestState
{
    // First: the paths below are made in it.
    QTemporaryDir mFolder;

public:
    TestState();
    // Resets the state again, so that nothing points at the clock or the folder once they're gone.
    ~TestState();
    TestState(const TestState &) = delete;
    TestState &operator=(const TestState &) = delete;

    // False when the temporary folder could not be made.
    bool isValid() const { return mFolder.isValid(); }

    // A new run on the same folder: the state reset, the clock and the logs folder installed again.
    void resetState();

    QString path() const { return mFolder.path(); }
    QString filePath(const QString &name) const { return mFolder.filePath(name); }
    QString logsFolder() const { return paths.logs; }
    QString appLogPath() const;
    QString modemLogPath() const;
    // The logs' text; empty when there is no such file.
    QString appLog() const;
    QString modemLog() const;
    // The application log's lines, each without the date-time prefix of the clock's moment.
    QStringList appLogLines() const;

    // The test may set its time; it starts at 2026-03-21 14:05:07.
    FakeClock clock;
    // Below the temporary folder; a test may point them elsewhere or clear them.
    FakePaths paths;
};
