/*
 * Builds the "Web Gallery" dialog's four tabs and turns what they show into a gallery run. OK goes
 * through PushButton1_Action, which checks the numbers, and then through startProcess.
 * startProcess asks for a destination, refuses one whose gallery folders lead elsewhere, saves the
 * texts to globals, and starts the run with a job and page options copied at that moment. The
 * run's first part fills result_; its second part copies the image list into imageArray and calls
 * makeHTML, which writes the page from options_ and that list. The starting states of the controls
 * match the defaults of PageOptions, so an untouched dialog gives a default page.
 */
#include "presentation/WebWin.h"

#include "common/SharedWindow.h"
#include "common/PlainLabel.h"
#include "common/fartThread.h"
#include "common/numField.h"
#include "platform/runtime/ModalUi.h"
#include "shell/ErrorDialogs.h"
#include "shell/globals.h"
#include "shell/proggWin.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>


namespace kelvara {

namespace {


// Used for all three number fields of the dialog; the text set here is the field's starting value,
// which PushButton1_Action and startProcess later read back through cont.
numField* sizeField(const QString& text, QWidget* parent)
{
    auto* field = new numField(parent);
    field->setText(text);
    return field;
}

} // namespace

WebWin::WebWin() : SourceDialog(QStringLiteral("Web Gallery"))
{
    setObjectName(QStringLiteral("WebWin"));
    PagePanel1 = new QTabWidget(this);
    PagePanel1->setObjectName(QStringLiteral("PagePanel1"));
    PagePanel1->addTab(makeInfoPage(), QStringLiteral("Info"));
    PagePanel1->addTab(makePagePage(), QStringLiteral("Page"));
    PagePanel1->addTab(makeSizePage(), QStringLiteral("Size"));
    PagePanel1->addTab(makeTablePage(), QStringLiteral("Table"));
    // Opens on the third tab, "Size", since tab indexes count from 0.
    PagePanel1->setCurrentIndex(2);
    layout_->addWidget(PagePanel1, 1);

    auto* buttons = new QHBoxLayout;
    PushButton4 = new QPushButton(QStringLiteral("Cancel"), this);
    PushButton1 = new QPushButton(QStringLiteral("OK"), this);
    PushButton1->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(PushButton4);
    buttons->addWidget(PushButton1);
    layout_->addLayout(buttons);
    // OK goes through the checks in PushButton1_Action rather than straight to startProcess.
    connect(PushButton1, &QPushButton::clicked, this, &WebWin::PushButton1_Action);
    connect(PushButton4, &QPushButton::clicked, this, &QWidget::close);

    fartThread1 = makeRunThread(PushButton1);

    // The author and the address come back from the last run; the title and the text do not.
    NameField->setText(globals::webAuthor);
    MailField->setText(globals::webEmailAdd);
    resize(360, 358);
}

WebWin::~WebWin() = default;

WebWin* WebWin::instance()
{
    return SharedWindow<WebWin>::instance([] { return new WebWin; });
}

WebWin* WebWin::existing()
{
    return SharedWindow<WebWin>::existing();
}

QWidget* WebWin::makeInfoPage()
{
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    grid->addWidget(plainLabel(QStringLiteral("Title:"), page), 0, 0);
    TitleField = new QLineEdit(QStringLiteral("My Web Gallery"), page);
    TitleField->setObjectName(QStringLiteral("TitleField"));
    grid->addWidget(TitleField, 0, 1);
    grid->addWidget(plainLabel(QStringLiteral("Text:"), page), 1, 0, Qt::AlignTop);
    TextField = new QPlainTextEdit(page);
    TextField->setObjectName(QStringLiteral("TextField"));
    TextField->setTabChangesFocus(true);
    grid->addWidget(TextField, 1, 1);
    grid->addWidget(plainLabel(QStringLiteral("Author:"), page), 2, 0);
    NameField = new QLineEdit(page);
    NameField->setObjectName(QStringLiteral("NameField"));
    grid->addWidget(NameField, 2, 1);
    grid->addWidget(plainLabel(QStringLiteral("E-mail:"), page), 3, 0);
    MailField = new QLineEdit(page);
    MailField->setObjectName(QStringLiteral("MailField"));
    grid->addWidget(MailField, 3, 1);
    return page;
}

QWidget* WebWin::makePagePage()
{
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    grid->addWidget(plainLabel(QStringLiteral("Text Font:"), page), 0, 0);
    fontMenu = new QComboBox(page);
    fontMenu->setObjectName(QStringLiteral("fontMenu"));
    // Verdana is added first, so it is the current item at the start and matches the default font
    // of PageOptions.
    fontMenu->addItems({QStringLiteral("Verdana"), QStringLiteral("Times New Roman"), QStringLiteral("Arial"),
                        QStringLiteral("Courier New")});
    grid->addWidget(fontMenu, 0, 1);
    grid->addWidget(plainLabel(QStringLiteral("Text Size:"), page), 1, 0);
    sizeMenu = new QComboBox(page);
    sizeMenu->setObjectName(QStringLiteral("sizeMenu"));
    for (int size = 1; size <= 7; ++size)
        sizeMenu->addItem(QString::number(size));
    // The items are "1" to "7", so index 1 selects "2", the same size PageOptions has by default.
    sizeMenu->setCurrentIndex(1);
    grid->addWidget(sizeMenu, 1, 1);
    CheckBox2 = new QCheckBox(QStringLiteral("Open Images in\na New Window"), page);
    // Checked at first, as popupWindows is true by default.
    CheckBox2->setChecked(true);
    grid->addWidget(CheckBox2, 2, 0, 1, 2);
    CheckBox3 = new QCheckBox(QStringLiteral("Open in Browser"), page);
    grid->addWidget(CheckBox3, 3, 0, 1, 2);
    grid->setRowStretch(4, 1);
    return page;
}

QWidget* WebWin::makeSizePage()
{
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    grid->addWidget(plainLabel(QStringLiteral("Thumbnails:"), page), 0, 0);
    // The thumbnails start at 100 pixels and the images at 640.
    thumbField = sizeField(QStringLiteral("100"), page);
    thumbField->setObjectName(QStringLiteral("thumbField"));
    grid->addWidget(thumbField, 0, 1);
    grid->addWidget(plainLabel(QStringLiteral("Pixels"), page), 0, 2);
    grid->addWidget(plainLabel(QStringLiteral("Images:"), page), 1, 0);
    imageField = sizeField(QStringLiteral("640"), page);
    imageField->setObjectName(QStringLiteral("imageField"));
    grid->addWidget(imageField, 1, 1);
    grid->addWidget(plainLabel(QStringLiteral("Pixels"), page), 1, 2);
    grid->setRowStretch(2, 1);
    return page;
}

QWidget* WebWin::makeTablePage()
{
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    grid->addWidget(plainLabel(QStringLiteral("Columns:"), page), 0, 0);
    // "4" matches the default of 4 columns in PageOptions, just as the unchecked "Border" and the
    // checked "Show File Name" match border false and showNames true.
    ColumnField = sizeField(QStringLiteral("4"), page);
    ColumnField->setObjectName(QStringLiteral("ColumnField"));
    grid->addWidget(ColumnField, 0, 1);
    CheckBox1 = new QCheckBox(QStringLiteral("Border"), page);
    grid->addWidget(CheckBox1, 1, 0, 1, 2);
    CheckBox4 = new QCheckBox(QStringLiteral("Show File Name"), page);
    CheckBox4->setChecked(true);
    grid->addWidget(CheckBox4, 2, 0, 1, 2);
    grid->setRowStretch(3, 1);
    return page;
}

// Each control is read once, with no check here; a column count below 1 never reaches a run,
// because PushButton1_Action refuses it first.
WebPage::PageOptions WebWin::pageOptions() const
{
    WebPage::PageOptions options;
    options.title = TitleField->text();
    options.text = TextField->toPlainText();
    options.author = NameField->text();
    options.mail = MailField->text();
    options.font = fontMenu->currentText();
    options.size = sizeMenu->currentText();
    options.popupWindows = CheckBox2->isChecked();
    options.showNames = CheckBox4->isChecked();
    options.border = CheckBox1->isChecked();
    options.columns = ColumnField->cont;
    return options;
}

void WebWin::PushButton1_Action()
{
    // When mayStartRun refuses, the click does nothing more, not even the beep below.
    if (!mayStartRun())
        return;
    // A size or a column count of 0 makes no gallery.
    if (thumbField->cont < 1 || imageField->cont < 1 || ColumnField->cont < 1) {
        modalUi().beep();
        return;
    }
    startProcess();
}

void WebWin::startProcess()
{
    // When no writable folder is chosen, the click ends with nothing written.
    if (!chooseWritableDestination())
        return;
    // An empty string means neither gallery folder in destination leads elsewhere. Otherwise the
    // string is the name quoted in the message, and the run does not start.
    const QString leadingOut = galleryFolderLeadingOut(destination);
    if (!leadingOut.isEmpty()) {
        MessageRequest request;
        request.message = QStringLiteral("The gallery cannot be written there.");
        request.explanation = QStringLiteral("\"") + leadingOut
                            + QStringLiteral("\" in the chosen folder is a link to another place. Please choose a "
                                             "folder whose \"thumbnails\" and \"images\" are folders of its own.");
        modalUi().message(this, request);
        return;
    }
    // All four texts go to globals, but the constructor reads back only the author and the
    // address.
    globals::webTitle = TitleField->text();
    globals::webText = TextField->toPlainText();
    globals::webAuthor = NameField->text();
    globals::webEmailAdd = MailField->text();
    // The run works from what is chosen now: a folder change in the browser or a setting
    // changed in this dialog while it runs does not reach it.
    WebGalleryJob job{GroupBox1->snapshot(), destination, thumbField->cont, imageField->cont};
    // options_ and openPage_ are copied here rather than read in makeHTML, so the page is built
    // from the choices made at the start, even if the controls change during the run.
    options_ = pageOptions();
    openPage_ = CheckBox3->isChecked();
    startRun({[job = std::move(job), this](const ProgressCountHooks& progress) {
                  // The result is kept in result_ for the second function to read after the run.
                  result_ = runWebGallery(job, {progress.started, progress.done, progress.stopRequested});
              },
              [this] {
                  // makeHTML reads imageArray, so it must be filled before the call. The error is
                  // 15 when no page could be written; otherwise it is 14 when the run counted
                  // failed writes, and there is none otherwise.
                  imageArray = result_.imageArray;
                  if (!makeHTML())
                      globals::showError(15);
                  else if (result_.failedWrites > 0)
                      globals::showError(14);
              }});
}

namespace {

// Whoever opens "index.html" would see the old page: the new one's name must be said.
void tellPageName(const QString& path)
{
    // Shown as a note with no parent window, after the page has already been written.
    MessageRequest request;
    request.icon = MessageIcon::Note;
    request.message = QStringLiteral("The page is \"%1\".").arg(QFileInfo(path).fileName());
    request.explanation = QStringLiteral("The file \"index.html\" in this folder was not made by Kelvara and was left "
                                         "as it was.");
    modalUi().message(nullptr, request);
}

} // namespace

bool WebWin::makeHTML()
{
    // An empty path means the page could not be written, and the caller reports error 15; any name
    // other than "index.html" brings up tellPageName.
    const QString path = writeGalleryPage(destination, WebPage::makePage(options_, imageArray));
    if (path.isEmpty())
        return false;
    if (QFileInfo(path).fileName() != QLatin1String("index.html"))
        tellPageName(path);
    // The browser is opened only after a successful write and after any note, with the page's
    // local file URL.
    if (openPage_)
        modalUi().openUrl(QUrl::fromLocalFile(path));
    return true;
}

} // namespace kelvara
