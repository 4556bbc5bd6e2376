#include "shell/ErrorDialogs.h"
#include "platform/pictures/StoredPixels.h"

#include "platform/runtime/CoThread.h"
#include "tests/support/ScriptedModalUi.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kelvara;

TEST(ErrorDialogs, EachCodeShowsItsTextsWithOneOkButton)
{
    struct Row {
        int code;
        const char* message;
        const char* explanation;
    };
    const Row rows[] = {
        {1, "Out of memory.", "Memory is getting full. Please try to alleviate the problem by closing some documents."},
        {2, "Filesystem error.",
         "The Application could not open one or more files. Kelvara may not support the fileformat."},
        {4, "Could not open file with Editor Application.",
         "Either there is no Editor Application set in the Preferences dialog or the Editor Application has been "
         "moved or erased."},
        {10, "Problem opening raw image.",
         "Kelvara could not open the image. Maybe the image format is not supported or the image is not a valid raw "
         "image."},
        {11, "No images to process.", "Please select a source containing images."},
        {12, "File already exists.", "Please choose another name and try again."},
        {13, "Volume is locked.", "The volume you are about to save to is not writable."},
        {14, "Could not save the file.",
         "The file could not be written. The disk may be full or the file may be in use."},
        {15, "No web page was written.",
         "The page could not be written. The disk may be full or the folder may be in use."},
        {16, "The camera stopped answering.",
         "A picture could not be read from the camera. It may have been disconnected or switched off. The pictures "
         "imported so far are kept."},
        {17, "Could not move the item.",
         "The item was left as it was. The name may be too long, or the item may be in use or no longer there."},
        {18, "Could not move the item to the trash.", "The item was left where it was. Its volume may have no trash."},
        {19, "The image is too large.",
         "The image would take more memory than Kelvara can give it. If you chose a size for it, please choose a "
         "smaller one."},
        {0, "", ""},
        {3, "", ""},
        {20, "The item cannot be moved there.",
         "A folder cannot go inside itself, and the volumes, the home folder and the Desktop stay where they are."},
        {21, "The marks could not be saved.",
         "The marks set in this folder could not be written to its marks file, and are lost when the browser leaves "
         "it. The folder or the file may be locked, or the disk may be full."},
        {22, "The folder is missing.", "The folder you are about to save to is no longer there."},
        {23, "The file was changed by another program while it was read.",
         "Its picture would be partly what the file held before and partly what it holds now, so it is neither shown "
         "nor saved. Please open the file again once the other program is done with it."},
        {24, "Could not save the file.",
         "Another program put a folder where the file was, and a folder is never replaced by a picture. Please save "
         "the picture under another name."},
        {25, "", ""},
        {99, "", ""},
        {-1, "", ""},
    };
    for (const Row& row : rows) {
        test::ScriptedModalUi ui;
        ui.messageAnswers = {MessageButton::Action};
        globals::showError(row.code);
        ASSERT_EQ(ui.messages.size(), 1u) << row.code;
        const MessageRequest& shown = ui.messages.front();
        EXPECT_EQ(shown.message, QString::fromUtf8(row.message)) << row.code;
        EXPECT_EQ(shown.explanation, QString::fromUtf8(row.explanation)) << row.code;
        EXPECT_EQ(shown.icon, MessageIcon::Caution);
        EXPECT_EQ(shown.actionCaption, QStringLiteral("OK"));
        EXPECT_TRUE(shown.cancelCaption.isEmpty());
        EXPECT_TRUE(shown.alternateCaption.isEmpty());
    }
}

