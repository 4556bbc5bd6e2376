/*
 * Turns numbered errors and yes-or-no questions into caution dialogs shown through modalUi(), and
 * keeps one report per error for each user action. OneReportEach objects register themselves in a
 * process-wide list, oldest first, tagged with the run place they were made at. showError consults
 * the newest scope at its own place and skips codes that scope's shared set already holds.
 * reportOncePerAction covers later callbacks with a per-code flag that lives until the event
 * loop's next pass. The questions assemble their texts from parts with listed, and
 * askToSaveWithout builds its explanation from the flags of three StoredPixels values.
 */
#include "shell/ErrorDialogs.h"

#include "platform/pictures/PictureHeaders.h"
#include "platform/pictures/StoredPixels.h"
#include "platform/runtime/ModalUi.h"

#include <QFileInfo>
#include <QStringList>
#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace kelvara::globals {

namespace {

// Every dialog here goes through this: a caution icon, parented to the active window (null when no
// window of the application is active), and the button the user chose as the answer.
MessageButton ask(const QString& message, const QString& explanation, const QString& cancel)
{
    MessageRequest request;
    request.icon = MessageIcon::Caution;
    request.message = message;
    request.explanation = explanation;
    // An empty cancel leaves both captions at MessageRequest's defaults, the form used by
    // showError and the notices; questions pass Cancel and so get Yes beside it.
    if (!cancel.isEmpty()) {
        request.actionCaption = QStringLiteral("Yes");
        request.cancelCaption = cancel;
    }
    return modalUi().message(QApplication::activeWindow(), request);
}

// "a", "a and b", "a, b and c" (or with another last word).
QString listed(const QStringList& items, const QString& last)
{
    // With no item or one item, joining with no separator gives an empty text or that item.
    // Otherwise all but the last are joined by commas, e.g. {a, b, c} with "and" gives "a, b and
    // c".
    if (items.size() < 2)
        return items.join(QString());
    return items.mid(0, items.size() - 1).join(QStringLiteral(", ")) + QLatin1Char(' ') + last + QLatin1Char(' ')
        + items.last();
}

bool question(const QString& message, const QString& explanation)
{
    // Only the Action button, captioned Yes by ask, counts as consent; any other answer gives
    // false.
    return ask(message, explanation, QStringLiteral("Cancel")) == MessageButton::Action;
}

} // namespace

// A fixed table from code to its pair of texts; showUnwritableFolder relies on 13 and 22 by
// number.
ErrorText errorText(int code)
{
    switch (code) {
    case 1:
        return {QStringLiteral("Out of memory."),
                QStringLiteral("Memory is getting full. Please try to alleviate the problem by closing some documents.")};
    case 2:
        return {QStringLiteral("Filesystem error."),
                QStringLiteral("The Application could not open one or more files. Kelvara may not support the "
                               "fileformat.")};
    case 4:
        return {QStringLiteral("Could not open file with Editor Application."),
                QStringLiteral("Either there is no Editor Application set in the Preferences dialog or the Editor "
                               "Application has been moved or erased.")};
    case 10:
        return {QStringLiteral("Problem opening raw image."),
                QStringLiteral("Kelvara could not open the image. Maybe the image format is not supported or the "
                               "image is not a valid raw image.")};
    case 11:
        return {QStringLiteral("No images to process."), QStringLiteral("Please select a source containing images.")};
    case 12:
        return {QStringLiteral("File already exists."), QStringLiteral("Please choose another name and try again.")};
    case 13:
        return {QStringLiteral("Volume is locked."),
                QStringLiteral("The volume you are about to save to is not writable.")};
    case 14:
        return {QStringLiteral("Could not save the file."),
                QStringLiteral("The file could not be written. The disk may be full or the file may be in use.")};
    case 15:
        return {QStringLiteral("No web page was written."),
                QStringLiteral("The page could not be written. The disk may be full or the folder may be in use.")};
    case 16:
        return {QStringLiteral("The camera stopped answering."),
                QStringLiteral("A picture could not be read from the camera. It may have been disconnected or switched "
                               "off. The pictures imported so far are kept.")};
    case 17:
        return {QStringLiteral("Could not move the item."),
                QStringLiteral("The item was left as it was. The name may be too long, or the item may be in use or no "
                               "longer there.")};
    case 18:
        return {QStringLiteral("Could not move the item to the trash."),
                QStringLiteral("The item was left where it was. Its volume may have no trash.")};
    case 19:
        return {QStringLiteral("The image is too large."),
                QStringLiteral("The image would take more memory than Kelvara can give it. If you chose a size "
                               "for it, please choose a smaller one.")};
    case 20:
        return {QStringLiteral("The item cannot be moved there."),
                QStringLiteral("A folder cannot go inside itself, and the volumes, the home folder and the Desktop "
                               "stay where they are.")};
    case 21:
        return {QStringLiteral("The marks could not be saved."),
                QStringLiteral("The marks set in this folder could not be written to its marks file, and are lost "
                               "when the browser leaves it. The folder or the file may be locked, or the disk may "
                               "be full.")};
    case 22:
        return {QStringLiteral("The folder is missing."),
                QStringLiteral("The folder you are about to save to is no longer there.")};
    case 23:
        return {QStringLiteral("The file was changed by another program while it was read."),
                QStringLiteral("Its picture would be partly what the file held before and partly what it holds now, "
                               "so it is neither shown nor saved. Please open the file again once the other program "
                               "is done with it.")};
    case 24:
        return {QStringLiteral("Could not save the file."),
                QStringLiteral("Another program put a folder where the file was, and a folder is never replaced by "
                               "a picture. Please save the picture under another name.")};
    // Codes 3, 5 to 9, and any below 1 or above 24 end here with both texts empty.
    default:
        return {};
    }
}

