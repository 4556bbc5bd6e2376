#pragma once

#include <QByteArray>
#include <QString>

namespace kelvara {

// What to do when the file to write already exists.
enum class ExistingFile {
    Keep,    // answer failure and leave it as it is
    Replace, // replace it in one step (only for a file the user chose)
};

// Writes `bytes` to `path` through a temporary file renamed into place, so a reader never sees
// half a file and a failed write leaves any old file as it was. Never writes through a symbolic
// link. Answers whether the file now holds `bytes`; `error` gets the reason when it does not.
bool commitFile(const QString& path, const QByteArray& bytes, ExistingFile existing,
                QString* error = nullptr);

} // namespace kelvara