TEST(ErrorDialogs, QuestionsAreTrueOnlyForYes)
{
    struct Question {
        std::function<bool()> ask;
        QString message, explanation;
    };
    const Question questions[] = {
        {globals::askToDelete, QStringLiteral("Do you want to move these files to the trash?"),
         QStringLiteral("To delete them permanently, just empty the trash.")},
        {[] { return globals::askToMove(QStringLiteral("\"a.jpg\""), QStringLiteral("Holiday")); },
         QStringLiteral("Are you sure?"), QStringLiteral("Do you want to move \"a.jpg\" to Holiday?")},
        {[] { return globals::askToMove(QString(), QString()); }, QStringLiteral("Are you sure?"),
         QStringLiteral("Do you want to move  to ?")},
        {globals::askToPrint, QStringLiteral("The image is to big."),
         QStringLiteral("The image you are about to print is larger than the choosen paper size. Do you want to "
                        "print it anyway?")},
        {[] { return globals::askToSaveWithout({true, true, false}); },
         QStringLiteral("The saved file will not keep the picture's transparency and its 16-bit depth."),
         QStringLiteral("The chosen format cannot hold transparency or 16 bits a channel: transparent parts are "
                        "laid on white and colours are saved with 8 bits a channel. The original file keeps them. "
                        "Do you want to save anyway?")},
        {[] { return globals::askToSaveWithout({true, false, false}); },
         QStringLiteral("The saved file will not keep the picture's transparency."),
         QStringLiteral("The chosen format cannot hold transparency: transparent parts are laid on white. The "
                        "original file keeps them. Do you want to save anyway?")},
        {[] { return globals::askToSaveWithout({false, true, false}); },
         QStringLiteral("The saved file will not keep the picture's 16-bit depth."),
         QStringLiteral("The chosen format cannot hold 16 bits a channel: colours are saved with 8 bits a channel. "
                        "The original file keeps them. Do you want to save anyway?")},
        {[] { return globals::askToSaveWithout({false, false, false, true}); },
         QStringLiteral("The saved file will not keep the picture's own JPEG segments."),
         QStringLiteral("The chosen format cannot hold a JPEG's own segments: the camera's own data outside EXIF, IPTC "
                        "and XMP (such as a thermal camera's measurements, or a comment) is left out. The original file keeps them. "
                        "Do you want to save anyway?")},
        {[] { return globals::askToSaveWithout({}, {false, false, false, true}, OriginalFile::Replaced); },
         QStringLiteral("The saved file will not keep the picture's own JPEG segments."),
         QStringLiteral("The camera's own data outside EXIF, IPTC and XMP (such as a thermal camera's measurements, or a comment) "
                        "describes the pixels as they lie in the file: a turned, flipped, cut or resized copy leaves "
                        "it out. The original file is replaced: they are lost for good. Do you want to save anyway?")},
        {[] { return globals::askToSaveWithout({true, true, false, true}); },
         QStringLiteral("The saved file will not keep the picture's transparency, its 16-bit depth and its own JPEG "
                        "segments."),
         QStringLiteral("The chosen format cannot hold transparency, 16 bits a channel or a JPEG's own segments: "
                        "transparent parts are laid on white, colours are saved with 8 bits a channel and the camera's "
                        "own data outside EXIF, IPTC and XMP (such as a thermal camera's measurements, or a comment) is left out. "
                        "The original file keeps them. Do you want to save anyway?")},
        {[] { return globals::askToSaveWithout({true, false, false, false}, {false, false, false, true}); },
         QStringLiteral("The saved file will not keep the picture's transparency and its own JPEG segments."),
         QStringLiteral("The chosen format cannot hold transparency: transparent parts are laid on white. The camera's "
                        "own data outside EXIF, IPTC and XMP (such as a thermal camera's measurements, or a comment) describes the "
                        "pixels as they lie in the file: a turned, flipped, cut or resized copy leaves it out. The "
                        "original file keeps them. Do you want to save anyway?")},
        {[] { return globals::askToSaveWithout({false, false, true}, {}, OriginalFile::Replaced); },
         QStringLiteral("The saved file will not keep the picture's inks."),
         QStringLiteral("The chosen format cannot hold the picture's inks: inks are turned into RGB colours. The "
                        "original file is replaced: they are lost for good. Do you want to save anyway?")},
        {[] { return globals::askToSaveWithout({false, true, true}); },
         QStringLiteral("The saved file will not keep the picture's 16-bit depth and its inks."),
         QStringLiteral("The chosen format cannot hold 16 bits a channel or the picture's inks: colours are saved "
                        "with 8 bits a channel and inks are turned into RGB colours. The original file keeps them. "
                        "Do you want to save anyway?")},
        // What a file rewritten by another program since it was opened no longer gives.
        {[] { return globals::askToSaveWithout({}, {}, OriginalFile::Gone, {true, true}); },
         QStringLiteral("The saved file will not keep the picture's transparency and its 16-bit depth."),
         QStringLiteral("The file was changed by another program since it was opened: its transparency and 16 bits a "
                        "channel can no longer be read from it, and the picture on show is saved. Do you want to save "
                        "anyway?")},
        {[] { return globals::askToSaveWithout({false, false, true}, {}, OriginalFile::Kept, {false, true}); },
         QStringLiteral("The saved file will not keep the picture's 16-bit depth and its inks."),
         QStringLiteral("The file was changed by another program since it was opened: its 16 bits a channel can no "
                        "longer be read from it, and the picture on show is saved. The chosen format cannot hold the "
                        "picture's inks: inks are turned into RGB colours. Do you want to save anyway?")},
        {[] { return globals::askToSaveWithout({true, true, true}); },
         QStringLiteral("The saved file will not keep the picture's transparency, its 16-bit depth and its inks."),
         QStringLiteral("The chosen format cannot hold transparency, 16 bits a channel or the picture's inks: "
                        "transparent parts are laid on white, colours are saved with 8 bits a channel and inks are "
                        "turned into RGB colours. The original file keeps them. Do you want to save anyway?")},
        // Over what another program put at the file's name or wrote into it: said, and nothing
        // is said of an original that is no longer there.
        {globals::askToReplaceChanged,
         QStringLiteral("Another program changed or replaced the file since it was opened."),
         QStringLiteral("The file there now is replaced by the picture on show. Do you want to save anyway?")},
        {[] { return globals::askToSaveWithout({}, {}, OriginalFile::Changed, {true, true}); },
         QStringLiteral("The saved file will not keep the picture's transparency and its 16-bit depth."),
         QStringLiteral("Another program changed or replaced the file since it was opened: its transparency and 16 "
                        "bits a channel can no longer be read from it, the picture on show is saved, and the file "
                        "there now is replaced. Do you want to save anyway?")},
        {[] { return globals::askToSaveWithout({false, true, false}, {}, OriginalFile::Changed); },
         QStringLiteral("The saved file will not keep the picture's 16-bit depth."),
         QStringLiteral("Another program changed or replaced the file since it was opened: the file there now is "
                        "replaced. The chosen format cannot hold 16 bits a channel: colours are saved with 8 bits a "
                        "channel. Do you want to save anyway?")},
        {[] { return globals::askToSaveWithout({false, true, false}, {}, OriginalFile::Gone); },
         QStringLiteral("The saved file will not keep the picture's 16-bit depth."),
         QStringLiteral("The chosen format cannot hold 16 bits a channel: colours are saved with 8 bits a channel. Do "
                        "you want to save anyway?")},
        {[] { return globals::askToSaveWithoutProfile({{QStringLiteral("Windows BMP"), QStringLiteral("Display P3")}}); },
         QStringLiteral("The saved files will not carry the chosen profile."),
         QStringLiteral("Windows BMP cannot hold the profile \"Display P3\": their colours are saved in sRGB, as files "
                        "without a profile are read. Do you want to save anyway?")},
        {[] {
             return globals::askToSaveWithoutProfile({{QStringLiteral("Windows BMP"), QStringLiteral("Display P3")},
                                                      {QStringLiteral("Targa"), QStringLiteral("Wide")}});
         },
         QStringLiteral("The saved files will not carry the chosen profile."),
         QStringLiteral("Windows BMP cannot hold the profile \"Display P3\" and Targa cannot hold the profile \"Wide\": "
                        "their colours are saved in sRGB, as files without a profile are read. Do you want to save "
                        "anyway?")},
    };
    const std::pair<MessageButton, bool> answers[] = {
        {MessageButton::Action, true}, {MessageButton::Cancel, false}, {MessageButton::Alternate, false}};
    for (const Question& question : questions) {
        for (const auto& [button, expected] : answers) {
            test::ScriptedModalUi ui;
            ui.messageAnswers = {button};
            EXPECT_EQ(question.ask(), expected) << question.message.toStdString();
            ASSERT_EQ(ui.messages.size(), 1u);
            const MessageRequest& shown = ui.messages.front();
            EXPECT_EQ(shown.message, question.message);
            EXPECT_EQ(shown.explanation, question.explanation);
            EXPECT_EQ(shown.icon, MessageIcon::Caution);
            EXPECT_EQ(shown.actionCaption, QStringLiteral("Yes"));
            EXPECT_EQ(shown.cancelCaption, QStringLiteral("Cancel"));
        }
    }
}

