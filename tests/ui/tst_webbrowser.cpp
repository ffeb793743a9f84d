/*
 * Qt Test cases for WebBrowser, the view that shows local HTML reports. Navigation cases check
 * Latin-1 decoding, the page shown for a missing file, old-style markup, which image sources load
 * and which links scroll within the shown page. Printing cases write PDFs through a QPrinter
 * handed over with setPrinter(). They check the text with poppler-utils' pdftotext, page geometry
 * with pdftoppm, and a cancelled print dialog. The anonymous-namespace helpers write and read
 * files and navigate while waiting for DocumentComplete. They also build a scrolling page, run the
 * poppler tools, parse word boxes and measure the printed logo.
 */
#include "ui/webbrowser.h"

#include "core/settingsfile.h"
#include "core/settingskeys.h"
#include "modalhelper.h"
#include "reportfixture.h"
#include "reports/htmlreports.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // True only when the file opens and every byte is written; a short write counts as failure.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // Empty on failure, which testPrintWithoutDialog reads as no PDF written.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Navigates and waits for the completion signal; the url it carried, or "" on time-out.
QString navigate(WebBrowser &browser, const QString &path)
{
    // The spy is attached before Navigate() so the signal cannot be missed.
    QSignalSpy spy(&browser, &WebBrowser::DocumentComplete);
    browser.Navigate(path);
    // Announced from the event loop, never inside Navigate().
    if (!spy.isEmpty() || !spy.wait(5000))
        return QString();
    // The signal's first argument is the url it completed.
    return spy.takeFirst().at(0).toString();
}

// A page long enough to scroll, with an anchor "Top" at its head and "far" near its end.
QByteArray longPage(const QByteArray &links)
{
    // "head" opens the body, so the plain text starts with it; the 200 paragraphs push "far" well
    // below the first screen.
    QByteArray html = "<html><body><A NAME = 'Top'>head" + links;
    for (int i = 0; i < 200; ++i)
        html += "<p>line " + QByteArray::number(i) + "</p>";
    return html + "<A NAME = 'far'>far</A><p>end</p></body></html>";
}

// Runs a tool of poppler-utils on \a arguments; its standard output, or nothing with the reason in
// \a error.
std::optional<QByteArray> runPoppler(
    const QString &tool, const QStringList &arguments, QString *error)
{
    // Looks the tool up on PATH; empty when it is not found.
    const QString program = QStandardPaths::findExecutable(tool);
    if (program.isEmpty()) {
        *error = tool + u" is not installed (poppler-utils; scripts/install-deps installs it)"_s;
        return std::nullopt;
    }
    QProcess process;
    process.start(program, arguments);
    // Fails on a 30 s time-out, a crash or a non-zero exit code, with the tool's standard error as
    // the reason.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        *error = tool + u" failed: "_s + QString::fromLocal8Bit(process.readAllStandardError());
        return std::nullopt;
    }
    return process.readAllStandardOutput();
}

// One word of a PDF's text and its box, in points.
struct PrintedWord
{
    QString text;
    QRectF box;
};

// Every word of a PDF's text, from the output of "pdftotext -bbox".
QList<PrintedWord> printedWords(const QByteArray &bboxHtml)
{
    // Compiled once. For <word xMin="10.5" yMin="20" xMax="40" yMax="30">Cumulative</word>,
    // captures 1-4 give the box (10.5, 20) to (40, 30) and capture 5 the text Cumulative.
    static const QRegularExpression word(
        uR"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"_s);
    QList<PrintedWord> found;
    for (const QRegularExpressionMatch &m : word.globalMatch(QString::fromUtf8(bboxHtml))) {
        found.append({ m.captured(5),
            QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                QPointF(m.captured(3).toDouble(), m.captured(4).toDouble())) });
    }
    return found;
}

// The smallest rectangle holding every green pixel of \a image (no report colour is green).
QRect greenArea(const QImage &image)
{
    // Starts as a null rectangle; uniting with it yields the other rectangle, so the result stays
    // empty when no pixel passes.
    QRect area;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // The loose thresholds also accept slightly blended pure-green pixels after
            // rasterising.
            if (pixel.green() > 200 && pixel.red() < 60 && pixel.blue() < 60)
                area |= QRect(x, y, 1, 1);
        }
    }
    return area;
}

} // namespace

