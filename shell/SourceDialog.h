#pragma once

#include "shell/Menu.h"

#include <QDialog>
#include <QString>
#include <QStringList>

class QComboBox;
class QLabel;

namespace kelvara {

// What the batch, index-sheet, web-gallery and slide-show dialogs share: a source of pictures,
// the browser's cells or a folder's picture files. A stand-in with the source group alone;
// each dialog's own controls and run come with its own work.
class SourceDialog : public QDialog, public MenuHandler {
    Q_OBJECT
public:
    // Makes folder the source: its picture and camera-raw files (not looking into
    // sub-folders) become fileArray. Without a folder the user is asked for one; when that is
    // cancelled the source shows "-" and "0 Images".
    void chooseSource(const QString& folder);

    // "Close" is the one menu item these dialogs enable and handle.
    bool handlesMenuItem(const QString& name) const override { return name == QLatin1String("FileClose"); }
    void EnableMenuItems() override;
    void MenuAction(const QString& name, int index) override;

    QStringList fileArray;
    QComboBox* sourceMenu = nullptr; // "Browser", "Folder"
    QLabel* sourceText = nullptr;
    QLabel* imgCountText = nullptr;

protected:
    explicit SourceDialog(const QString& title);
};

} // namespace kelvara
