#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <QTemporaryDir>

// An https server on 127.0.0.1 whose certificate is its own, signed by nobody (made with openssl as the
// server starts, for 127.0.0.1). It answers any request with a small page titled "secret", and counts the
// connections that began a TLS handshake and the requests that were read after one.
class SelfSignedServer : public QTcpServer {
    Q_OBJECT
public:
    explicit SelfSignedServer(QObject* parent = nullptr);

    // False when the certificate could not be made or the server does not listen.
    bool isReady() const { return m_ready; }
    // https://127.0.0.1:<port><path>
    QString url(const QString& path) const;

    int handshakes() const { return m_handshakes; }
    // The request lines read ("GET /x HTTP/1.1"), in order.
    const QList<QByteArray>& requests() const { return m_requests; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    QTemporaryDir m_folder;
    QSslCertificate m_certificate;
    QSslKey m_key;
    bool m_ready = false;
    int m_handshakes = 0;
    QList<QByteArray> m_requests;
};
