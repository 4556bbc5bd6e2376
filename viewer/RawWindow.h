#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

class QLabel;

namespace kelvara {

// The camera-raw dialog, shown as a sheet on the browser. A stand-in: it names the file and
// offers Cancel; decoding comes with the viewer's own work.
class RawWindow : public QDialog {
    Q_OBJECT
public:
    // The open dialog, or a new one on `parent`.
    static RawWindow* instance(QWidget* parent);
    static RawWindow* existing();

    QLabel* NameText;
    QString file;

private:
    explicit RawWindow(QWidget* parent);
    static QPointer<RawWindow> current;
};

} // namespace kelvara
