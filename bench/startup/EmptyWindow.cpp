// The yardsticks of the start-up benchmark: an empty Qt Widgets window of
// the client's size, shown and painted once, then the process ends; with the
// argument "label", the window is one label showing a line of Chinese at 17
// points in the client's font (what any window with Chinese text pays for
// its fonts).
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

template <typename Base> class Painted : public Base {
public:
    using Base::Base;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        Base::paintEvent(event);
        // The first frame is drawn; say so and end once the event loop is
        // idle.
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

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "label") == 0) {
        Painted<QLabel> line;
        line.setText(QStringLiteral("川贝母 供货 求购 全部药材"));
        QFont font;
        font.setFamilies({QStringLiteral("Noto Sans CJK SC")});
        font.setPixelSize(17);
        line.setFont(font);
        line.setAlignment(Qt::AlignLeft | Qt::AlignTop);
        line.resize(320, 480);
        line.show();
        return app.exec();
    }
    Painted<QWidget> w;
    w.resize(320, 480);
    w.show();
    return app.exec();
}