// The real dialog, offscreen: caution icon, the texts shown as typed (no markup), "Yes" answers true.
TEST(ErrorDialogs, RealMessageBoxShowsPlainText)
{
    QString text, informative;
    Qt::TextFormat textFormat = Qt::AutoText, informativeFormat = Qt::AutoText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        icon = box->icon();
        text = box->text();
        informative = box->informativeText();
        for (QLabel* label : box->findChildren<QLabel*>()) {
            if (label->objectName() == QLatin1String("qt_msgbox_label"))
                textFormat = label->textFormat();
            if (label->objectName() == QLatin1String("qt_msgbox_informativelabel"))
                informativeFormat = label->textFormat();
        }
        QAbstractButton* yes = nullptr;
        for (QAbstractButton* button : box->buttons()) {
            buttons << button->text();
            if (button->text() == QLatin1String("Yes"))
                yes = button;
        }
        ASSERT_NE(yes, nullptr);
        yes->click();
    });
    EXPECT_TRUE(globals::askToMove(QStringLiteral("<b>bold</b>"), QStringLiteral("<i>x</i>")));
    EXPECT_EQ(icon, QMessageBox::Warning);
    EXPECT_EQ(text, QStringLiteral("Are you sure?"));
    EXPECT_EQ(informative, QStringLiteral("Do you want to move <b>bold</b> to <i>x</i>?"));
    EXPECT_EQ(textFormat, Qt::PlainText);
    EXPECT_EQ(informativeFormat, Qt::PlainText);
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{QStringLiteral("Cancel"), QStringLiteral("Yes")}));
}

