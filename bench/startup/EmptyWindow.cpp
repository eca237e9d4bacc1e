// The yardstick of the start-up benchmark: an empty Qt Widgets window of
// the client's size, shown and painted once, then the process ends.
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

class Painted : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        // The first frame is on screen; say so and end once the event loop
        // is idle.
        if (!m_painted) {
            m_painted = true;
            std::fputs("empty window: painted\n", stderr);
            std::fflush(stderr);
        }
        QTimer::singleShot(0, qApp, &QApplication::quit);
    }

private:
    bool m_painted = false;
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