class TestWebBrowser : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void testNavigateReadsLatin1();
    void testMissingFile();
    void testLegacyMarkup();
    void testPictures_data();
    void testPictures();
    void testLinks_data();
    void testLinks();
    void testPrintWithoutDialog_data();
    void testPrintWithoutDialog();
    void testPrintFitsPageWidth_data();
    void testPrintFitsPageWidth();
    void testPrintDialogCancelled();
};

// The bytes \xe9 and \xbd are expected back as U+00E9 and U+00BD, so the file must be read as
// Latin-1; before any navigation the location is empty.
void TestWebBrowser::testNavigateReadsLatin1()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"Report.htm"_s);
    QVERIFY(writeFile(
        path, "<html><head><title> </title></head><body>Caf\xe9 \xbd price</body></html>"));

    WebBrowser browser;
    QVERIFY(browser.LocationURL().isEmpty());
    QCOMPARE(navigate(browser, path), path);
    QVERIFY(browser.documentLoaded());
    QCOMPARE(browser.toPlainText(), u"Caf\u00e9 \u00bd price"_s);
    QCOMPARE(browser.LocationURL(), path);
    QCOMPARE(browser.LocationName(), u"Report.htm"_s);
}

void TestWebBrowser::testMissingFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString shown = dir.filePath(u"Report.htm"_s);
    QVERIFY(writeFile(shown, "<html><body>old report</body></html>"));
    WebBrowser browser;
    QCOMPARE(navigate(browser, shown), shown);

    // The folder does not exist. The view still completes with that url, marks nothing loaded,
    // replaces the old report with a message and names the missing file.
    const QString missing = dir.filePath(u"gone/Print.htm"_s);
    QCOMPARE(navigate(browser, missing), missing);
    QVERIFY(!browser.documentLoaded());
    QVERIFY(browser.toPlainText().contains(u"cannot be shown"_s));
    QVERIFY(!browser.toPlainText().contains(u"old report"_s));
    QCOMPARE(browser.LocationName(), u"Print.htm"_s);
}

void TestWebBrowser::testLegacyMarkup()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"Report.htm"_s);
    // Entities without their semicolon, and a cell that must not wrap in a narrow table.
    QVERIFY(writeFile(path,
        "<html><body><p>*&nbsp&nbsp&nbspSelected &amp;nbsp</p>"
        "<TABLE WIDTH = 60><TR><TD nowrap>Shows Times by House</TD><TD>x</TD></TR></TABLE>"
        "</body></html>"));
    WebBrowser browser;
    browser.resize(400, 300);
    QCOMPARE(navigate(browser, path), path);

    const QString text = browser.document()->toRawText();
    QVERIFY2(text.startsWith(u"*\u00a0\u00a0\u00a0Selected &nbsp"_s), qPrintable(text));
    QTextDocument *document = browser.document();
    // Setting the width and asking for documentSize() lays the document out, so lineCount() below
    // is meaningful.
    document->setTextWidth(400);
    document->documentLayout()->documentSize();
    QTextBlock block = document->begin();
    // The view keeps a nowrap text together with no-break spaces.
    while (block.isValid() && block.text().replace(QChar::Nbsp, u' ') != u"Shows Times by House"_s)
        block = block.next();
    QVERIFY(block.isValid());
    // One line means the nowrap cell was not broken, although the table is only 60 wide.
    QCOMPARE(block.layout()->lineCount(), 1);
}

void TestWebBrowser::testPictures_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("loaded");
    // Relative sources resolve against the report's folder; the missing file and the network
    // address are expected to give no image.
    QTest::newRow("beside the report") << u"logo.png"_s << true;
    QTest::newRow("in a sub-folder") << u"pics/logo.png"_s << true;
    QTest::newRow("absolute path") << u"ABSOLUTE"_s << true;
    QTest::newRow("missing file") << u"nothing.png"_s << false;
    QTest::newRow("network address") << u"http://127.0.0.1:9/logo.png"_s << false;
}

