#pragma once

#include <QDir>
#include <QString>
#include <QWidget>

/// Pictures of windows as the tests leave them, for the documentation: with the environment
/// variable SHOWPULSE_SCREENSHOTS naming a folder, save() writes \a name.png there; without it
/// nothing happens.
namespace Screenshots {

inline void save(QWidget *widget, const QString &name)
{
    const QString folder = qEnvironmentVariable("SHOWPULSE_SCREENSHOTS");
    if (folder.isEmpty() || !widget)
        return;
    QDir().mkpath(folder);
    widget->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace Screenshots
