/*
 * Swaps in a Qt message handler for its lifetime and puts the previous one back at the end. The
 * handler is a plain function, so the lines and their mutex are static, shared by all instances.
 */
#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Collects every qDebug/qWarning/... line of the process while it lives.
class LogCapture {
public:
    LogCapture()
    {
        lines().clear();
        m_previous = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }

    QStringList captured() const
    {
        QMutexLocker lock(&mutex());
        return lines();
    }
    QString joined() const { return captured().join(QLatin1Char('\n')); }

private:
    static QStringList& lines()
    {
        static QStringList l;
        return l;
    }
    static QMutex& mutex()
    {
        static QMutex m;
        return m;
    }
    static void handler(QtMsgType, const QMessageLogContext&, const QString& msg)
    {
        QMutexLocker lock(&mutex());
        // Kept here only: the previous handler does not get the message meanwhile.
        lines().append(msg);
    }

    QtMessageHandler m_previous = nullptr;
};
