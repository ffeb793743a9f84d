/*
 * Runs the location dialog. ShowForm fills the controls from the location details, the chain site
 * code and database, the report time and the logo name, then clears the change flag and runs the
 * dialog modally. Editing any text box sets m_changed. Save checks the name and the chain values,
 * stores them with the report time, accepts, and sets m_saved, which ShowForm returns. Cancel and
 * every other close go through reject, which offers to save first when text has changed. The logo
 * button stores its file at once, separately from Save.
 */
#include "core/gui/locationinfo.h"
#include "ui_locationinfo.h"

#include "core/chainsettings.h"
#include "core/locationsettings.h"
#include "core/settingsfile.h"
#include "core/settingskeys.h"
#include "ui/filedialogs.h"
#include "ui/messages.h"

#include <QFileInfo>

namespace {

const QString kLogoFilter
    = QStringLiteral("Images (*.bmp;*.ico;*.jpg;*.gif)|*.bmp;*.ico;*.jpg;*.gif");
const QString kLogoTitle = QStringLiteral("Select Corporate Logo");
const QString kNoNameQuestion
    = QStringLiteral("Are you sure that you don't wish to enter a name for this location?");
const QString kSaveQuestion = QStringLiteral("Do you wish to save your changes before exiting?");
const QString kSaveTitle = QStringLiteral("Save Changes....");

} // namespace

LocationInfo::LocationInfo(QWidget *owner, const QString &programFolder)
    : QDialog(owner)
    , m_ui(std::make_unique<Ui::LocationInfo>())
    , m_programFolder(programFolder)
{
    m_ui->setupUi(this);
    // textChanged also fires on setText, so filling the form in ShowForm sets the flag; ShowForm
    // clears it again only after all boxes are filled.
    for (QLineEdit *box : textBoxes())
        connect(box, &QLineEdit::textChanged, this, [this] { m_changed = true; });
    connect(m_ui->cmdLogo, &QPushButton::clicked, this, &LocationInfo::oncmdLogoClicked);
    connect(m_ui->cmdSave, &QPushButton::clicked, this, &LocationInfo::save);
    // Cancel goes through the reject override, so it asks about unsaved changes the same way
    // Escape and the close button do.
    connect(m_ui->cmdCancel, &QPushButton::clicked, this, &LocationInfo::reject);
}

LocationInfo::~LocationInfo() = default;

QList<QLineEdit *> LocationInfo::textBoxes() const
{
    return { m_ui->txtName, m_ui->txtStreet, m_ui->txtCity, m_ui->txtState, m_ui->txtZip,
        m_ui->txtCountry, m_ui->txtPhone, m_ui->txtExt, m_ui->txtFax, m_ui->txtContact,
        m_ui->txtParent, m_ui->txtSiteCode, m_ui->txtChainDatabase };
}

bool LocationInfo::ShowForm()
{
    // Reset on each call, so a save made during an earlier showing does not make this call return
    // true.
    m_saved = false;
    const LocationSettings::LocationDetails details = LocationSettings::Load();
    m_ui->txtName->setText(details.name);
    m_ui->txtStreet->setText(details.address);
    m_ui->txtCity->setText(details.city);
    m_ui->txtState->setText(details.state);
    m_ui->txtZip->setText(details.zip);
    m_ui->txtCountry->setText(details.country);
    m_ui->txtPhone->setText(details.phone);
    m_ui->txtExt->setText(details.ext);
    m_ui->txtFax->setText(details.fax);
    m_ui->txtContact->setText(details.contact);
    m_ui->txtParent->setText(details.parent);
    const SettingsFile &settings = SettingsFile::instance();
    // The site code and chain database come from the settings file, not from LocationDetails, and
    // are stored through ChainSettings.
    m_ui->txtSiteCode->setText(settings.GetFileValue(SettingsKeys::ChainSiteCode));
    m_ui->txtChainDatabase->setText(settings.GetFileValue(SettingsKeys::ChainDatabase));
    // Stores the default when there is no report time yet, whatever the user does next.
    m_ui->ReportTime->setTime(LocationSettings::ReportTime());
    showLogo();
    // Must follow every setText above; otherwise an untouched dialog would ask to save on cancel.
    m_changed = false;
    exec();
    return m_saved;
}

