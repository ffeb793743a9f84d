/*
 * Picks a random 127.a.b.c address and listens on every router port on it at once. The first
 * address where every listen succeeds is returned; at most 50 addresses are tried. When all fail,
 * the returned address is null and error names the last port that could not be taken.
 */
#include "privateloopback.h"

#include "router/serverconnection.h"

#include <QRandomGenerator>
#include <QTcpServer>

#include <memory>
#include <vector>

QHostAddress PickPrivateLoopback(QString *error)
{
    constexpr int attempts = 50;
    QString lastFailure;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        // Never 127.0.0.x, where other programs listen.
        QRandomGenerator *random = QRandomGenerator::global();
        // The second and last octets are drawn from 1 to 254 and the third from 0 to 255. The
        // address therefore never lies in 127.0.x.x and never ends in 0 or 255.
        const QHostAddress address((127u << 24) | (random->bounded(1u, 255u) << 16)
            | (random->bounded(0u, 256u) << 8) | random->bounded(1u, 255u));
        // The probes keep listening until the round ends, so each port is tested while the earlier
        // ones are still held. All of them close before the address is returned, so the router can
        // bind the ports.
        std::vector<std::unique_ptr<QTcpServer>> probes;
        bool free = true;
        // The loop stops at the first port that cannot be taken, so a failed round costs only the
        // ports up to that one.
        for (int port = ServerConnection::FirstPort; free && port <= ServerConnection::LastPort;
             port += ServerConnection::PortStep) {
            probes.push_back(std::make_unique<QTcpServer>());
            free = probes.back()->listen(address, quint16(port));
            // Only the latest failure is kept. The final message names one address and port, not
            // every attempt.
            if (!free)
                lastFailure = QStringLiteral("%1:%2: %3")
                                  .arg(address.toString())
                                  .arg(port)
                                  .arg(probes.back()->errorString());
        }
        if (free)
            return address;
    }
    *error = QStringLiteral("No loopback address with every port of the router walk free after "
                            "%1 tries; the last: %2")
                 .arg(attempts)
                 .arg(lastFailure);
    return QHostAddress();
}
