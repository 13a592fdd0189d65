#include "shell/MessageBoxAlerts.h"

#include <QMessageBox>
#include <QPushButton>

namespace {

const QString alertTitle = QStringLiteral("RingmarkX");

}  // namespace

void MessageBoxAlerts::showStandardAlert(const QString &message, const QString &explanation)
{
    auto *box = new QMessageBox(QMessageBox::Information, alertTitle, message, QMessageBox::Ok);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(explanation);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(true);
    box->show();
}

Alerts::Answer MessageBoxAlerts::runCautionAlert(const QString &message, const QString &explanation,
                                                 const QString &action, const QString &other)
{
    QMessageBox box(QMessageBox::Warning, alertTitle, message, QMessageBox::NoButton);
    box.setObjectName(QStringLiteral("cautionAlert"));
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(explanation);
    QPushButton *actionButton = box.addButton(action, QMessageBox::AcceptRole);
    QPushButton *cancelButton = box.addButton(QMessageBox::Cancel);
    QPushButton *otherButton = box.addButton(other, QMessageBox::DestructiveRole);
    // Return answers Cancel, never the button that changes something.
    box.setDefaultButton(cancelButton);
    box.setEscapeButton(cancelButton);
    box.exec();
    if (box.clickedButton() == actionButton)
        return Answer::Action;
    if (box.clickedButton() == otherButton)
        return Answer::Other;
    return Answer::Cancel;
}
