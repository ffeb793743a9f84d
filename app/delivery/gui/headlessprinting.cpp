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
    m_printer = printer;
    m_browser->setPrinter(printer);
}

bool HeadlessPrinting::PrintReport(const QString &path, const QString &caption)
{
    Q_UNUSED(caption);
    m_error.clear();
    m_browser->Navigate(path);
    if (!m_browser->documentLoaded()) {
        m_error = QStringLiteral("Report did not print: %1 could not be read.").arg(path);
        return false;
    }
    if (!m_printer && QPrinterInfo::defaultPrinter().isNull()) {
        m_error = QStringLiteral(
            "Report did not print: no printer is installed (there is no default printer).");
        return false;
    }
    if (!m_browser->PrintPage(false)) {
        m_error = QStringLiteral("Report did not print: the printer reported an error.");
        return false;
    }
    return true;
}
