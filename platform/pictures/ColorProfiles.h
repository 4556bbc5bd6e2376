#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kelvara {

// The colour profiles installed on the system: the .icc and .icm files of
// $XDG_DATA_HOME/icc, ~/.color/icc and /usr/share/color/icc and their sub-folders.
class ColorProfiles {
public:
    struct Entry {
        QString path;
        QString name;  // the profile's description; its file name when it has none
        bool rgb = false;
    };

    static QStringList folders();
    // Every readable profile, sorted by path so that lists and popups keep their order.
    static QList<Entry> installed();
    // The first installed profile whose file is named `fileName` (letter case ignored).
    static std::optional<Entry> findByFileName(const QString& fileName);
};

} // namespace kelvara
