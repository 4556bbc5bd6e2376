#pragma once

#include <QTimer>
#include <QWidget>

namespace kelvara {

// A small turning arc that says the program is busy; it turns only while shown.
class BusyArrows : public QWidget {
    Q_OBJECT
public:
    explicit BusyArrows(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer timer_;
    int angle_ = 0;
};

} // namespace kelvara
