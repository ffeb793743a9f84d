#pragma once

#include <QHostAddress>
#include <QString>

/// A loopback address of the test's own, 127.a.b.c (Linux answers on all of 127/8), on which
/// every port of the router's walk is free: a router a test starts there is the first one a
/// client walking the ports finds, whatever else listens on 127.0.0.1 or runs in parallel. A null
/// address, with the reason in \a error, when none is found.
QHostAddress PickPrivateLoopback(QString *error);
