// The preferences window's loading and saving of the settings, and its closing.

#include "preferences/OptionsValues.h"
#include "preferences/SubListPage.h"
#include "preferences/wOptions.h"

#include "platform/SerialPortCatalogue.h"
#include "records/Globals.h"
#include "records/SMTPPassword.h"
#include "records/SettingsTable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

using P = Globals::ProtocolSetting;
using OptionsValues::NumberFromText;

// What the window shows for an empty body template and an empty init string.
constexpr QLatin1StringView defaultEmailText{"Time: %CIDTIME%|Name: %CIDNAME%|PH.#: %CIDNUMBER%"};
constexpr QLatin1StringView defaultInitString{"ats0=0#cid=1"};

QString numberText(int value)
{
    return QString::number(value);
}

QStringList serialPortNames()
{
    // With no serial-port catalogue the list is empty. The port menu then loads with no items, and
    // SaveOptions stores no modem port.
    const SerialPortCatalogue *ports = Globals::services().serialPorts;
    return ports ? ports->portNames() : QStringList();
}

}  // namespace

QString wOptions::emailTextOfField() const
{
    // If the editor still shows exactly what LoadOptions put in it, the loaded text is returned,
    // so any difference the editor introduced by displaying it is not saved as an edit. An empty
    // stored template was loaded as defaultEmailText, so saving without an edit stores that
    // default text.
    const QString shown = efSMTPText->toPlainText();
    return shown == mShownEmailText ? mLoadedEmailText : shown;
}

