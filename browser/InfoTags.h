#pragma once

#include <QPoint>
#include <QRect>
#include <QString>

#include <cstdint>

namespace kelvara {

// The information tag of a file or folder: name, size, path, the mark line when `mark` is
// 1 to 9, the picture's description when the importer can read its header, and the name of
// its embedded profile. Lines are joined by "\n"; no path gives the empty text. Only headers
// and metadata are read, never the picture itself.
QString infoTagText(const QString& path, int mark);
// The same with the mark's name given, for a worker: the names belong to the window's thread.
QString infoTagText(const QString& path, int mark, const QString& markName);

// When a tag is due: the pointer must rest a second in a cell after entering it. Entering
// arms it; a move restarts the wait only while it is armed; once due it is off until the
// next entry. Times are clock ticks (1/60 s).
class InfoTagRest {
public:
    static constexpr std::int64_t kRestTicks = 60;

    // The pointer entered a cell showing `file`.
    void enter(const QString& file, std::int64_t now);
    void move(std::int64_t now);
    // The pointer left the cell, or the cell was clicked.
    void cancel();

    bool armed() const { return armed_; }
    // The file of the cell entered last; empty after cancel().
    const QString& file() const { return file_; }
    // Milliseconds still to wait while armed (at least 1, so a wake-up never spins).
    int msLeft(std::int64_t now) const;
    // Answers true once, when armed and the rest is over; it is then off.
    bool fire(std::int64_t now);

private:
    bool armed_ = false;
    std::int64_t due_ = 0;
    QString file_;
};

// What decides whether a due tag shows.
struct InfoTagScene {
    bool browserActive = false; // the browser is the front window
    bool programActive = false; // the program is the front application
    QPoint pointer;             // in the browser's coordinates
    QRect grid;                 // the grid's place in the browser's coordinates
    bool cellUnchanged = false; // the cell still shows the file it was armed for
};

bool mayShowInfoTag(const InfoTagScene& scene);

} // namespace kelvara
