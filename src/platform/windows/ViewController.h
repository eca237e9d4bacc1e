#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

// A screen controller. Its view is made at the first access to view():
// loadView() builds it (a subclass runs its layout form there), then
// viewDidLoad() runs. Controllers live as long as the program, so parent them
// to the application or keep them otherwise.
class ViewController : public QObject {
    Q_OBJECT
public:
    explicit ViewController(const QString& nibName = QString(), QObject* parent = nullptr);
    ~ViewController() override;

    QString nibName() const { return m_nibName; }

    QWidget* view();
    bool isViewLoaded() const { return !m_view.isNull(); }
    // Loads the view now if it is not loaded yet (runs viewDidLoad then).
    void loadViewIfNeeded() { view(); }
    // Runs the set-up directly, the way a screen refreshes another one before
    // showing it. The layout is loaded first when it is not yet, so the set-up
    // always finds its outlets; on a fresh screen it therefore runs twice.
    void runSetUp()
    {
        loadViewIfNeeded();
        viewDidLoad();
    }

    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool animated) {}
    virtual void viewDidAppear(bool animated) {}

    // Covers the whole key window with vc's view, front-most, without
    // animation; the covered screens lose the keyboard focus. Nothing is ever
    // dismissed; presenting again puts the newer one on top.
    void presentModalViewController(ViewController* vc, bool animated);
    ViewController* modalViewController() const { return m_modal; }
    ViewController* presentingViewController() const { return m_presenting; }

    // The controller whose view v is, or nullptr.
    static ViewController* controllerOfView(const QWidget* v);

protected:
    // Builds the content of view, a fresh 320 x 480 widget. Does nothing by
    // default.
    virtual void loadView(QWidget* view) {}

private:
    QString m_nibName;
    QPointer<QWidget> m_view;
    QPointer<ViewController> m_modal;
    QPointer<ViewController> m_presenting;
};