namespace {

// The scopes alive, oldest first.
std::vector<const OneReportEach*>& openScopes()
{
    // A function-local static, built on first use; constructors append, so the end holds the
    // newest scope, and destructors remove their own entry wherever it lies.
    static std::vector<const OneReportEach*> scopes;
    return scopes;
}

} // namespace

// With no scope at this run place every call shows its dialog. Example: two items under one scope
// both failing with 14 insert 14 once, so only the first shows a dialog.
void showError(int code)
{
    // The innermost scope opened where this runs: a scope further out, or at another place,
    // belongs to another action.
    const RunPlace here = runPlace();
    const auto& scopes = openScopes();
    // Walks from the newest scope back and stops at the first one opened at this place; older
    // scopes at the same place are not consulted.
    for (auto scope = scopes.rbegin(); scope != scopes.rend(); ++scope) {
        if ((*scope)->place_ == here) {
            // insert's second is false when this action already showed the code, and then no
            // dialog opens.
            if (!(*scope)->shown_->insert(code).second)
                return;
            break;
        }
    }
    // Reached when no scope is open at this place or the code is new to it; the texts are
    // errorText's, shown with ask's default buttons.
    const ErrorText text = errorText(code);
    ask(text.message, text.explanation, QString());
}

// Nothing is shown for an empty list.
void showUnreadPictures(const QStringList& files)
{
    if (files.isEmpty())
        return;
    // A dialog names a screenful at most; the count says how many there are in all.
    constexpr int kMostNamed = 10;
    QStringList names;
    // Only file names are shown, not folders; e.g. 13 files give the first 10 names and then "3
    // others", listed as "…, j and 3 others".
    for (const QString& file : files.mid(0, kMostNamed))
        names << QFileInfo(file).fileName();
    if (files.size() > kMostNamed)
        names << QString::number(files.size() - kMostNamed) + QStringLiteral(" others");
    // The count covers all files, so 13 gives "13 pictures could not be read: "; the singular is
    // used only for exactly one.
    const QString counted = files.size() == 1 ? QStringLiteral("1 picture could not be read: ")
                                              : QString::number(files.size()) + QStringLiteral(" pictures could not be read: ");
    ask(counted + listed(names, QStringLiteral("and")) + QLatin1Char('.'),
        QStringLiteral("Nothing was written for them. They may be damaged, larger than Kelvara can open, or stored in a "
                       "form it cannot read."),
        QString());
}

// Existence decides the code: a folder still there is reported as locked (13), a vanished one as
// missing (22); going through showError, open scopes drop repeats of either.
void showUnwritableFolder(const QString& folder)
{
    showError(QFileInfo::exists(folder) ? 13 : 22);
}

