#include "platform/overlays/Alert.h"

#include "platform/PlatformLog.h"
#include "platform/overlays/OverlayHost.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

namespace {

constexpr int kBoxWidth = 270;
constexpr int kSideMargin = 16;
constexpr int kTopMargin = 18;
constexpr int kGap = 6;
constexpr int kBottomMargin = 16;
constexpr int kButtonHeight = 44;
constexpr int kScreenMargin = 20;
// The house's one accent: the gold of the bar picture's line and of the
// main buttons (NSUtil::gold in the UI kit).
constexpr const char* kAccent = "#B89766";

}  // namespace

AlertView::AlertView(const QString& title, const QString& message, QObject* delegate, const QString& cancelButtonTitle,
                     QWidget* parent)
    : ModalBackdrop(110, parent)
    , m_title(title)
    , m_message(message)
    , m_cancelTitle(cancelButtonTitle)
    , m_delegate(delegate)
{
    setObjectName(QStringLiteral("alertView"));
    setAccessibleName(title);
    setAccessibleDescription(message);
    setAttribute(Qt::WA_NoMousePropagation);
    QWidget::hide();

    auto* box = new QFrame(this);
    box->setObjectName(QStringLiteral("alertBox"));
    box->setStyleSheet(QStringLiteral("#alertBox { background: #f4f4f4; border-radius: 8px; }"
                                      "#alertSeparator { background: #c8c8cc; }"));
    m_box = box;

    m_titleLabel = new QLabel(box);
    m_titleLabel->setObjectName(QStringLiteral("alertTitle"));
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setText(title);
    m_titleLabel->setFont(sizedFont(17, true));
    m_titleLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_titleLabel->setWordWrap(true);
    m_titleLabel->setVisible(!title.isEmpty());

    m_messageLabel = new QLabel;
    m_messageLabel->setObjectName(QStringLiteral("alertMessage"));
    m_messageLabel->setTextFormat(Qt::PlainText);
    m_messageLabel->setText(message);
    m_messageLabel->setFont(sizedFont(15, false));
    m_messageLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_messageLabel->setWordWrap(true);
    m_messageLabel->setStyleSheet(QStringLiteral("color: #333333; background: transparent;"));

    auto* scroll = new QScrollArea(box);
    scroll->setObjectName(QStringLiteral("alertMessageArea"));
    scroll->setFrameShape(QFrame::NoFrame);
    // Tab stays on the button (focusNextPrevChild); the message is read out
    // as the label it is.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // placeBox() sizes the label to its text and decides on the scroll bar:
    // the area's own guess from the label's size hints lets a scroll bar take
    // the width of a message that would fit whole.
    scroll->setWidgetResizable(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    scroll->setWidget(m_messageLabel);
    scroll->setVisible(!message.isEmpty());
    m_scroll = scroll;

    auto* separator = new QWidget(box);
    separator->setObjectName(QStringLiteral("alertSeparator"));
    separator->setAttribute(Qt::WA_StyledBackground);
    m_separator = separator;

    auto* button = new QPushButton(cancelButtonTitle, box);
    button->setObjectName(QStringLiteral("alertButton"));
    button->setFont(sizedFont(17, true));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; color: %1; background: transparent;"
                                         " border-bottom-left-radius: 8px; border-bottom-right-radius: 8px; }"
                                         "QPushButton:pressed { background: #dcdce0; }")
                              .arg(QLatin1String(kAccent)));
    m_button = button;
    connect(button, &QPushButton::clicked, this, [this] { dismissWithClickedButtonIndex(0, true); });
}

AlertView::~AlertView()
{
    OverlayHost::detach(this);
}

QString AlertView::buttonTitleAtIndex(int index) const
{
    return index == 0 ? m_cancelTitle : QString();
}

QList<AlertView*> AlertView::visibleAlerts()
{
    return layersUp<AlertView>();
}

void AlertView::show()
{
    if (isUp() || m_dismissed)
        return;
    rememberFocus();
    QWidget* window = OverlayHost::windowFor();
    if (window) {
        OverlayHost::attach(this, window);
        setGeometry(window->rect());
    } else {
        // No window yet: the alert stands as a window of its own.
        qCWarning(lcPlatform, "no window to show an alert in: the alert stands on its own");
        setParent(nullptr, Qt::Window);
        resize(320, 480);
        QWidget::show();
    }
    markUp();
    placeBox();
    if (isWindow())
        activateWindow();
    else
        raise();
    m_button->setFocus(Qt::PopupFocusReason);
}

void AlertView::dismissWithClickedButtonIndex(int index, bool)
{
    if (m_dismissed)
        return;
    m_dismissed = true;
    markDown();
    QPointer<AlertView> self(this);
    if (auto* d = dynamic_cast<AlertViewDelegate*>(m_delegate.data()))
        d->alertViewClickedButtonAtIndex(this, index);
    if (!self)
        return;
    QWidget::hide();
    OverlayHost::detach(this);
    restoreFocus();
    deleteLater();
}

void AlertView::placeBox()
{
    const int inner = kBoxWidth - 2 * kSideMargin;
    int y = kTopMargin;
    if (!m_title.isEmpty()) {
        const int h = m_titleLabel->heightForWidth(inner);
        m_titleLabel->setGeometry(kSideMargin, y, inner, h);
        y += h + kGap;
    }
    if (!m_message.isEmpty()) {
        // The whole message as long as the alert fits the window; beyond
        // that the message scrolls, narrowed by the scroll bar.
        const int fixed = y + kBottomMargin + 1 + kButtonHeight;
        const int room = qMax(40, height() - 2 * kScreenMargin - fixed);
        const int wanted = m_messageLabel->heightForWidth(inner);
        int h = wanted;
        int labelWidth = inner;
        if (wanted <= room) {
            m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        } else {
            m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            labelWidth = inner - m_scroll->verticalScrollBar()->sizeHint().width();
            h = room;
        }
        m_messageLabel->resize(labelWidth, m_messageLabel->heightForWidth(labelWidth));
        m_scroll->setGeometry(kSideMargin, y, inner, h);
        y += h;
    }
    y += kBottomMargin;
    m_separator->setGeometry(0, y, kBoxWidth, 1);
    y += 1;
    m_button->setGeometry(0, y, kBoxWidth, kButtonHeight);
    y += kButtonHeight;
    m_box->setGeometry((width() - kBoxWidth) / 2, (height() - y) / 2, kBoxWidth, y);
}

void AlertView::resizeEvent(QResizeEvent*)
{
    placeBox();
}

void AlertView::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        dismissWithClickedButtonIndex(0, true);
        break;
    default:
        break;
    }
    // Nothing typed while the alert is up reaches the screen below.
    event->accept();
}

// The backdrop takes every click and wheel turn for itself.
bool AlertView::focusNextPrevChild(bool)
{
    // Tab keeps the focus on the alert's button.
    m_button->setFocus(Qt::TabFocusReason);
    return true;
}
