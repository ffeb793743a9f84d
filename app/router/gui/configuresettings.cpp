/*
 * Edits the router location and client name in a modal dialog. ShowForm fills the two boxes, runs
 * the dialog and reports whether Accept got through. onAcceptClicked checks the typed values with
 * ConnectionSettings::refusal; it either warns and focuses the refused box, or keeps the trimmed
 * values and accepts. Cancel leaves RouterLocation() and ClientName() as they were.
 */
#include "router/gui/configuresettings.h"
#include "ui_configuresettings.h"

#include "router/connectionsettings.h"
#include "ui/messages.h"

ConfigureSettings::ConfigureSettings(QWidget *owner)
    : QDialog(owner)
    , m_ui(std::make_unique<Ui::ConfigureSettings>())
{
    m_ui->setupUi(this);
    connect(m_ui->AcceptButton, &QPushButton::clicked, this, &ConfigureSettings::onAcceptClicked);
    connect(m_ui->CancelButton, &QPushButton::clicked, this, &ConfigureSettings::reject);
}

ConfigureSettings::~ConfigureSettings() = default;

bool ConfigureSettings::ShowForm(const QString &routerLocation, const QString &clientName)
{
    // Reset so that a dialog shown again and then cancelled returns false.
    m_accepted = false;
    m_ui->ServerHostBox->setText(routerLocation);
    m_ui->ClientNameBox->setText(clientName);
    // Checked after setting, so an empty stored location shows the default instead.
    if (m_ui->ServerHostBox->text().isEmpty())
        m_ui->ServerHostBox->setText(ConnectionSettings::DefaultRouterLocation);
    m_ui->ServerHostBox->setFocus();
    m_ui->ServerHostBox->selectAll();
    exec();
    return m_accepted;
}

void ConfigureSettings::onAcceptClicked()
{
    const ConnectionSettings typed { m_ui->ServerHostBox->text(), m_ui->ClientNameBox->text() };
    ConnectionSettings::Field field {};
    if (const QString refusal = typed.refusal(&field); !refusal.isEmpty()) {
        Messages::warning(this, refusal);
        (field == ConnectionSettings::Field::RouterLocation ? m_ui->ServerHostBox
                                                            : m_ui->ClientNameBox)
            ->setFocus();
        return;
    }
    // The values kept are the trimmed ones, the same ones refusal checked.
    const ConnectionSettings kept = typed.trimmed();
    m_routerLocation = kept.routerLocation;
    m_clientName = kept.clientName;
    m_accepted = true;
    accept();
}