void LocationInfo::showLogo()
{
    const QString logo = SettingsFile::instance().GetFileValue(SettingsKeys::LocationLogo);
    m_ui->lblLogo->setText(logo.isEmpty() ? QStringLiteral("(no logo)") : logo);
}

void LocationInfo::oncmdLogoClicked()
{
    // Reset before each selection, so the dialog starts in the program folder even after another
    // dialog moved the shared folder.
    FileDialogs::setFolder(m_programFolder);
    const QString chosen
        = FileDialogs::ShowOpenFileDialog(this, QString(), kLogoFilter, kLogoTitle);
    if (chosen.isEmpty())
        return;
    // Kept at once, whether the rest is saved or not.
    QString refusal;
    // On refusal the message explains why, and the label keeps showing the previous logo.
    if (!LocationSettings::SetLogo(chosen, SettingsFile::instance(), &refusal)) {
        Messages::warning(this, refusal);
        return;
    }
    showLogo();
}

bool LocationInfo::save()
{
    // A name that is empty or only blanks needs a Yes to go on; No or closing the question returns
    // focus to the name and keeps the dialog open.
    if (m_ui->txtName->text().trimmed().isEmpty()
        && Messages::question(this, kNoNameQuestion) != QMessageBox::Yes) {
        m_ui->txtName->setFocus();
        return false;
    }
    LocationSettings::LocationDetails details;
    details.name = m_ui->txtName->text();
    details.address = m_ui->txtStreet->text();
    details.city = m_ui->txtCity->text();
    details.state = m_ui->txtState->text();
    details.zip = m_ui->txtZip->text();
    details.country = m_ui->txtCountry->text();
    details.phone = m_ui->txtPhone->text();
    details.ext = m_ui->txtExt->text();
    details.fax = m_ui->txtFax->text();
    details.contact = m_ui->txtContact->text();
    details.parent = m_ui->txtParent->text();
    // Unlike the address fields, these two are trimmed before being checked and stored, so
    // surrounding blanks never reach the chain settings.
    const QString siteCode = m_ui->txtSiteCode->text().trimmed();
    const QString chainDatabase = m_ui->txtChainDatabase->text().trimmed();
    // An empty refusal means both values are acceptable.
    QString refusal = ChainSettings::Refusal(siteCode, chainDatabase);
    if (!refusal.isEmpty()) {
        Messages::warning(this, refusal);
        (ChainSettings::SiteCodeRefusal(siteCode).isEmpty() ? m_ui->txtChainDatabase
                                                            : m_ui->txtSiteCode)
            ->setFocus();
        return false;
    }
    // The details are stored first; when they are refused, neither the chain values nor the report
    // time are stored.
    if (!LocationSettings::Store(details, SettingsFile::instance(), &refusal)) {
        Messages::warning(this, refusal);
        return false;
    }
    ChainSettings::Store(siteCode, chainDatabase, SettingsFile::instance());
    LocationSettings::SetReportTime(m_ui->ReportTime->time());
    m_saved = true;
    m_changed = false;
    accept();
    return true;
}

void LocationInfo::reject()
{
    // Unchanged text closes at once. With changes, No closes without storing, and Yes hands over
    // to save, which closes only when storing succeeds.
    if (m_changed
        && Messages::question(
               this, kSaveQuestion, Messages::YesNo, QMessageBox::NoButton, kSaveTitle)
            == QMessageBox::Yes) {
        // Closes when the values were stored; stays open to let the user mend what was refused.
        save();
        return;
    }
    QDialog::reject();
}
