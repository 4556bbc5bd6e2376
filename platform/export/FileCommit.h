#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

namespace kelvara {

// What to do when the file to write already exists.
enum class ExistingFile {
    Keep,    // answer failure and leave it as it is
    Replace, // replace it in one step (only for a file the user chose)
};

// A look at a written file before it takes its name: answers why it may not (empty: it may).
// `temporary` is where the file lies meanwhile.
using WrittenCheck = std::function<QString(const QString& temporary)>;

// Writes `bytes` to `path` through a temporary file renamed into place, so a reader never sees
// half a file and a failed write leaves any old file as it was. Never writes through a symbolic
// link. Answers whether the file now holds `bytes`; `error` gets the reason when it does not.
// A `check` that finds fault with the written file fails the write the same way.
bool commitFile(const QString& path, const QByteArray& bytes, ExistingFile existing,
                QString* error = nullptr, const WrittenCheck& check = {});

class OwnTemporary;

// A file written piece by piece, for a picture too big to hold twice: the pieces go to a
// locked temporary file beside `path` that takes that name only at commit(), by the same rules
// as commitFile. Dropped without a commit, it takes its temporary with it and leaves any old
// file as it was; a kill leaves a temporary the next write into the folder removes.
class PendingFile {
public:
    PendingFile(const QString& path, ExistingFile existing);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Whether the temporary was made; error() says why not.
    bool valid() const;
    // The temporary, open for reading and writing at its start.
    int fd() const;
    // Puts the written file under its name; false (error() says why) when that failed or
    // `check` found fault with it.
    bool commit(const WrittenCheck& check = {});
    QString error() const { return error_; }

private:
    QString path_;
    ExistingFile existing_;
    std::unique_ptr<OwnTemporary> temporary_;
    QString error_;
};

} // namespace kelvara
