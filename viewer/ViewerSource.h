#pragma once

#include "platform/export/SourceParts.h"
#include "platform/pictures/StoredPixels.h"
#include "shell/ErrorDialogs.h"
#include "viewer/ViewerSaving.h"

#include <QByteArray>
#include <QFile>
#include <QSize>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

class QWidget;

namespace kelvara {

// The file a viewer's picture was read from, as it was read. The descriptor the decoder read
// stays open, so a file another program renames onto the name, or the name's removal, leaves
// the picture's own file readable; what is small of it (its JPEG segments, Photoshop
// resources, comment) and what its header promises beyond the picture on show are kept when
// it is opened, for when it is rewritten in place. A save takes all it carries of the file
// from here.
class ViewerSource {
public:
    // Opens `name` for a decode; none when it is no readable regular file.
    static std::shared_ptr<ViewerSource> open(const QString& name);
    // The same for a file a decode already holds open.
    static std::shared_ptr<ViewerSource> held(const QString& name, std::shared_ptr<QFile> file);

    QString name() const { return name_; }
    // Where the file is read as it was read: the held descriptor, or the name for a format
    // told by its name alone (Targa, MacPaint).
    QString readPath() const { return readPath_; }
    // readPath() where this process may read it, else the name while it reaches the file;
    // empty when neither does.
    QString readablePath() const;
    std::shared_ptr<QFile> file() const { return file_; }
    // The file as the decode found it.
    const FileStamp& stamp() const { return stamp_; }

    // What is kept of the file as it was read.
    struct Kept {
        SourceParts parts;
        StoredPixels promised; // what its header promises beyond the picture on show
        // The size of the upright picture when it lies on the file's own pixel grid (see
        // onStoredGrid); empty when it does not.
        QSize grid;
        QByteArray hash;       // of all its bytes (see intact())
        // False: it was written to (or its times set) before all was read, and only
        // `promised`, read first, is known of it.
        bool whole = false;
    };
    // Starts keeping it on the decoding pool, so that a save seldom waits for it.
    static void keepInBackground(const std::shared_ptr<ViewerSource>& source);
    // Waits for it, or keeps it here when no one has begun. Reads the file: off the window's
    // thread.
    const Kept& kept();
    // The same, given up once `stop` is set: none then (what this call had begun is begun
    // again by the next).
    const Kept* kept(const std::atomic<bool>& stop);
    // Whether the held file still holds what was read: by its size and times, and by its
    // bytes where those cannot tell. May read the file: off the window's thread. False also
    // once `stop` is set.
    bool intact(const std::atomic<bool>& stop);
    // The same for work that has no Stop of its own.
    bool intact();
    // Whether a decode that has just read the held file read what the open found: at once
    // where its stamp is the open's (but for a file written within a time step of the open,
    // which a rewrite could leave as it was), else intact(). May read the file: off the
    // window's thread.
    bool readUnchanged();
    // Whether `path` reaches the held file (whatever it holds now: see intact()).
    bool reachedBy(const QString& path) const;
    // Whether the held file still has a name anywhere (another program may have removed it).
    bool named() const;

    // What the file holds beyond the picture on show (see storedPixelsOf): learnt once, by
    // whoever first needs it, or given by the save that wrote the file.
    std::optional<StoredPixels> stored;

private:
    ViewerSource(const QString& name, std::shared_ptr<QFile> file);
    bool keep(const std::atomic<bool>* stop);
    const Kept* keptOrStopped(const std::atomic<bool>* stop);

    QString name_;
    std::shared_ptr<QFile> file_;
    QString readPath_;
    FileStamp stamp_;
    // Written within the timestamps' coarsest step before it was opened: a rewrite as soon
    // after could keep its size and times.
    bool fresh_ = false;
    enum class Keeping { Unbegun, Begun, Done };
    std::mutex keepingMutex_;
    std::condition_variable keepingEnded_;
    Keeping keeping_ = Keeping::Unbegun;
    Kept kept_;
};

// What a save carries of a viewer's file: all of it as the file was read.
struct SaveSource {
    // There is a file held open as it was read (none for a picture no file held); `read` says
    // which file it is, `intact` whether it still holds what was read, `named` whether it
    // still has a name anywhere.
    bool held = false;
    FileStamp read;
    bool intact = false;
    bool named = false;
    // Where its pixels as stored are read again; empty where they can no longer be had.
    QString readFrom;
    StoredPixels stored;     // what it holds beyond the picture on show
    StoredPixels unreadable; // what of that can no longer be read (the file was rewritten)
    SourceParts parts;
    QSize grid;              // see ViewerSource::Kept
    bool unchanged = false;  // `name` still reaches the file as it was read
};
// Checks the source behind the sheet on `parent` and learns what it holds; none after a Stop.
std::optional<SaveSource> saveSourceBehindSheet(QWidget* parent, ViewerSource& source, const QString& name);
// What writing `path` does to the file a save's source was read from under `name`: whether it
// goes over that file as it was read, or over what another program has since put at its name
// or written into it, which the user is asked about first.
OriginalFile writtenOver(const SaveSource& source, const QString& path, const QString& name);

} // namespace kelvara
