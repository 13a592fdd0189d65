#pragma once

// The preferences window's surroundings for one test: Globals reset in a temporary folder with the
// settings read as on a first run, fake credential store, serial ports, alerts and mail sender,
// the real call sources, and hooks that count the main window's restarts and refreshes.

#include "FakeMailSender.h"
#include "FakeSecretStore.h"
#include "FakeSerialPorts.h"
#include "TestFiles.h"
#include "TestState.h"
#include "preferences/wOptions.h"
#include "processing/MailOutbox.h"
#include "records/Globals.h"
#include "records/Prefs.h"
#include "records/SettingsTable.h"
#include "sources/CallSources.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QTreeWidget>

class OptionsFixture
{
public:
    OptionsFixture()
    {
        Globals::Services &services = Globals::services();
        services.secretStore = &secrets;
        services.serialPorts = &ports;
        services.alerts = &alerts;
    }
    ~OptionsFixture() { delete window.data(); }
    OptionsFixture(const OptionsFixture &) = delete;
    OptionsFixture &operator=(const OptionsFixture &) = delete;

    bool isValid() const { return state.isValid(); }

    // Start-up's reading of the settings: on the first run the files are written at once.
    void readPrefs() { Globals::ReadPrefs(state.paths, prefsSides()); }
    void writePrefs() { Globals::WritePrefs(prefsSides()); }
    Globals::PrefsSides prefsSides() { return {nullptr, &sources}; }

    // Opens the window as the Preferences command does: made, then filled.
    wOptions *open()
    {
        // A window closed by an earlier step is gone for good.
        delete window.data();
        wOptions::Hooks hooks;
        hooks.prefs = prefsSides();
        hooks.StartServersAndClients = [this] {
            ++restarts;
            sources.StartServersAndClients();
        };
        hooks.RefreshList = [this] { ++refreshes; };
        hooks.Forget = [this] { ++forgets; };
        hooks.MailOutSocket = &outbox;
        window = new wOptions(std::move(hooks));
        window->LoadOptions();
        return window;
    }

    QString prefsFile() const { return state.paths.preferences + QStringLiteral("/") + Globals::PrefsFileName; }
    QString subListFile() const { return Globals::state().SubListFI; }
    QByteArray prefsBytes() const { return readFile(prefsFile()); }
    QByteArray subListBytes() const { return readFile(subListFile()); }

    // A control of the open window by its design name.
    template <typename Widget>
    Widget *control(const QString &name) const
    {
        Widget *found = window ? window->findChild<Widget *>(name) : nullptr;
        if (!found)
            qWarning("no control %s", qPrintable(name));
        return found;
    }

    TestState state;
    FakeSecretStore secrets;
    FakeSerialPorts ports;
    FakeAlerts alerts;
    FakeMailSender mail;
    CallSources sources{&ports};
    MailOutbox outbox{mail};
    QPointer<wOptions> window;
    int restarts = 0;
    int refreshes = 0;
    int forgets = 0;
};
