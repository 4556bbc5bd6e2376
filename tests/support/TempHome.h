#pragma once

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kelvara::test {

// Points HOME and every XDG_* folder at a fresh temporary folder for the life of the object,
// so no test reads or writes the real home folder.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    QString path() const { return dir_.path(); }
    // A path below the temporary home.
    QString file(const QString& relative) const { return dir_.filePath(relative); }

private:
    QTemporaryDir dir_;
    QList<QPair<QByteArray, QByteArray>> saved_;
};

// A test fixture with its own home folder.
class TempHomeTest : public ::testing::Test {
protected:
    TempHome home;
};

// Points the process at a temporary home for the whole test run (called by main()).
void isolateProcessHome();

} // namespace kelvara::test
