// A drag source for the desktop tests: a small window that starts a drag on a mouse press,
// with the files named on the command line as file URLs, or with "--color R G B" a colour.
// It prints "ready" once shown and the drop action the target chose once the drag ends.
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>

#include <cstdio>

namespace {

class Source : public QWidget {
public:
    explicit Source(QStringList arguments) : arguments_(std::move(arguments)) {
        setWindowTitle("DragSource");
        setGeometry(600, 400, 120, 120);
    }

protected:
    void mousePressEvent(QMouseEvent*) override {
        auto* data = new QMimeData;
        if (arguments_.value(0) == "--color") {
            data->setColorData(
                QColor(arguments_.value(1).toInt(), arguments_.value(2).toInt(), arguments_.value(3).toInt()));
        } else {
            QList<QUrl> urls;
            for (const QString& argument : arguments_)
                urls.push_back(argument.contains("://") ? QUrl(argument) : QUrl::fromLocalFile(argument));
            data->setUrls(urls);
        }
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        // File managers offer a move as well; the target must still take a copy.
        const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
        std::printf("drop action %s\n", action == Qt::CopyAction ? "copy" : action == Qt::MoveAction ? "move" : "none");
        std::fflush(stdout);
    }

    void showEvent(QShowEvent*) override {
        std::printf("ready\n");
        std::fflush(stdout);
    }

private:
    QStringList arguments_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QStringList arguments = app.arguments();
    arguments.removeFirst();
    Source source(arguments);
    source.show();
    return app.exec();
}
