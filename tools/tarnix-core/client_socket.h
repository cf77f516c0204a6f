// SPDX-License-Identifier: GPL-3.0-or-later
// A plain TCP connection over its descriptor, accepted on the mixed port or dialed straight to an
// address: reads go straight from the kernel into the caller's buffer and writes straight into
// the kernel, and only what the kernel does not take at once is queued, so an idle connection
// holds no buffer. It can close its writing half alone, which a tunnel needs when one end has
// finished sending. It is watched by its thread's EventPoll, which must exist.
#pragma once

#include "event_poll.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>

namespace ravik::tarnix {

class ClientSocket : public QObject, private PollWatcher {
    Q_OBJECT
public:
    // Takes an open connection's descriptor: made non-blocking, without Nagle's delay.
    explicit ClientSocket(int descriptor, QObject *parent = nullptr);
    // Takes a descriptor that is already non-blocking and without delay, from a peer known.
    ClientSocket(int descriptor, const QHostAddress &peerAddress, quint16 peerPort,
                 QObject *parent = nullptr);
    ~ClientSocket() override;

    // Starts a connection to address:port: connected() or failed() follows, never from inside
    // this call, unless isConnected() is true already on return. nullptr, with *error set to
    // the errno, when it cannot even start or is refused at once.
    [[nodiscard]] static ClientSocket *connectTo(const QHostAddress &address, quint16 port, int *error,
                                                 QObject *parent = nullptr);

    // Bytes read (> 0), 0 when nothing is there now (readyRead follows when more comes), or
    // -1 when the peer will send no more. readyRead tells of bytes (or the end) arriving, not
    // of bytes waiting: a reader that stops reading holds the sender back, and reads again
    // when it wants more. Fewer bytes than asked for and !mayHaveMore() mean that all there
    // was has been read.
    qint64 read(char *data, qint64 maxSize);
    [[nodiscard]] bool mayHaveMore() const { return m_peerClosed; }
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
    // The errno of the failure, 0 when none.
    [[nodiscard]] int error() const { return m_error; }
    [[nodiscard]] bool isOpen() const { return m_descriptor >= 0; }
    [[nodiscard]] bool isConnected() const { return m_descriptor >= 0 && !m_connecting && !m_failed; }
    [[nodiscard]] int descriptor() const { return m_descriptor; }
    [[nodiscard]] QHostAddress peerAddress() const { return m_peerAddress; }
    [[nodiscard]] quint16 peerPort() const { return m_peerPort; }

Q_SIGNALS:
    void connected();
    void readyRead();
    void bytesWritten();
    void failed();
    void closed();

private:
    ClientSocket(int descriptor, const QHostAddress &peerAddress, quint16 peerPort, bool connecting,
                 QObject *parent);
    void watch();
    void onPollEvents(std::uint32_t events) override;
    void onConnectEnded();
    void flush();
    void fail(int error);
    void closeNow(bool notify);

    int m_descriptor;
    EventPoll *m_poll;
    QByteArray m_queue;
    qsizetype m_queueOffset = 0;
    QHostAddress m_peerAddress;
    quint16 m_peerPort = 0;
    int m_error = 0;
    bool m_connecting = false;
    bool m_peerClosed = false; // the peer's end (or an error) was reported
    bool m_readEnded = false;
    bool m_failed = false;
    bool m_shutdownPending = false;
    bool m_writeShut = false;
    bool m_closePending = false;
};

} // namespace ravik::tarnix