void wOptions::LoadOptions()
{
    Globals::State &s = Globals::state();
    const PrefsProtocolSide *protocols = mHooks.prefs.protocols;
    // Without a protocol side, every port, address and resubscribe field loads empty.
    const auto protocolText = [protocols](P which) { return protocols ? protocols->protocolText(which) : QString(); };

    // The call sources.
    cbHasCIDModem->setChecked(s.HasCIDModem);
    cbKITEServer->setChecked(s.KITEServer);
    efKITEServerListenPort->setText(protocolText(P::KITEServerListenPort));
    cbNCIDServer->setChecked(s.NCIDServer);
    efNCIDServerListenPort->setText(protocolText(P::NCIDServerServerPort));
    cbNCIDServerSendCalls->setChecked(s.NCIDServerSendCallsToClients);
    efNCIDServerNumberCallsToSend->setText(numberText(s.NCIDServerNumberCallsToSend));

    cbKITEClient->setChecked(s.KITEClient);
    efKITEClientServerIP->setText(protocolText(P::KITEClientClientServerIP));
    efKITEClientServerPort->setText(protocolText(P::KITEClientClientServerPort));
    efKITEClientListenPort->setText(protocolText(P::KITEClientListenPort));
    efKITEClientResubscribeTime->setText(protocolText(P::KITEClientClientResubscribeTime));
    cbKITELogCalls->setChecked(s.KITEClientLogCalls);

    cbNCIDClient->setChecked(s.NCIDClient);
    efNCIDClientServerIP->setText(protocolText(P::NCIDClientClientServerIP));
    efNCIDClientServerPort->setText(protocolText(P::NCIDClientClientServerPort));
    cbNCIDLogCalls->setChecked(s.NCIDClientLogCalls);
    cbNCIDClientAcceptCalls->setChecked(s.NCIDClientAcceptCalls);

    cbYACClient->setChecked(s.YACClient);
    efYACServerListenPort->setText(protocolText(P::YACClientClientListenPort));
    cbYACLogCalls->setChecked(s.YACClientLogCalls);

    // Announcements and e-mail.
    cbShow->setChecked(s.CallShow);
    cbLoad->setChecked(s.LoadCalls);
    cbSendEmail->setChecked(s.SendEmail);
    cbSpeech->setChecked(s.ShouldSpeak);
    efSpeech->setText(s.CIDSpeech);

    efEmailTo->setText(s.EmailAddr);
    efSMTPServer->setText(s.SMTPServer);
    efSMTPPort->setText(numberText(s.SMTPPort));
    cbSMTPSecure->setChecked(s.SMTPSecure);
    efSMTPUserName->setText(s.SMTPUserName);
    // The stored password may still be on its way from the credential store, or not yet asked for
    // (e-mail being off at start): the field shows it once it comes, unless one was typed meanwhile.
    Globals::AskSMTPPassword();
    // The field shows whatever password the state holds now, possibly empty. The callback below
    // fills it later, but only while the field is still empty.
    efSMTPPassword->setText(s.SMTPPassword);
    if (Globals::SMTPPasswordAwaited()) {
        Globals::WhenSMTPPasswordAnswered(this, [this] {
            if (efSMTPPassword->text().isEmpty())
                efSMTPPassword->setText(Globals::state().SMTPPassword);
        });
    }

    // An empty subject becomes the default at once, in the settings too.
    if (s.SMTPSubject.isEmpty())
        s.SMTPSubject = Globals::DefaultSMTPSubject;
    efSMTPSubject->setText(s.SMTPSubject);
    efEmailFrom->setText(s.EmailFromAddr);

    // mLoadedEmailText keeps the template as shown, the default for an empty one, so that
    // emailTextOfField can recognise a field that was not touched.
    mLoadedEmailText = s.SMTPEmailText.isEmpty() ? QString(defaultEmailText) : s.SMTPEmailText;
    efSMTPText->setPlainText(mLoadedEmailText);
    // The text is read back from the widget rather than copied, because emailTextOfField compares
    // it with what the widget returns.
    mShownEmailText = efSMTPText->toPlainText();

    // What the program's servers send is decided by the client role as it is stored.
    cbConvertToClient->setEnabled(!s.KITEClient);
    cbConvertNumberToClient->setEnabled(!s.KITEClient);

    // The windows.
    cbAutoHide->setChecked(s.AutoHide);
    cbTitleCase->setChecked(s.ReformatName);
    cbConvertToClient->setChecked(s.SendConvertedToClient);
    efAutoHideSeconds->setText(numberText(s.AutoHideSeconds));
    efClearSeconds->setText(numberText(s.ClearMainDisplaySeconds));
    cbClearMainDisplay->setChecked(s.ClearMainDisplay);
    rbShowWindow[0]->setChecked(s.ShowBig);
    rbShowWindow[1]->setChecked(!s.ShowBig);

    // The modem.
    efInitString->setText(s.InitString.isEmpty() ? QString(defaultInitString) : s.InitString);
    efDeInitString->setText(s.DeInitString);
    cbResetModem->setChecked(s.ResetModemAfterEveryCall);

    // The serial ports as the system lists them now; the last one of the stored name is chosen.
    {
        // Signals are blocked while the menu is rebuilt, so its handlers do not react to the
        // clearing or to each added item.
        const QSignalBlocker quiet(pmPorts);
        pmPorts->clear();
        // chosen stays -1 when no listed name matches s.PortName, for example a stored "none"; the
        // menu is then left with no current item.
        int chosen = -1;
        const QStringList ports = serialPortNames();
        for (qsizetype i = 0; i < ports.size(); ++i) {
            pmPorts->addItem(ports.at(i));
            if (ports.at(i).compare(s.PortName, Qt::CaseInsensitive) == 0)
                chosen = int(i);
        }
        pmPorts->setCurrentIndex(chosen);
    }

    // The lists, with no row selected.
    mLoadedSubList = s.SubList;
    mSubList->Load(s.SubList);
    cbConvertNumberToClient->setChecked(s.SendFormattedNumberToClient);
    lbNumberFormats->clear();
    for (const QString &format : std::as_const(s.NumberFormats)) {
        auto *row = new QTreeWidgetItem(QStringList{format});
        // Each format row is editable in place; SaveOptions first commits an open edit through
        // finishFormatEdit.
        row->setFlags(row->flags() | Qt::ItemIsEditable);
        lbNumberFormats->addTopLevelItem(row);
    }
    // Since no row is selected, the buttons that act on a selected row start disabled.
    lbNumberFormats->clearSelection();
    bbDeleteFormat->setEnabled(false);
    pbDelete->setEnabled(false);
    pbModify->setEnabled(false);
    pbRunScript->setEnabled(false);

    // A box loaded "off" announces nothing: every rule once more, for the values as loaded.
    ApplyEnableRules();
}

