#pragma once

#include "platform/ScriptRunner.h"

// Scripts run as processes of their own, detached from this one: they are never waited for and
// may outlive the program. They start in the folder that holds them.
class ProcessScriptRunner final : public ScriptRunner
{
public:
    QString find(const QString &folder, const QString &name) const override;
    bool start(const QString &program, const QStringList &arguments) override;
};
