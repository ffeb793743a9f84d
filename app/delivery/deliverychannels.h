#pragma once

#include <QString>

/// \brief E-mail as a spooler pass sees it: one connection for the pass, the same attachments on
/// every message, then one recipient and one message at a time.
///
/// The program's sending window implements it (with the dial-up fallback and its windows);
/// showpulse-cli installs a headless one with the same texts that never dials. Calls run on the
/// user-interface thread and return when the work has ended, letting events run meanwhile.
class MailDelivery
{
public:
    virtual ~MailDelivery() = default;

    /// Makes the mail server reachable and connects. False with ErrorText() set when it cannot.
    virtual bool ConnectToInternet() = 0;
    /// Adds a file that every following message carries.
    virtual void AddAttachment(const QString &path) = 0;
    virtual void SetRecipientInfo(const QString &name, const QString &address) = 0;
    virtual void SetContent(const QString &subject, const QString &body, bool asHtml) = 0;
    /// Sends the message as set now. False with ErrorText() set when it was not sent.
    virtual bool Send() = 0;
    /// True once the user cancelled; the pass then stops after the current entry.
    virtual bool Cancelled() const = 0;
    /// Why the last ConnectToInternet() or Send() failed.
    virtual QString ErrorText() const = 0;
    /// Ends the pass's connection (and closes the window, where there is one).
    virtual void Close() = 0;
};

/// \brief Printing as a spooler pass sees it: the page is already written to a file.
///
/// The program shows the printing wait window while its browser prints; showpulse-cli prints to
/// the default printer without a window.
class ReportPrinting
{
public:
    virtual ~ReportPrinting() = default;

    /// Prints the HTML file \a path; \a caption says what is printed. True when the page was
    /// printed in time.
    virtual bool PrintReport(const QString &path, const QString &caption) = 0;
    /// Why the last PrintReport() failed, where more is known than that it did not print in time
    /// (no printer at all, for one); empty otherwise.
    virtual QString ErrorText() const { return {}; }
};
