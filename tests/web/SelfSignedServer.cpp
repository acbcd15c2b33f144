#include "SelfSignedServer.h"

#include <QFile>
#include <QProcess>
#include <QSslSocket>

SelfSignedServer::SelfSignedServer(QObject* parent) : QTcpServer(parent) {
    const QString key = m_folder.filePath(QStringLiteral("key.pem"));
    const QString certificate = m_folder.filePath(QStringLiteral("cert.pem"));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                   QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                   QStringLiteral("-keyout"), key, QStringLiteral("-out"), certificate});
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
        return;
    QFile keyFile(key);
    QFile certificateFile(certificate);
    if (!keyFile.open(QIODevice::ReadOnly) || !certificateFile.open(QIODevice::ReadOnly))
        return;
    m_key = QSslKey(keyFile.readAll(), QSsl::Rsa);
    m_certificate = QSslCertificate(certificateFile.readAll());
    m_ready = !m_key.isNull() && !m_certificate.isNull() && listen(QHostAddress::LocalHost);
}

QString SelfSignedServer::url(const QString& path) const {
    return QStringLiteral("https://127.0.0.1:%1%2").arg(serverPort()).arg(path);
}

void SelfSignedServer::incomingConnection(qintptr descriptor) {
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->setLocalCertificate(m_certificate);
    socket->setPrivateKey(m_key);
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    // A client that refuses the certificate ends the handshake with an alert: the socket just closes.
    connect(socket, &QSslSocket::errorOccurred, socket, [socket] { socket->close(); });
    connect(socket, &QSslSocket::readyRead, this, [this, socket] {
        QByteArray data = socket->property("pending").toByteArray() + socket->readAll();
        const qsizetype end = data.indexOf("\r\n\r\n");
        if (end < 0) {
            socket->setProperty("pending", data);
            return;
        }
        m_requests << data.left(data.indexOf("\r\n"));
        const QByteArray body = "<!doctype html><title>secret</title><p>secret words</p>";
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
    });
    ++m_handshakes;
    socket->startServerEncryption();
}