// shown_ is still null here, since only place_ is initialised; the loop searches newest first and
// stops once it has taken the set of a scope at the same place.
OneReportEach::OneReportEach() : place_(runPlace())
{
    // An action inside another at the same place (pictures opened by a hand-over) is part of it.
    const auto& scopes = openScopes();
    for (auto scope = scopes.rbegin(); scope != scopes.rend() && !shown_; ++scope) {
        if ((*scope)->place_ == place_)
            shown_ = (*scope)->shown_;
    }
    // With no scope at this place the action gets a fresh set, so errors shown by scopes elsewhere
    // do not silence this one's.
    if (!shown_)
        shown_ = newAction();
    // Registered last, this becomes the newest scope, the one showError and later constructors
    // find first at this place.
    openScopes().push_back(this);
}

// Takes the given set without searching open scopes; a null one is replaced by a fresh set, so
// shown_ is never null after either constructor.
OneReportEach::OneReportEach(Shown action) : shown_(action ? std::move(action) : newAction()), place_(runPlace())
{
    openScopes().push_back(this);
}

OneReportEach::~OneReportEach()
{
    auto& scopes = openScopes();
    // The entry is found by identity, not popped, so scopes may end in any order; it is always
    // present, since each constructor appends it and copying is deleted.
    scopes.erase(std::find(scopes.begin(), scopes.end(), this));
}

// The static map holds one flag per code for the current event-loop pass. The first request of a
// pass creates the flag and schedules its erasure at the next pass, so every request made before
// then shares that flag.
std::function<void()> reportOncePerAction(int code)
{
    static std::map<int, std::shared_ptr<bool>> current;
    std::shared_ptr<bool>& reported = current[code];
    if (!reported) {
        reported = std::make_shared<bool>(false);
        // The next pass of the event loop begins the next action.
        QTimer::singleShot(0, qApp, [code] { current.erase(code); });
    }
    // The callback holds its own reference, so the flag outlives the map entry: a callback run
    // long after its pass still sees whether its action has reported.
    return [code, reported] {
        // exchange returns the old value while setting true, so only the first callback of an
        // action goes on, and only once.
        if (std::exchange(*reported, true))
            return;
        // The dialog waits until no modal dialog is open, then goes through showError, where a
        // scope open at that place may still drop it.
        modalUi().whenNoModal(qApp, [code] { showError(code); });
    };
}

bool askToDelete()
{
    return question(QStringLiteral("Do you want to move these files to the trash?"),
                    QStringLiteral("To delete them permanently, just empty the trash."));
}

// what and where are put into the sentence as given, e.g. "Do you want to move 3 files to
// Archive?".
bool askToMove(const QString& what, const QString& where)
{
    return question(QStringLiteral("Are you sure?"),
                    QStringLiteral("Do you want to move ") + what + QStringLiteral(" to ") + where + QStringLiteral("?"));
}

bool askToPrint()
{
    return question(QStringLiteral("The image is to big."),
                    QStringLiteral("The image you are about to print is larger than the choosen paper size. Do you "
                                   "want to print it anyway?"));
}

namespace {

// One text for both the plain question and the Changed case of askToSaveWithout, so the two read
// alike.
const QString kChangedOrReplaced = QStringLiteral("Another program changed or replaced the file since it was opened");

} // namespace

bool askToReplaceChanged()
{
    return question(kChangedOrReplaced + QLatin1Char('.'),
                    QStringLiteral("The file there now is replaced by the picture on show. Do you want to save anyway?"));
}

