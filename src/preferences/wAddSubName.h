#pragma once

// The preferences window's number-to-script dialog: adds a row to the window's list, or changes
// one. Its Save hands the row to the list page (SubListPage::ReturnFromAddName), which may ask for
// another try; the list reaches Globals::SubList only when the preferences window is saved.

#include "preferences/NameSubstitutionDialog.h"

#include <functional>

class wAddSubName final : public NameSubstitutionDialog
{
    Q_OBJECT

public:
    explicit wAddSubName(QWidget *parent = nullptr);

    QPushButton *const pbShowScriptFolder;
    void pbShowScriptFolder_Action();

    // Given by the opener. ReturnFromAddName takes the saved row and answers whether the dialog
    // is finished (true: it closes) or must be shown again (false); none: it closes. Closed runs
    // from the close event.
    std::function<bool()> ReturnFromAddName;
    std::function<void()> Closed;

protected:
    void HandOver() override;
    void Event_Close() override;
};
