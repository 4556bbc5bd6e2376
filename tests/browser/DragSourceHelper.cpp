// A file manager in miniature, run as a program of its own by the drop checks on a real
// display: a window that drags one file's address when the pointer is pressed and moved in
// it, offering a copy or a move and preferring the move, as file managers do.
//
//     drag_source_helper <file> <x> <y> [lets-go]
//
// With "lets-go" the drag lives on the stack of the handler that starts it, so its data is gone
// as soon as the drop is sent and the handler returns, as some programs do: the target can
// no longer read what was dropped.
// It says on stdout what happens, one line each: "ready <x> <y>" (the window's centre on the
// screen, once the window shows), "dragging", "action <n>" (each answer of the target under
// the pointer) and "result <n>" (what the drag ended with). Like a file manager it goes on
// running after the drag, serving the dropped data, until it is ended.
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>

#include <cstdio>

namespace {

void say(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

class Source : public QWidget {
public:
    Source(QString file, bool letsGo) : file_(std::move(file)), letsGo_(letsGo) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (ready_)
            return;
        ready_ = true;
        const QPoint centre = mapToGlobal(rect().center());
        say(QStringLiteral("ready %1 %2").arg(centre.x()).arg(centre.y()));
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!(event->buttons() & Qt::LeftButton) || dragging_)
            return;
        dragging_ = true;
        if (letsGo_) {
            QDrag drag(this);
            drag.setMimeData(carried());
            exec(drag);
            return;
        }
        auto* drag = new QDrag(this);
        drag->setMimeData(carried());
        exec(*drag);
    }

private:
    QMimeData* carried() const
    {
        auto* data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(file_)});
        return data;
    }

    void exec(QDrag& drag)
    {
        connect(&drag, &QDrag::actionChanged, this,
                [](Qt::DropAction action) { say(QStringLiteral("action %1").arg(int(action))); });
        say(QStringLiteral("dragging"));
        const Qt::DropAction result = drag.exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
        say(QStringLiteral("result %1").arg(int(result)));
    }

    QString file_;
    bool letsGo_;
    bool ready_ = false;
    bool dragging_ = false;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const bool letsGo = argc == 5 && QLatin1String(argv[4]) == QLatin1String("lets-go");
    if (argc != 4 && !letsGo) {
        std::fputs("usage: drag_source_helper <file> <x> <y> [lets-go]\n", stderr);
        return 2;
    }
    Source source(QString::fromLocal8Bit(argv[1]), letsGo);
    source.setWindowTitle(QStringLiteral("Drag source"));
    source.setGeometry(QString::fromLatin1(argv[2]).toInt(), QString::fromLatin1(argv[3]).toInt(), 160, 160);
    source.show();
    return application.exec();
}