void TestWebBrowser::testPictures()
{
    QFETCH(QString, source);
    QFETCH(bool, loaded);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QImage logo(4, 3, QImage::Format_RGB32);
    logo.fill(Qt::red);
    QVERIFY(QDir(dir.path()).mkpath(u"pics"_s));
    QVERIFY(logo.save(dir.filePath(u"logo.png"_s)));
    QVERIFY(logo.save(dir.filePath(u"pics/logo.png"_s)));
    // ABSOLUTE is replaced by the absolute path of the sub-folder copy.
    if (source == u"ABSOLUTE"_s)
        source = dir.filePath(u"pics/logo.png"_s);

    const QString path = dir.filePath(u"Report.htm"_s);
    QVERIFY(writeFile(path, "<html><body><IMG SRC=\"" + source.toLatin1() + "\"></body></html>"));
    WebBrowser browser;
    QCOMPARE(navigate(browser, path), path);
    // Looked up by the same url as the SRC; a valid, non-null resource means the picture was
    // loaded.
    const QVariant image = browser.document()->resource(QTextDocument::ImageResource, QUrl(source));
    QCOMPARE(image.isValid() && !image.isNull(), loaded);
}

void TestWebBrowser::testLinks_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("scrollsToEnd");
    QTest::newRow("anchor of the page") << u"#far"_s << true;
    // FILE is replaced below by the report's own file url, so the link points at this page's "far"
    // anchor.
    QTest::newRow("anchor of the shown file") << u"FILE#far"_s << true;
    QTest::newRow("another site") << u"http://127.0.0.1:9/page.htm"_s << false;
    QTest::newRow("another local file") << u"other.htm"_s << false;
}

void TestWebBrowser::testLinks()
{
    QFETCH(QString, link);
    QFETCH(bool, scrollsToEnd);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"Report.htm"_s);
    QVERIFY(writeFile(path, longPage("<A HREF='#far'>down</A>")));
    QVERIFY(writeFile(dir.filePath(u"other.htm"_s), "<html><body>other page</body></html>"));
    if (link.startsWith(u"FILE"_s))
        link = QUrl::fromLocalFile(path).toString() + link.mid(4);

    WebBrowser browser;
    // A small, visible view, so the long page scrolls far enough (maximum above 100).
    browser.resize(300, 200);
    browser.show();
    QCOMPARE(navigate(browser, path), path);
    QScrollBar *bar = browser.verticalScrollBar();
    QCOMPARE(bar->value(), 0);
    QVERIFY(bar->maximum() > 100);

    // Emitting the signal stands in for a click. Links elsewhere leave the scroll position, the
    // location and the shown text unchanged.
    Q_EMIT browser.anchorClicked(QUrl(link));
    QCOMPARE(bar->value() > 100, scrollsToEnd);
    QCOMPARE(browser.LocationURL(), path);
    QVERIFY(browser.toPlainText().startsWith(u"head"_s));

    // Back to the head by the reports' "Top" link.
    Q_EMIT browser.anchorClicked(QUrl(u"#Top"_s));
    QVERIFY(bar->value() < 20);
}

void TestWebBrowser::testPrintWithoutDialog_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("printed");
    // The missing folder is not created, so the printer cannot open its output file.
    QTest::newRow("to a PDF file") << u"out.pdf"_s << true;
    QTest::newRow("output cannot be written") << u"missing/out.pdf"_s << false;
}

void TestWebBrowser::testPrintWithoutDialog()
{
    QFETCH(QString, output);
    QFETCH(bool, printed);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"Report.htm"_s);
    QVERIFY(writeFile(path, longPage(QByteArray())));
    WebBrowser browser;
    QCOMPARE(navigate(browser, path), path);

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(output));
    browser.setPrinter(&printer);
    // false prints without a dialog to the printer given by setPrinter(); the result tells whether
    // printing succeeded.
    QCOMPARE(browser.PrintPage(false), printed);
    const QByteArray pdf = readFile(dir.filePath(output));
    // A PDF starts with "%PDF"; on failure readFile returns an empty array.
    QCOMPARE(pdf.startsWith("%PDF"), printed);
}

void TestWebBrowser::testPrintFitsPageWidth_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>(
        "rightmost"); // the heading of the rightmost column of its widest table
    QTest::newRow("daily") << int(HTMLReports::DailyReportType) << u"Cumulative"_s;
    QTest::newRow("weekly") << int(HTMLReports::WeeklyReportType) << u"Cumulative"_s;
    QTest::newRow("monthly") << int(HTMLReports::MonthlyReportType) << u"Description"_s;
    QTest::newRow("quarterly") << int(HTMLReports::QuarterlyReportType) << u"Interruptions"_s;
}