// Returns true after switching to the page of the first field that fails and selecting that
// field's text, then showing the alert. Fields are checked in array order and only the first
// failure is reported.
bool wOptions::refusePortOutOfRange()
{
    struct PortField
    {
        const QCheckBox *source;  // the port matters only while this is on; none: always
        QLineEdit *field;
        Page page;
        QString label;
        // The smallest accepted value; every field must also be at most HighestPort.
        int lowest;
    };
    using OptionsValues::HighestPort;
    using OptionsValues::LowestPort;
    // An SMTP port below 1 means the standard port; only one above the range is refused.
    const PortField fields[] = {
        {cbKITEServer, efKITEServerListenPort, PageRingmarkServer, u"Listen on Port"_s, LowestPort},
        {cbNCIDServer, efNCIDServerListenPort, PageNCIDServer, u"Listen on Port"_s, LowestPort},
        {cbKITEClient, efKITEClientServerPort, PageRingmarkClient, u"Server Port"_s, LowestPort},
        {cbKITEClient, efKITEClientListenPort, PageRingmarkClient, u"Client Port"_s, LowestPort},
        {cbNCIDClient, efNCIDClientServerPort, PageNCIDClient, u"Server Port"_s, LowestPort},
        {cbYACClient, efYACServerListenPort, PageYACClient, u"Listen on Port"_s, LowestPort},
        {nullptr, efSMTPPort, PageEmailSettings, u"SMTP Server Port"_s, std::numeric_limits<int>::min()},
    };
    for (const PortField &port : fields) {
        // A port of a switched-off source is not checked. With cbKITEClient off, for example, an
        // empty Server Port passes.
        if (port.source && !port.source->isChecked())
            continue;
        const int value = NumberFromText(port.field->text());
        if (value >= port.lowest && value <= HighestPort)
            continue;
        // The Page value is also the index of that page's top-level item in lbOptions.
        lbOptions->setCurrentItem(lbOptions->topLevelItem(port.page));
        port.field->setFocus();
        port.field->selectAll();
        Globals::ShowStandardAlert(u"Port Out of Range"_s,
                                   u"\""_s + port.label + u"\" on the page \""_s
                                       + lbOptions->topLevelItem(port.page)->text(0)
                                       + u"\" must be a whole number from 1 to 65535. Nothing was saved."_s);
        return true;
    }
    return false;
}

void wOptions::tellPasswordNotStored(const QString &reason)
{
    Globals::ShowStandardAlert(u"SMTP Password Not Saved"_s,
                               u"The credential store did not take the SMTP password: "_s + reason + u'\n'
                                   + u"E-mail goes on using it until RingmarkX quits; after that it must be typed "
                                     u"again. Unlock or start your desktop's keyring, then save again to keep it."_s,
                               true);
}

