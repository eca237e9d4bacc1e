/*
 * Builds a controller's view on first access and ties the two together: the controller holds a
 * guarded pointer to the view, and the view carries the controller in a dynamic property.
 * Presenting stacks another controller's view on top of a window and records the link on both
 * sides.
 */
#include "platform/windows/ViewController.h"

#include "platform/PlatformLog.h"

#include "platform/views/View.h"
#include "platform/windows/Window.h"

#include <QVariant>
#include <QWidget>

namespace {
const char kController[] = "_tevrin_viewController";
}

ViewController::ViewController(const QString& nibName, QObject* parent)
    : QObject(parent)
    , m_nibName(nibName)
{
}

ViewController::~ViewController()
{
    // A view in a hierarchy belongs to it; a detached one is ours.
    if (!m_view)
        return;
    // The view lives on without its controller, so the link is cleared and controllerOfView()
    // gives nullptr for it.
    if (View::superview(m_view))
        m_view->setProperty(kController, QVariant());
    else
        delete m_view.data();
}

QWidget* ViewController::view()
{
    if (!m_view) {
        auto* v = new QWidget;
        v->setObjectName(m_nibName.isEmpty() ? QString::fromLatin1(metaObject()->className()) : m_nibName);
        v->setProperty(kController, QVariant::fromValue(static_cast<QObject*>(this)));
        View::setFrame(v, QRectF(0, 0, Window::Width, Window::Height));
        // Set before loadView() and viewDidLoad(), so a call to view() from either returns this
        // widget instead of building another.
        m_view = v;
        loadView(v);
        viewDidLoad();
    }
    return m_view;
}

void ViewController::presentModalViewController(ViewController* vc, bool animated)
{
    if (!vc || vc == this)
        return;
    QWidget* window = Window::keyWindow();
    if (!window)
        window = Window::firstWindow();
    if (!window && isViewLoaded())
        window = m_view->window();
    if (!window) {
        qCWarning(lcPlatform, "no window to present a screen in");
        return;
    }
    QWidget* v = vc->view();
    // Whatever was being edited is covered now and must not keep the keys.
    View::endEditing(window);
    vc->m_presenting = this;
    m_modal = vc;
    vc->viewWillAppear(animated);
    View::addSubview(window, v);
    View::setFrame(v, QRectF(0, 0, window->width(), window->height()));
    vc->viewDidAppear(animated);
}

ViewController* ViewController::controllerOfView(const QWidget* v)
{
    if (!v)
        return nullptr;
    // A view without the property yields a null pointer, which qobject_cast passes on.
    return qobject_cast<ViewController*>(v->property(kController).value<QObject*>());
}