// A report, wider than A4 paper (the site header with the logo on the right, summary tables), is
// printed whole: scaled to the paper's width, its text still text.
void TestWebBrowser::testPrintFitsPageWidth()
{
    QFETCH(int, type);
    QFETCH(QString, rightmost);
    ReportFixture fixture;
    QVERIFY(fixture.isReady());
    // 60 x 40, a 1.5 ratio that the printed picture must keep.
    QImage logo(60, 40, QImage::Format_RGB32);
    logo.fill(Qt::green);
    const QString logoPath = fixture.folder() + u"/logo.png"_s;
    QVERIFY(logo.save(logoPath));
    // The report header takes its logo from this setting.
    SettingsFile::instance().SetFileValue(SettingsKeys::LocationLogo, logoPath);
    const QString path = fixture.folder() + u"/Report.htm"_s;
    QVERIFY(HTMLReports::WriteTextFile(
        path, HTMLReports::GenerateReport(type, QDateTime(QDate(2026, 3, 10), QTime(23, 59)), {})));
    WebBrowser browser;
    QCOMPARE(navigate(browser, path), path);

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A4));
    const QString pdf = fixture.folder() + u"/out.pdf"_s;
    printer.setOutputFileName(pdf);
    browser.setPrinter(&printer);
    QVERIFY(browser.PrintPage(false));

    QString error;
    const std::optional<QByteArray> words
        = runPoppler(u"pdftotext"_s, { u"-bbox"_s, pdf, u"-"_s }, &error);
    QVERIFY2(words, qPrintable(error));
    // Every word within the printable part of the paper, the rightmost column's heading too.
    const QRectF printable = printer.pageLayout().paintRect(QPageLayout::Point);
    const QList<PrintedWord> printed = printedWords(*words);
    // The rightmost heading must appear at all, not just fall inside the margins.
    QVERIFY(std::any_of(printed.cbegin(), printed.cend(),
        [&rightmost](const PrintedWord &word) { return word.text == rightmost; }));
    for (const PrintedWord &word : printed) {
        QVERIFY2(word.box.left() >= printable.left() && word.box.right() <= printable.right(),
            qPrintable(u"%1 is printed at %2 to %3, the paper's printable part is %4 to %5"_s
                           .arg(word.text)
                           .arg(word.box.left())
                           .arg(word.box.right())
                           .arg(printable.left())
                           .arg(printable.right())));
    }

    // The logo, whole: its printed picture keeps its proportions.
    const QString picture = fixture.folder() + u"/page"_s;
    // Renders only page 1 at 40 DPI into one file, which pdftoppm names page.ppm.
    QVERIFY2(
        runPoppler(u"pdftoppm"_s,
            { u"-r"_s, u"40"_s, u"-f"_s, u"1"_s, u"-l"_s, u"1"_s, u"-singlefile"_s, pdf, picture },
            &error),
        qPrintable(error));
    const QImage page(picture + u".ppm"_s);
    QVERIFY(!page.isNull());
    const QRect logoArea = greenArea(page);
    // A logo reaching the last pixel column would be clipped at the page edge.
    QVERIFY2(!logoArea.isEmpty() && logoArea.right() < page.width() - 1, "the logo is cut off");
    // 60 / 40 = 1.5 within 0.2: a 24 x 16 picture passes, 24 x 20 (1.2) fails.
    QVERIFY2(qAbs(double(logoArea.width()) / logoArea.height() - 1.5) < 0.2,
        qPrintable(u"the logo is printed %1 x %2"_s.arg(logoArea.width()).arg(logoArea.height())));
}

void TestWebBrowser::testPrintDialogCancelled()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"Report.htm"_s);
    QVERIFY(writeFile(path, "<html><body>page</body></html>"));
    WebBrowser browser;
    QCOMPARE(navigate(browser, path), path);

    // The helper rejects the print dialog as soon as it opens; ran() confirms that it really
    // appeared.
    ModalHelper<QPrintDialog> helper([](QPrintDialog *dialog) { dialog->reject(); });
    QVERIFY(!browser.PrintPage(true));
    QVERIFY(helper.ran());
}

QTEST_MAIN(TestWebBrowser)
#include "tst_webbrowser.moc"
