#include "shell/MessageBoxAlerts.h"

#include <QMessageBox>

void MessageBoxAlerts::showStandardAlert(const QString &message, const QString &explanation)
{
    auto *box = new QMessageBox(QMessageBox::Information, QStringLiteral("RingmarkX"), message, QMessageBox::Ok);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(explanation);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(true);
    box->show();
}
