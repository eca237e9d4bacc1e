#pragma once

#include <QObject>

// The process-wide network-activity switch. Every request turns it on when
// it starts and off when it ends, without counting overlapping requests, so
// the end of one transfer switches it off while another may still run. The
// window shows it as a small spinner.
class NetworkActivity : public QObject {
    Q_OBJECT
public:
    // The one switch of the process; created on first use.
    static NetworkActivity* instance();

    void setNetworkActivityIndicatorVisible(bool visible);
    bool isNetworkActivityIndicatorVisible() const;

Q_SIGNALS:
    // Emitted only when the state actually changes.
    void visibleChanged(bool visible);

private:
    explicit NetworkActivity(QObject* parent = nullptr);

    bool m_visible = false;
};
