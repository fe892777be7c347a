// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServiceAddress.h"

#include <QProcess>
#include <QTcpSocket>
#include <QUrl>

namespace demo {

// Finds which service a watch program uses and whether it can be reached. ofWatch() runs the
// program with --version and hands the first matching line to fromUrl(), whose host and port
// local() and answers() then work on.
std::optional<ServiceAddress> ServiceAddress::ofWatch(const QString& watchProgram) {
    QProcess watch;
    watch.start(watchProgram, {QStringLiteral("--version")});
    if (!watch.waitForFinished(10000) || watch.exitCode() != 0)
        return std::nullopt;
    const QString prefix = QStringLiteral("settings service: ");
    for (const QString& line : QString::fromUtf8(watch.readAllStandardOutput()).split('\n'))
        if (line.startsWith(prefix))
            return fromUrl(line.mid(prefix.size()).trimmed());
    return std::nullopt;
}

std::optional<ServiceAddress> ServiceAddress::fromUrl(const QString& url) {
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return std::nullopt;
    const int defaultPort = parsed.scheme() == QStringLiteral("https") ? 443 : 80;
    return ServiceAddress{url, parsed.host(), quint16(parsed.port(defaultPort))};
}

bool ServiceAddress::local() const {
    return host.startsWith(QStringLiteral("127.")) || host == QStringLiteral("localhost") ||
           host == QStringLiteral("::1");
}

// Only opens a TCP connection and sends no request, so any listener counts. Blocks for up to two
// seconds.
bool ServiceAddress::answers() const {
    QTcpSocket socket;
    socket.connectToHost(host, port);
    return socket.waitForConnected(2000);
}

} // namespace demo
