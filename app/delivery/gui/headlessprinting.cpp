/*
 * Prints a report page through an owned WebBrowser. PrintReport navigates to \a path and prints
 * without a dialog once the document has loaded; on failure it stores a message from PrintFailure,
 * which ErrorText returns.
 */
#include "delivery/gui/headlessprinting.h"

#include "ui/webbrowser.h"

#include <QPrinterInfo>

HeadlessPrinting::HeadlessPrinting()
    : m_browser(std::make_unique<WebBrowser>())
{
}

HeadlessPrinting::~HeadlessPrinting() = default;

void HeadlessPrinting::setPrinter(QPrinter *printer)
{
    m_browser->setPrinter(printer);
}

bool HeadlessPrinting::PrintReport(const QString &path, const QString &caption)
{
    Q_UNUSED(caption);
    // Cleared first so that ErrorText describes only the latest call.
    m_error.clear();
    m_browser->Navigate(path);
    if (m_browser->documentLoaded() && m_browser->PrintPage(false))
        return true;
    m_error = PrintFailure(*m_browser);
    return false;
}

QString HeadlessPrinting::PrintFailure(const WebBrowser &browser)
{
    if (!browser.documentLoaded())
        return QStringLiteral("Report did not print: %1 could not be read.")
            .arg(browser.LocationURL());
    // Reports a missing printer only when none was set with setPrinter and the system has no
    // default printer.
    if (!browser.printer() && QPrinterInfo::defaultPrinter().isNull())
        return QStringLiteral(
            "Report did not print: no printer is installed (there is no default printer).");
    return QStringLiteral("Report did not print: the printer reported an error.");
}
