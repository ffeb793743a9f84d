#pragma once

#include "delivery/deliverychannels.h"

#include <QString>

#include <memory>

class QPrinter;
class WebBrowser;

/// \brief Printing of report pages without a window on screen, as showpulse-cli does it: the
/// page is laid out as the program's browser shows it and printed on the default printer, or on
/// the printer set by setPrinter().
///
/// Needs a QApplication; on a machine without a screen the offscreen platform serves.
class HeadlessPrinting : public ReportPrinting
{
public:
    HeadlessPrinting();
    ~HeadlessPrinting() override;

    /// Prints on \a printer instead of the default printer (not owned; nullptr goes back).
    void setPrinter(QPrinter *printer);

    bool PrintReport(const QString &path, const QString &caption) override;
    QString ErrorText() const override { return m_error; }

    /// Why \a browser did not print the page it was asked to print without a dialog: the page
    /// could not be read, there is no printer, or the printer reported an error.
    static QString PrintFailure(const WebBrowser &browser);

private:
    std::unique_ptr<WebBrowser> m_browser;
    QString m_error;
};
