// SPDX-License-Identifier: GPL-3.0-or-later
// A connection accepted on the mixed port, over its descriptor: reads go straight from the
// kernel into the caller's buffer and writes straight into the kernel, and only what the kernel
// does not take at once is queued, so an idle connection holds no buffer. It can close its
// writing half alone, which a tunnel needs when one end has finished sending.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QSocketNotifier>

namespace ravik::tarnix {

class ClientSocket : public QObject {
    Q_OBJECT
public:
    explicit ClientSocket(int descriptor, QObject *parent = nullptr);
    ~ClientSocket() override;

    // Bytes read (> 0), 0 when nothing is there now (readyRead follows when there is), or -1
    // when the peer will send no more. Until read() is called again after readyRead, no
    // further readyRead comes: a reader that stops reading holds the sender back.
    qint64 read(char *data, qint64 maxSize);
    // Queues what the kernel does not take; -1 once the connection has failed or is closing.
    qint64 write(const char *data, qint64 size);
    qint64 write(const QByteArray &bytes) { return write(bytes.constData(), bytes.size()); }
    [[nodiscard]] qint64 bytesToWrite() const { return m_queue.size() - m_queueOffset; }

    // Ends the writing half once the queue is written; reading goes on.
    void shutdownWrite();
    // Closes once the queue is written; closed() follows.
    void closeAfterWrite();
    // Closes at once, without signals.
    void abort();

    [[nodiscard]] bool hasFailed() const { return m_failed; }
    [[nodiscard]] bool isOpen() const { return m_descriptor >= 0; }
    [[nodiscard]] QHostAddress peerAddress() const { return m_peerAddress; }
    [[nodiscard]] quint16 peerPort() const { return m_peerPort; }

Q_SIGNALS:
    void readyRead();
    void bytesWritten();
    void failed();
    void closed();

private:
    void flush();
    void fail();
    void closeNow(bool notify);

    int m_descriptor;
    QSocketNotifier m_readNotifier;
    QSocketNotifier m_writeNotifier;
    QByteArray m_queue;
    qsizetype m_queueOffset = 0;
    QHostAddress m_peerAddress;
    quint16 m_peerPort = 0;
    bool m_readEnded = false;
    bool m_failed = false;
    bool m_shutdownPending = false;
    bool m_writeShut = false;
    bool m_closePending = false;
};

} // namespace ravik::tarnix
