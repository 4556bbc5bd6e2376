#pragma once

#include "presentation/WebGallery.h"
#include "presentation/WebPage.h"
#include "shell/SourceDialog.h"

#include <QStringList>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace kelvara {

class fartThread;
class numField;

// The dialog "Web Gallery": the source, the gallery's texts, the page's style, the sizes of
// thumbnails and images and the table's layout. "OK" asks for a destination folder and runs
// the gallery behind the progress sheet while the dialog hides; the run closes it.
class WebWin : public SourceDialog {
    Q_OBJECT
public:
    // The open dialog, or a new one.
    static WebWin* instance();
    // The open dialog, or none.
    static WebWin* existing();
    ~WebWin() override;

    // The page options as the controls show them now.
    WebPage::PageOptions pageOptions() const;
    // Writes the page of the last run into the destination and opens it when asked; false
    // when it could not be written.
    bool makeHTML();
    void startProcess();

    QStringList imageArray; // "NAME WIDTH HEIGHT" per picture of the last run

    QTabWidget* PagePanel1 = nullptr;
    QLineEdit* TitleField = nullptr;
    QPlainTextEdit* TextField = nullptr;
    QLineEdit* NameField = nullptr;
    QLineEdit* MailField = nullptr;
    QComboBox* fontMenu = nullptr;
    QComboBox* sizeMenu = nullptr;
    QCheckBox* CheckBox2 = nullptr; // "Open Images in a New Window"
    QCheckBox* CheckBox3 = nullptr; // "Open in Browser"
    numField* thumbField = nullptr;
    numField* imageField = nullptr;
    numField* ColumnField = nullptr;
    QCheckBox* CheckBox1 = nullptr; // "Border"
    QCheckBox* CheckBox4 = nullptr; // "Show File Name"
    QPushButton* PushButton4 = nullptr; // "Cancel"
    QPushButton* PushButton1 = nullptr; // "OK"
    fartThread* fartThread1 = nullptr;

private:
    WebWin();
    QWidget* makeInfoPage();
    QWidget* makePagePage();
    QWidget* makeSizePage();
    QWidget* makeTablePage();
    void PushButton1_Action();

    WebGalleryResult result_;      // what came of the last run
    WebPage::PageOptions options_; // the page of the run under way
    bool openPage_ = false;        // "Open in Browser" when the run started
};

} // namespace kelvara