// A scope of one report each covers the action that opened it and nothing else. Its frame may
// be held for long in a nested loop (a sheet, a dialog, a turn), and what the user does there
// meanwhile is another action whose errors show; scopes on two stacks end in any order.
TEST(ErrorDialogs, OneReportEachCoversOnlyItsOwnAction)
{
    test::ScriptedModalUi ui;
    auto shown = [&] { return ui.messages.size(); };
    {
        const globals::OneReportEach action;
        globals::showError(2);
        globals::showError(2);
        globals::showError(19);
        EXPECT_EQ(shown(), 2u);
        QEventLoop nested;
        QTimer::singleShot(0, &nested, [&] {
            globals::showError(2);
            {
                const globals::OneReportEach other;
                globals::showError(19);
                globals::showError(19);
            }
            nested.quit();
        });
        nested.exec();
        EXPECT_EQ(shown(), 4u) << "the event handled meanwhile was another action";
        globals::showError(2);
        EXPECT_EQ(shown(), 4u) << "the action's own items still report once";
    }

    // A body's action and the main stack's, the body's ending first.
    ui.messages.clear();
    bool release = false;
    CoThread body;
    body.setBody([&] {
        const globals::OneReportEach action;
        globals::showError(2);
        while (!release)
            turn();
        globals::showError(2);
    });
    body.Run();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown() == 1; }, 20000));
    {
        const globals::OneReportEach action;
        globals::showError(2);
        EXPECT_EQ(shown(), 2u) << "the suspended body's action is not this one";
        release = true;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !body.isRunning(); }, 20000));
        EXPECT_EQ(shown(), 2u) << "the body's own error was shown before";
        globals::showError(2);
        EXPECT_EQ(shown(), 2u) << "this scope still holds after the other ended";
    }
    globals::showError(2);
    EXPECT_EQ(shown(), 3u) << "no scope is left open";
}
