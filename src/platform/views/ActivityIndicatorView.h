#pragma once

#include <QColor>
#include <QWidget>

class QTimer;

// The platform's spinning activity indicator: twelve spokes drawn with
// QPainter, turning while it animates. The spinner keeps its style's size
// (37 points for WhiteLarge, 20 for White and Gray) and is drawn centred in
// whatever frame it is given, so an 80 x 80 frame shows a 37-point spinner in
// its middle.
//
// Like the phone's indicator it is created stopped and, since it hides when
// stopped by default, hidden: startAnimating() shows it, stopAnimating()
// hides it again unless setHidesWhenStopped(false) was called.
class ActivityIndicatorView : public QWidget {
    Q_OBJECT
public:
    enum class Style { WhiteLarge, White, Gray };

    explicit ActivityIndicatorView(Style style = Style::White, QWidget* parent = nullptr);
    ~ActivityIndicatorView() override;

    Style activityIndicatorViewStyle() const { return m_style; }
    void setActivityIndicatorViewStyle(Style style);

    // The spokes' colour; by default white for the white styles, gray for Gray.
    QColor color() const { return m_color; }
    void setColor(const QColor& color);

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const;

    bool hidesWhenStopped() const { return m_hidesWhenStopped; }
    void setHidesWhenStopped(bool hides);

    // The spinner's own diameter in points for a style.
    static int sideForStyle(Style style);

    // Which spoke is drawn brightest (0..11); advances while animating.
    int phase() const { return m_phase; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyHiddenState();

    Style m_style;
    QColor m_color;
    QTimer* m_timer;
    int m_phase = 0;
    bool m_hidesWhenStopped = true;
};
