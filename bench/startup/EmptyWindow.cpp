// The yardstick of the start-up benchmark: an empty Qt Widgets window of
// the client's size, shown and painted once, then the process ends.
#include <QApplication>
#include <QTimer>
#include <QWidget>

namespace {

class Painted : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        // The first frame is on screen; end once the event loop is idle.
        QTimer::singleShot(0, qApp, &QApplication::quit);
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Painted w;
    w.resize(320, 480);
    w.show();
    return app.exec();
}
