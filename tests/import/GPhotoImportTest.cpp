/*
 * Runs a whole import through the real camera access, with a folder under the temporary home
 * acting as the card. The fixture fills DCIM/100TEST with a JPEG, a PNG and a .mov that is not a
 * picture, then points the camera opener at that folder. Teardown closes any open import window
 * and waits for the camera workers before removing the opener. The single test works ImportWin's
 * buttons and checks the files written, the summary message and the files left on the card.
 */
#include "import/ImportWin.h"
#include "import/ImporterThread.h"
#include "platform/cameras/CameraAccess.h"
#include "platform/cameras/CameraWorker.h"
#include "tests/support/ScriptedModalUi.h"
#include "tests/support/TempHome.h"
#include "tests/support/Waits.h"

#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace kelvara;

// libgphoto2's own "Directory Browse" driver on a disk: port: a folder acting as a camera.
namespace {

QByteArray picture(const char* format)
{
    QImage image(12, 9, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// An ASSERT failure here only returns from this helper, so the test goes on with the file missing.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class DiskCamera : public test::TempHomeTest {
protected:
    void SetUp() override
    {
        card = home.file(QStringLiteral("card"));
        ASSERT_TRUE(QDir().mkpath(card + "/DCIM/100TEST"));
        writeFile(card + "/DCIM/100TEST/a.jpg", jpeg);
        writeFile(card + "/DCIM/100TEST/b.png", png);
        writeFile(card + "/DCIM/100TEST/c.mov", "not a picture");
        const QString port = QStringLiteral("disk:") + card;
        setCameraOpener([port] { return openCameraAt(QStringLiteral("Directory Browse"), port); });
    }
    void TearDown() override
    {
        // Closing the window and delivering the deferred delete lets the next test's
        // ImportWin::instance() build a fresh window.
        if (ImportWin* open = ImportWin::existing()) {
            open->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        // The opener is cleared only after the workers that may still call it have finished.
        CameraWorker::waitForAll(10000);
        setCameraOpener(nullptr);
    }

    QString card;
    const QByteArray jpeg = picture("JPG");
    const QByteArray png = picture("PNG");
};

} // namespace

// In the first run, deletion is left unchecked and CheckBox2 is off, so both pictures arrive byte
// for byte and the .mov is skipped.
TEST_F(DiskCamera, ImportsThePicturesAndDeletesThemWhenAsked)
{
    test::ScriptedModalUi ui;
    ImportWin* win = ImportWin::instance();
    const QString dest = home.file(QStringLiteral("dest"));
    QDir().mkpath(dest);
    ui.fileAnswers.push_back(dest);
    win->BevelButton1->click();
    win->CheckBox2->setChecked(false);
    win->PushButton1->click();
    WAIT_UNTIL(!win->ImporterThread1->isRunning(), 20000);
    EXPECT_EQ(QDir(dest).entryList(QDir::Files, QDir::Name), QStringList({"a.jpg", "b.png"}));
    EXPECT_EQ(fileBytes(dest + "/a.jpg"), jpeg);
    EXPECT_EQ(fileBytes(dest + "/b.png"), png);
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages.back().explanation, QStringLiteral("Downloaded 2 pictures."));

    // With CheckBox1 set, the second run removes the pictures from the card and leaves the .mov.
    // Because the names already exist in dest, the new copies get " 1" before the extension.
    win->CheckBox1->setChecked(true);
    win->PushButton1->click();
    WAIT_UNTIL(!win->ImporterThread1->isRunning(), 20000);
    EXPECT_EQ(QDir(card + "/DCIM/100TEST").entryList(QDir::Files), QStringList({"c.mov"}));
    EXPECT_EQ(QDir(dest).entryList(QDir::Files, QDir::Name), QStringList({"a 1.jpg", "a.jpg", "b 1.png", "b.png"}));
    EXPECT_EQ(fileBytes(dest + "/a 1.jpg"), jpeg);
}
