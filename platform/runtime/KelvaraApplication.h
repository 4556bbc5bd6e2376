#pragma once

#include <QApplication>

namespace kelvara {

// The program's QApplication: every event is dispatched inside the failure guard, and the
// dispatch depth is counted so that turn() knows when it runs inside a nested event loop.
class KelvaraApplication : public QApplication {
    Q_OBJECT
public:
    KelvaraApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace kelvara
