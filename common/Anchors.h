#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>

#include <functional>
#include <vector>

class QWidget;

namespace kelvara {

// Keeps controls at their distance from the edges of their container they follow, as a
// window designer lays them out: a control that follows both left and right (or top and
// bottom) stretches with the container; one that follows only right (or bottom) moves.
class Anchors : public QObject {
    Q_OBJECT
public:
    enum Edge { Left = 1, Top = 2, Right = 4, Bottom = 8 };

    explicit Anchors(QWidget* container);

    void follow(QWidget* control, int edges);
    // Runs before the controls are moved for a new container size (old size, new size).
    std::function<void(QSize, QSize)> beforeResize;
    // Runs after the controls were moved.
    std::function<void()> afterResize;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Follower {
        QPointer<QWidget> control;
        int edges;
    };
    QWidget* container_;
    std::vector<Follower> followers_;
};

} // namespace kelvara
