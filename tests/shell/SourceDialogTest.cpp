/*
 * Tests how the Batch and Web Gallery dialogs fill their source, both from a given folder and when
 * the folder chooser is cancelled. Each test runs in a temporary home, and TearDown deletes
 * whatever window either dialog's instance() made, so the next test starts fresh.
 */
#include "batch/batchWin.h"
#include "presentation/WebWin.h"

#include "tests/support/ScriptedModalUi.h"
#include "tests/support/TempHome.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>

#include <gtest/gtest.h>

using namespace kelvara;

namespace {

class SourceDialogTest : public test::TempHomeTest {
protected:
    void TearDown() override
    {
        delete batchWin::existing();
        delete WebWin::existing();
    }
};

} // namespace

// Only the folder's top level is listed, so sub/inner.png is left out. A .jpg holding text is
// dropped, while the raw .NEF with the same text is kept. The list is sorted without regard to
// case, so A.jpg comes before b.png, giving a count of 3.
TEST_F(SourceDialogTest, FolderSourceKeepsItsPictureAndRawFilesOnly)
{
    const QDir folder(home.file(QStringLiteral("shoot")));
    QDir().mkpath(folder.filePath(QStringLiteral("sub")));
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(folder.filePath(QStringLiteral("b.png")), "PNG"));
    ASSERT_TRUE(picture.save(folder.filePath(QStringLiteral("A.jpg")), "JPEG"));
    ASSERT_TRUE(picture.save(folder.filePath(QStringLiteral("sub/inner.png")), "PNG"));
    for (const char* name : {"text-named-jpg.jpg", "notes.txt", "IMG_1.NEF"}) {
        QFile file(folder.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a picture");
    }

    batchWin* dialog = batchWin::instance();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Batch"));
    dialog->chooseSource(folder.path());
    EXPECT_EQ(dialog->fileArray(), (QStringList{folder.filePath(QStringLiteral("A.jpg")), folder.filePath(QStringLiteral("b.png")),
                                              folder.filePath(QStringLiteral("IMG_1.NEF"))}));
    EXPECT_EQ(dialog->GroupBox1->sourceMenu->currentText(), QStringLiteral("Folder"));
    EXPECT_EQ(dialog->GroupBox1->sourceText->text(), folder.path());
    EXPECT_EQ(dialog->GroupBox1->imgCountText->text(), QStringLiteral("3 Images"));
}

// The scripted UI answers the one folder chooser with an empty path. This clears the earlier
// "/old" list instead of keeping it, and the source shows "-" with 0 Images.
TEST_F(SourceDialogTest, CancelledFolderChooserEmptiesTheSource)
{
    test::ScriptedModalUi ui;
    ui.fileAnswers = {QString()};
    WebWin* dialog = WebWin::instance();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Web Gallery"));
    dialog->GroupBox1->fileArray = {QStringLiteral("/old")};
    dialog->chooseSource(QString());
    EXPECT_EQ(ui.count(QStringLiteral("chooseFolder")), 1);
    EXPECT_TRUE(dialog->fileArray().isEmpty());
    EXPECT_EQ(dialog->GroupBox1->sourceText->text(), QStringLiteral("-"));
    EXPECT_EQ(dialog->GroupBox1->imgCountText->text(), QStringLiteral("0 Images"));
}