// Builds the title from the names of all that is lost, and the explanation from sentences in a
// fixed order: the source change, the format's losses, each change-only reason, what becomes of
// the original file, then the question.
bool askToSaveWithout(const StoredPixels& byFormat, const StoredPixels& byChange, OriginalFile original,
                      const StoredPixels& bySourceChange)
{
    // What the camera's segments hold, said both where the format and where a change loses it;
    // a JPEG's comment lies among them.
    const QString segmentsData = QStringLiteral("the camera's own data outside EXIF, IPTC and XMP (such as a "
                                                "thermal camera's measurements, or a comment)");
    const QString resourcesData = QStringLiteral("the Photoshop resources beside IPTC (such as a clipping path, the "
                                                 "copyright flag, a URL or print settings)");
    const QString iptcData = QStringLiteral("the IPTC that only the file's Photoshop block holds (behind another "
                                            "program's resource, where its metadata cannot be read)");
    const QString trailerData = QStringLiteral("what another program keeps behind the picture's end (such as a "
                                               "catalogue's record, or IPTC)");
    const QString picturesData = QStringLiteral("the further pictures stored behind the first (such as a stereo "
                                                "camera's second view)");
    // Each item: as the picture's (the first bare, the others "its ..."), as what the format
    // cannot hold, what becomes of it there, and why a changed copy loses it (empty: none does).
    struct Item {
        bool byFormat;
        bool byChange;
        QString named;
        QString held;
        QString becomes;
        QString changed;
    };
    // A row is kept when either flag is set. A row with byFormat set adds only to held and
    // becomes, so its changed text is not said even when byChange is also set; rows whose byFormat
    // is always false are said only through changed.
    const Item items[] = {
        {byFormat.transparency, false, QStringLiteral("transparency"), QStringLiteral("transparency"),
         QStringLiteral("transparent parts are laid on white"), {}},
        {byFormat.deepChannels, false, QStringLiteral("16-bit depth"), QStringLiteral("16 bits a channel"),
         QStringLiteral("colours are saved with 8 bits a channel"), {}},
        {byFormat.cmyk, false, QStringLiteral("inks"), QStringLiteral("the picture's inks"),
         QStringLiteral("inks are turned into RGB colours"), {}},
        {byFormat.ownSegments, byChange.ownSegments, QStringLiteral("own JPEG segments"),
         QStringLiteral("a JPEG's own segments"), segmentsData + QStringLiteral(" is left out"),
         segmentsData + QStringLiteral(" describes the pixels as they lie in the file: a turned, flipped, cut or "
                                       "resized copy leaves it out.")},
        {byFormat.comment, false, QStringLiteral("comment"), QStringLiteral("a GIF's comment"),
         QStringLiteral("the comment is left out"), {}},
        // Lost by every copy, whatever its format or change: said as a change's reason is.
        {false, byFormat.uncarriedSegments || byChange.uncarriedSegments, QStringLiteral("own JPEG segments"), {}, {},
         segmentsData + QStringLiteral(" lies in segments that are damaged or larger than ")
             + QString::number(PictureHeaders::kJpegOwnSegmentsBound / (1024 * 1024))
             + QStringLiteral(" MB in all: no copy carries it.")},
        {byFormat.imageResources, byChange.imageResources, QStringLiteral("Photoshop resources"),
         QStringLiteral("a file's Photoshop resources"), resourcesData + QStringLiteral(" are left out"),
         resourcesData + QStringLiteral(" describe the pixels as they lie in the file: a turned, flipped, cut or "
                                        "resized copy leaves them out.")},
        {byFormat.unreadIptc, byChange.unreadIptc, QStringLiteral("IPTC"),
         QStringLiteral("IPTC that only a Photoshop block holds"), iptcData + QStringLiteral(" is left out"),
         iptcData + QStringLiteral(" travels only with the block, beside the pixels as they lie in the file: a "
                                   "turned, flipped, cut or resized copy leaves it out.")},
        {byFormat.trailer, byChange.trailer, QStringLiteral("trailing data"),
         QStringLiteral("data behind a JPEG's end"), trailerData + QStringLiteral(" is left out"),
         trailerData + QStringLiteral(" travels only with the pixels as they lie in the file: a turned, flipped, "
                                      "cut or resized copy leaves it out.")},
        // Lost by every copy, whatever its format or change: said as a change's reason is.
        {false, byFormat.uncarriedTrailer || byChange.uncarriedTrailer, QStringLiteral("trailing data"), {}, {},
         trailerData + QStringLiteral(" is larger than ")
             + QString::number(PictureHeaders::kJpegTrailerBound / (1024 * 1024))
             + QStringLiteral(" MB: no copy carries it.")},
        // Lost with a trailer no copy carries, they are no format's loss either.
        {byFormat.furtherPictures && !byFormat.uncarriedTrailer,
         byChange.furtherPictures || (byFormat.furtherPictures && byFormat.uncarriedTrailer),
         QStringLiteral("further pictures"),
         QStringLiteral("the further pictures behind a JPEG's first"), picturesData + QStringLiteral(" are left out"),
         picturesData + QStringLiteral(" are lost with the data they lie in.")},
    };
    // named makes the title; held and becomes make the one format sentence; changed holds one
    // sentence each.
    QStringList named;
    QStringList held;
    QStringList becomes;
    QStringList changed;
    // What the file held as it was opened and holds no longer: the copy is the picture on show.
    const struct {
        bool lost;
        QString named;
        QString held;
    } unreadable[] = {
        {bySourceChange.transparency, QStringLiteral("transparency"), QStringLiteral("transparency")},
        {bySourceChange.deepChannels, QStringLiteral("16-bit depth"), QStringLiteral("16 bits a channel")},
    };
    // Losses from the source change are named first, before any format or change loss.
    QStringList gone;
    for (const auto& item : unreadable) {
        if (!item.lost)
            continue;
        // Only the first name is bare; later ones get "its ", e.g. "transparency", "its inks".
        named << (named.isEmpty() ? QString() : QStringLiteral("its ")) + item.named;
        gone << item.held;
    }
    // Example: byFormat with only transparency and cmyk set, original Kept: named gets
    // "transparency" and "its inks", held gets "transparency" and "the picture's inks", and
    // becomes gets the two results.
    for (const Item& item : items) {
        if (!item.byFormat && !item.byChange)
            continue;
        // Segments lost for two reasons are named once.
        if (!named.contains(item.named) && !named.contains(QStringLiteral("its ") + item.named))
            named << (named.isEmpty() ? QString() : QStringLiteral("its ")) + item.named;
        if (item.byFormat) {
            held << item.held;
            becomes << item.becomes;
        } else {
            QString sentence = item.changed;
            // Capitalised because each changed text opens its own sentence; it is never empty
            // here, as only rows whose byChange can be true carry a changed text.
            sentence[0] = sentence[0].toUpper();
            changed << sentence;
        }
    }
    QStringList sentences;
    // Changed opens with the shared text; with nothing gone it says only that the file there is
    // replaced, otherwise it also names the data that can no longer be read. Without Changed, a
    // source change still gets its own sentence.
    const bool overChanged = original == OriginalFile::Changed;
    if (overChanged && gone.isEmpty())
        sentences << kChangedOrReplaced + QStringLiteral(": the file there now is replaced.");
    else if (overChanged)
        sentences << kChangedOrReplaced + QStringLiteral(": its ") + listed(gone, QStringLiteral("and"))
                + QStringLiteral(" can no longer be read from it, the picture on show is saved, and the file there "
                                 "now is replaced.");
    else if (!gone.isEmpty())
        sentences << QStringLiteral("The file was changed by another program since it was opened: its ")
                + listed(gone, QStringLiteral("and"))
                + QStringLiteral(" can no longer be read from it, and the picture on show is saved.");
    // One sentence for all format losses: held joined by "or", the results by "and".
    if (!held.isEmpty())
        sentences << QStringLiteral("The chosen format cannot hold ") + listed(held, QStringLiteral("or"))
                + QStringLiteral(": ") + listed(becomes, QStringLiteral("and")) + QLatin1Char('.');
    // Change-only reasons follow as whole sentences, each already ending in a full stop.
    sentences << changed;
    // Written over the file it was opened from, the copy leaves nothing that keeps them; of a
    // file another program removed or rewrote, nothing is said.
    if (gone.isEmpty() && original == OriginalFile::Replaced)
        sentences << QStringLiteral("The original file is replaced: they are lost for good.");
    else if (gone.isEmpty() && original == OriginalFile::Kept)
        sentences << QStringLiteral("The original file keeps them.");
    // Gone and Changed add no sentence about the original, nor do Kept and Replaced once data is
    // gone from the source; the question always ends the text.
    sentences << QStringLiteral("Do you want to save anyway?");
    // For the example above the title reads "The saved file will not keep the picture's
    // transparency and its inks." and the explanation "The chosen format cannot hold transparency
    // or the picture's inks: transparent parts are laid on white and inks are turned into RGB
    // colours. The original file keeps them. Do you want to save anyway?".
    return question(QStringLiteral("The saved file will not keep the picture's ") + listed(named, QStringLiteral("and"))
                        + QLatin1Char('.'),
                    sentences.join(QLatin1Char(' ')));
}

bool askToSaveWithoutProfile(const QList<std::pair<QString, QString>>& formatsAndProfiles)
{
    QStringList cannot;
    // One clause per pair, all joined by listed; format and profile texts go in as given, the
    // profile inside double quotes.
    for (const auto& [format, profile] : formatsAndProfiles)
        cannot << format + QStringLiteral(" cannot hold the profile \"") + profile + QLatin1Char('"');
    return question(QStringLiteral("The saved files will not carry the chosen profile."),
                    listed(cannot, QStringLiteral("and"))
                        + QStringLiteral(": their colours are saved in sRGB, as files without a profile are read. Do "
                                         "you want to save anyway?"));
}

} // namespace kelvara::globals
