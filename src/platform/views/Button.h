#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QHash>
#include <QPixmap>
#include <QString>

// The platform's button: titles, title colours, images and background images
// per state, each state falling back to the normal one. clicked() fires on a
// touch (or click) released inside the button. A tap never takes the
// keyboard focus, so tapping a button leaves a text field editing; Tab
// reaches a button and Space presses it.
//
// The normal title is the QAbstractButton text, so a layout file's "text"
// property sets it; the other states are properties for layout files too.
class Button : public QAbstractButton {
    Q_OBJECT
    // Layout-file properties; each names a public setter taking one value.
    Q_PROPERTY(QString highlightedTitle READ highlightedTitle WRITE setHighlightedTitle)
    Q_PROPERTY(QString selectedTitle READ selectedTitle WRITE setSelectedTitle)
    Q_PROPERTY(QColor titleColor READ titleColor WRITE setTitleColor)
    Q_PROPERTY(QColor highlightedTitleColor READ highlightedTitleColor WRITE setHighlightedTitleColor)
    Q_PROPERTY(QColor selectedTitleColor READ selectedTitleColor WRITE setSelectedTitleColor)
    Q_PROPERTY(QPixmap image READ image WRITE setImage)
    Q_PROPERTY(QPixmap highlightedImage READ highlightedImage WRITE setHighlightedImage)
    Q_PROPERTY(QPixmap selectedImage READ selectedImage WRITE setSelectedImage)
    Q_PROPERTY(QPixmap backgroundImage READ backgroundImage WRITE setBackgroundImage)
    Q_PROPERTY(QPixmap highlightedBackgroundImage READ highlightedBackgroundImage WRITE setHighlightedBackgroundImage)
    Q_PROPERTY(QPixmap selectedBackgroundImage READ selectedBackgroundImage WRITE setSelectedBackgroundImage)
    Q_PROPERTY(bool selected READ isSelected WRITE setSelected)
    Q_PROPERTY(bool roundedRect READ isRoundedRect WRITE setRoundedRect)
    Q_PROPERTY(bool adjustsFontSizeToFitWidth READ adjustsFontSizeToFitWidth WRITE setAdjustsFontSizeToFitWidth)

public:
    enum class State { Normal, Highlighted, Selected, Disabled };
    enum class Type { Custom, RoundedRect };

    explicit Button(Type type = Type::Custom, QWidget* parent = nullptr);
    // For layout files, which construct widgets with a parent only.
    explicit Button(QWidget* parent);

    Type buttonType() const { return m_type; }
    void setButtonType(Type type);

    void setTitle(const QString& title, State state);
    // The title set for exactly that state (empty when none).
    QString title(State state) const;
    // The title shown now, after falling back to the normal one.
    QString currentTitle() const;

    void setTitleColor(const QColor& color, State state = State::Normal);
    QColor titleColor(State state = State::Normal) const;
    QColor currentTitleColor() const;
    void setTitleFont(const QFont& font) { setFont(font); }
    QFont titleFont() const { return font(); }

    void setImage(const QPixmap& image, State state = State::Normal);
    QPixmap image(State state = State::Normal) const;
    QPixmap currentImage() const;
    void setBackgroundImage(const QPixmap& image, State state = State::Normal);
    QPixmap backgroundImage(State state = State::Normal) const;
    QPixmap currentBackgroundImage() const;

    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    bool isHighlighted() const { return isDown(); }
    // Disabled, else highlighted while pressed, else selected, else normal.
    State state() const;

    void setAdjustsFontSizeToFitWidth(bool adjusts);
    bool adjustsFontSizeToFitWidth() const { return m_adjustsFontSize; }

    QSize sizeHint() const override;

    // One-value forms of the state accessors.
    QString highlightedTitle() const { return title(State::Highlighted); }
    void setHighlightedTitle(const QString& t) { setTitle(t, State::Highlighted); }
    QString selectedTitle() const { return title(State::Selected); }
    void setSelectedTitle(const QString& t) { setTitle(t, State::Selected); }
    QColor highlightedTitleColor() const { return titleColor(State::Highlighted); }
    void setHighlightedTitleColor(const QColor& c) { setTitleColor(c, State::Highlighted); }
    QColor selectedTitleColor() const { return titleColor(State::Selected); }
    void setSelectedTitleColor(const QColor& c) { setTitleColor(c, State::Selected); }
    QPixmap highlightedImage() const { return image(State::Highlighted); }
    void setHighlightedImage(const QPixmap& p) { setImage(p, State::Highlighted); }
    QPixmap selectedImage() const { return image(State::Selected); }
    void setSelectedImage(const QPixmap& p) { setImage(p, State::Selected); }
    QPixmap highlightedBackgroundImage() const { return backgroundImage(State::Highlighted); }
    void setHighlightedBackgroundImage(const QPixmap& p) { setBackgroundImage(p, State::Highlighted); }
    QPixmap selectedBackgroundImage() const { return backgroundImage(State::Selected); }
    void setSelectedBackgroundImage(const QPixmap& p) { setBackgroundImage(p, State::Selected); }
    bool isRoundedRect() const { return m_type == Type::RoundedRect; }
    void setRoundedRect(bool r) { setButtonType(r ? Type::RoundedRect : Type::Custom); }

protected:
    void paintEvent(QPaintEvent*) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    template <typename T>
    static T lookup(const QHash<State, T>& map, State state, bool selected, bool (*isSet)(const T&));
    QColor defaultTitleColor(State state) const;

    Type m_type;
    bool m_selected = false;
    bool m_adjustsFontSize = false;
    bool m_focusRing = false;  // the focus came from the keyboard
    QHash<State, QString> m_titles;  // all but the normal one, which is text()
    QHash<State, QColor> m_titleColors;
    QHash<State, QPixmap> m_images;
    QHash<State, QPixmap> m_backgrounds;
};