void wOptions::SaveOptions()
{
    // The open edit is committed first, so that the format rows read below include it even when
    // the save is then refused.
    finishFormatEdit();
    // Nothing is stored unless every port in use is one.
    if (refusePortOutOfRange())
        return;

    Globals::State &s = Globals::state();
    PrefsProtocolSide *protocols = mHooks.prefs.protocols;
    // Without a protocol side the port and address values are dropped and only the Globals state
    // is saved.
    const auto setProtocol = [protocols](P which, const Globals::SettingValue &value) {
        if (protocols)
            protocols->setProtocolSetting(which, value);
    };

    // The call sources: switches into Globals, ports and addresses into the protocol objects.
    s.HasCIDModem = cbHasCIDModem->isChecked();
    s.KITEServer = cbKITEServer->isChecked();
    setProtocol(P::KITEServerListenPort, NumberFromText(efKITEServerListenPort->text()));
    s.NCIDServer = cbNCIDServer->isChecked();
    setProtocol(P::NCIDServerServerPort, NumberFromText(efNCIDServerListenPort->text()));
    s.NCIDServerSendCallsToClients = cbNCIDServerSendCalls->isChecked();
    s.NCIDServerNumberCallsToSend = NumberFromText(efNCIDServerNumberCallsToSend->text());

    s.KITEClient = cbKITEClient->isChecked();
    setProtocol(P::KITEClientClientServerIP, efKITEClientServerIP->text());
    setProtocol(P::KITEClientClientServerPort, NumberFromText(efKITEClientServerPort->text()));
    setProtocol(P::KITEClientListenPort, NumberFromText(efKITEClientListenPort->text()));
    setProtocol(P::KITEClientClientResubscribeTime, NumberFromText(efKITEClientResubscribeTime->text()));
    s.KITEClientLogCalls = cbKITELogCalls->isChecked();

    s.NCIDClient = cbNCIDClient->isChecked();
    setProtocol(P::NCIDClientClientServerIP, efNCIDClientServerIP->text());
    setProtocol(P::NCIDClientClientServerPort, NumberFromText(efNCIDClientServerPort->text()));
    s.NCIDClientLogCalls = cbNCIDLogCalls->isChecked();
    s.NCIDClientAcceptCalls = cbNCIDClientAcceptCalls->isChecked();

    s.YACClient = cbYACClient->isChecked();
    setProtocol(P::YACClientClientListenPort, NumberFromText(efYACServerListenPort->text()));
    s.YACClientLogCalls = cbYACLogCalls->isChecked();

    // Announcements and e-mail.
    s.CallShow = cbShow->isChecked();
    s.LoadCalls = cbLoad->isChecked();
    s.SendEmail = cbSendEmail->isChecked();
    s.EmailAddr = efEmailTo->text();
    s.ShouldSpeak = cbSpeech->isChecked();
    s.CIDSpeech = efSpeech->text();
    s.SMTPServer = efSMTPServer->text();
    // Values below 1, which refusePortOutOfRange let through for SMTP, become 25. A field reading
    // "0", for example, is saved as 25.
    s.SMTPPort = NumberFromText(efSMTPPort->text());
    if (s.SMTPPort < 1)
        s.SMTPPort = 25;
    s.SMTPSecure = cbSMTPSecure->isChecked();
    s.SMTPUserName = efSMTPUserName->text();
    // The typed password goes into the state. Whether the credential store accepted it only comes
    // back from WritePrefs below.
    s.SMTPPassword = efSMTPPassword->text();
    s.SMTPSubject = efSMTPSubject->text();
    if (s.SMTPSubject.isEmpty())
        s.SMTPSubject = Globals::DefaultSMTPSubject;
    s.EmailFromAddr = efEmailFrom->text();
    s.SMTPEmailText = emailTextOfField();

    // The modem's port: the one chosen in the menu, found by its name among the ports the system
    // lists now, so that a list that changed while the window was open never names another device.
    const int chosen = pmPorts->currentIndex();
    const QString chosenName = chosen >= 0 ? pmPorts->itemText(chosen) : QString();
    const QStringList ports = serialPortNames();
    s.PortNumber = -1;
    if (!chosenName.isEmpty()) {
        // The same index is tried first when the name there still matches. Otherwise the name is
        // searched for: if the menu listed [A, B] with B chosen and the system now lists only [B],
        // index 1 is out of range and the search finds 0.
        if (chosen < ports.size() && ports.at(chosen).compare(chosenName, Qt::CaseInsensitive) == 0)
            s.PortNumber = chosen;
        for (qsizetype i = 0; i < ports.size() && s.PortNumber < 0; ++i) {
            if (ports.at(i).compare(chosenName, Qt::CaseInsensitive) == 0)
                s.PortNumber = int(i);
        }
        if (s.PortNumber < 0)
            Globals::WriteToConsole(u"Serial port "_s + chosenName + u" is gone: no modem port saved"_s);
    }
    s.ReformatName = cbTitleCase->isChecked();
    s.ShowBig = rbShowWindow[0]->isChecked();
    s.SendConvertedToClient = cbConvertToClient->isChecked();
    // PortName is taken from the current system list, so its letter case follows the system even
    // when the menu text differs; with no port it becomes "none".
    s.PortName = s.PortNumber < 0 ? u"none"_s : ports.at(s.PortNumber);

    // The windows and the modem's strings.
    s.AutoHide = cbAutoHide->isChecked();
    s.AutoHideSeconds = NumberFromText(efAutoHideSeconds->text());
    // A negative clear delay is stored as 0.
    s.ClearMainDisplaySeconds = std::max(0, NumberFromText(efClearSeconds->text()));
    s.ClearMainDisplay = cbClearMainDisplay->isChecked();
    s.InitString = efInitString->text();
    s.DeInitString = efDeInitString->text();
    s.ResetModemAfterEveryCall = cbResetModem->isChecked();

    // The lists. Rows that the main window's sheet stored meanwhile are kept.
    const QList<SubEntry> edited = mSubList->Rows();
    // The merge takes the rows as loaded, the rows in Globals now, and the sheet's edited rows; a
    // result whose size differs from the edited rows is logged.
    s.SubList = OptionsValues::MergeSubList(mLoadedSubList, s.SubList, edited);
    if (s.SubList.size() != edited.size())
        Globals::WriteToConsole(
            u"Number-to-script rows that the main window added while the preferences were open were kept"_s);
    s.SendFormattedNumberToClient = cbConvertNumberToClient->isChecked();
    s.NumberFormats.clear();
    // Empty format rows are dropped, so clearing a cell's text removes that format.
    for (int i = 0; i < lbNumberFormats->topLevelItemCount(); ++i) {
        const QString format = lbNumberFormats->topLevelItem(i)->text(0);
        if (!format.isEmpty())
            s.NumberFormats.append(format);
    }

    // Both files are written before anything else happens; then the sources start on the new
    // values.
    const Globals::PrefsWriteOutcome written = Globals::WritePrefs(mHooks.prefs);
    // A refused password only adds an alert: the rest of the settings stay written, the sources
    // restart and the window closes.
    if (written.passwordRefused)
        tellPasswordNotStored(written.passwordError);
    if (mHooks.StartServersAndClients)
        mHooks.StartServersAndClients();
    CloseWindow();
}

void wOptions::pbSave_Action()
{
    SaveOptions();
}

void wOptions::pbCancel_Action()
{
    CloseWindow();
}

void wOptions::CloseWindow()
{
    // Both hooks run on every call. mClosing is set before close(), so a later or nested call runs
    // the hooks but does not call close() again.
    if (mHooks.Forget)
        mHooks.Forget();
    if (mHooks.RefreshList)
        mHooks.RefreshList();
    if (!mClosing) {
        mClosing = true;
        close();
    }
}
