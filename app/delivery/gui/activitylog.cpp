#include "delivery/gui/activitylog.h"
#include "ui_activitylog.h"

namespace {

// The window is never made smaller than this, in twips.
constexpr int kMinSize = 3000;

} // namespace

ActivityLog::ActivityLog(QWidget *owner)
    : QDialog(owner)
    , m_ui(std::make_unique<Ui::ActivityLog>())
{
    m_ui->setupUi(this);
    connect(m_ui->Done, &QPushButton::clicked, this, &ActivityLog::close);
    int width = 0;
    int height = 0;
    FormResize::RecordLayout(this, width, height, m_layout);
}

ActivityLog::~ActivityLog() = default;

ActivityLog *ActivityLog::ShowLog(QWidget *owner, const QString &text)
{
    auto *window = new ActivityLog(owner);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->SetLog(text);
    window->show();
    return window;
}

void ActivityLog::SetLog(const QString &text)
{
    // The log's lines end in CR LF, which the box would show as blank lines.
    m_ui->Log->setPlainText(QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n")));
}

QString ActivityLog::log() const
{
    return m_ui->Log->toPlainText();
}

void ActivityLog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    FormResize::ResizeForm(this, kMinSize, kMinSize, m_layout);
}
