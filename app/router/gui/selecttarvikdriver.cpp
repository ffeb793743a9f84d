/*
 * Lets the user pick a Tarvik driver from a tree of routers and their clients, then stores the
 * choice after emptying the event data. ShowForm asks the router for the local active clients,
 * then for all routers and all clients. It builds a tree with the local router's drivers under one
 * root and every other router, with its drivers, under an Entire Network root. addNode keeps keys
 * unique through m_nodes, and only nodes tagged DRIVER can be accepted. RunSelectDriverCommand
 * runs the dialog between a confirmation and the deletion of the event data, then writes the new
 * driver's ID and name to the settings.
 */
#include "router/gui/selecttarvikdriver.h"
#include "ui_selecttarvikdriver.h"

#include "core/progress.h"
#include "core/settingsfile.h"
#include "core/settingskeys.h"
#include "core/valuetext.h"
#include "events/eventlog.h"
#include "router/connectionsettings.h"
#include "router/responsedata.h"
#include "router/serverconnection.h"
#include "router/serverconnectionheader.h"
#include "ui/messages.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QtMath>

#include <limits>

using ServerConnectionHeader::GetItem;

namespace {

const QString kLocalKey = QStringLiteral("LOCAL");
const QString kNetworkKey = QStringLiteral("NETWORK");
const QString kDriverTag = QStringLiteral("DRIVER");
// Client records carry their type as a number; isTarvik compares its numeric value with this one.
constexpr double kTarvikClientType = 3;
// Indexes into m_wideImageList, whose slot 0 is an empty icon.
constexpr int kWorldImage = 1;
constexpr int kNetworkImage = 2;
constexpr int kTarvikImage = 3;
// Key suffixes: record number plus these, four digits while the lists keep to their limits.
constexpr int kLocalSuffixBase = 2000;
// A driver key is its ID followed by the record number plus a base. ID X in local record 7 gives
// X2007, and in remote record 12 gives X1012, so the same ID listed twice still gets distinct
// keys. onAcceptClicked chops the kSuffixLength digits off again.
constexpr int kRemoteSuffixBase = 1000;
constexpr int kSuffixLength = 4;
// The smallest outer size of the window, in twips: the three buttons side by side without
// touching, and a few rows of the tree.
constexpr int kMinWidth = 5400;
constexpr int kMinHeight = 3000;

const QString kDeleteQuestion = QStringLiteral(
    "Selecting a new Tarvik Driver will cause all event data in the Event Log database to be "
    "deleted.  Are you sure you want to select a new Tarvik Driver?");

// Walks the records of \a data up to the first empty one, at most \a limit of them, and moves
// the progress bar from \a progressFrom over \a progressSpan as the data is read.
template <typename Visit>
void forEachRecord(const QString &data, int limit, int progressFrom, int progressSpan, Visit visit)
{
    // Records are numbered from 1 for visit and for the limit. Progress counts the characters of
    // the records visited against data.size(): half the text read with from 25 and span 25 gives
    // 25 + qRound(12.5) = 38. The division is reached only after a non-empty record, so
    // data.size() is not zero there.
    const QList<QStringView> records
        = ServerConnectionHeader::splitFields(data, ServerConnectionHeader::RecordToken);
    qsizetype count = 0;
    for (int r = 1; r <= records.size() && r <= limit; ++r) {
        const QStringView record = records.at(r - 1);
        if (record.isEmpty())
            break;
        visit(record, r);
        count += record.size();
        Progress::current().SetProgress(
            progressFrom + qRound(double(count) / double(data.size()) * progressSpan));
    }
}

bool isTarvik(QStringView typeItem)
{
    return ValueText::numericValue(typeItem) == kTarvikClientType;
}

// The three pictures of the tree, 32 by 16, drawn at the screen's pixel ratio.
QIcon picture(void (*draw)(QPainter &))
{
    // Without an application object the picture is drawn at ratio 1. The pixmap is rounded up to
    // whole device pixels and told its ratio, so painting uses the 32 by 16 logical coordinates.
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(qCeil(32 * ratio), qCeil(16 * ratio));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    painter.end();
    return QIcon(pixmap);
}

// The whole network: a globe.
void drawWorld(QPainter &p)
{
    // The 13-wide globe starting at x 9.5 is centred on x 16 and y 8, the middle of the 32 by 16
    // picture.
    const QRectF globe(9.5, 1.5, 13, 13);
    QRadialGradient sea(globe.center() - QPointF(2, 2), 8);
    sea.setColorAt(0, QColor(140, 200, 255));
    sea.setColorAt(1, QColor(30, 100, 200));
    p.setPen(QPen(QColor(20, 60, 130), 1));
    p.setBrush(sea);
    p.drawEllipse(globe);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 160, 70));
    p.drawEllipse(QRectF(11.5, 4, 5, 4));
    p.drawEllipse(QRectF(15, 8.5, 5, 4.5));
    p.drawEllipse(QRectF(18, 3.5, 2.5, 2.5));
    p.setPen(QPen(QColor(255, 255, 255, 110), 0.8));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(13, 1.5, 6, 13));
    p.drawLine(QPointF(9.5, 8), QPointF(22.5, 8));
}

// A router: a box with its lights and two aerials.
void drawNetwork(QPainter &p)
{
    p.setPen(QPen(QColor(40, 40, 50), 1.2));
    p.drawLine(QPointF(9, 6), QPointF(7, 1));
    p.drawLine(QPointF(23, 6), QPointF(25, 1));
    QLinearGradient face(0, 6, 0, 14);
    face.setColorAt(0, QColor(110, 120, 140));
    face.setColorAt(1, QColor(55, 60, 75));
    p.setPen(QPen(QColor(30, 30, 40), 1));
    p.setBrush(face);
    p.drawRoundedRect(QRectF(3.5, 6.5, 25, 8), 2, 2);
    p.setPen(Qt::NoPen);
    // Four lights at x 7, 11, 15 and 19; the last is amber, the others green.
    for (int i = 0; i < 4; ++i) {
        p.setBrush(i == 3 ? QColor(255, 190, 40) : QColor(90, 230, 90));
        p.drawEllipse(QRectF(7 + 4 * i, 9.5, 2.5, 2.5));
    }
}

// A Tarvik driver: an automation unit with a film reel and its display.
void drawTarvik(QPainter &p)
{
    QLinearGradient face(0, 2, 0, 15);
    face.setColorAt(0, QColor(70, 70, 78));
    face.setColorAt(1, QColor(25, 25, 30));
    p.setPen(QPen(QColor(10, 10, 12), 1));
    p.setBrush(face);
    p.drawRoundedRect(QRectF(1.5, 2.5, 29, 12), 2, 2);
    p.setPen(QPen(QColor(200, 200, 210), 1));
    p.setBrush(QColor(150, 150, 160));
    p.drawEllipse(QRectF(3.5, 3.5, 10, 10));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 40, 48));
    for (const QPointF &hole : { QPointF(8.5, 5.8), QPointF(6.2, 9.8), QPointF(10.8, 9.8) })
        p.drawEllipse(hole, 1.4, 1.4);
    p.setBrush(QColor(60, 220, 120));
    p.drawRect(QRectF(16, 5, 12, 4));
    p.setBrush(QColor(230, 60, 50));
    p.drawEllipse(QRectF(16, 10.5, 2.5, 2.5));
}

} // namespace

// m_wideImageList starts with an empty icon, so kWorldImage, kNetworkImage and kTarvikImage index
// the pictures directly.
SelectTarvikDriver::SelectTarvikDriver(ServerConnection &router, QWidget *owner)
    : QDialog(owner)
    , m_router(router)
    , m_ui(std::make_unique<Ui::SelectTarvikDriver>())
    , m_wideImageList { QIcon(), picture(drawWorld), picture(drawNetwork), picture(drawTarvik) }
{
    m_ui->setupUi(this);
    m_ui->DriverList->setIconSize(QSize(32, 16));
    // Accept is enabled only while a driver node is selected. A double-click on any node goes
    // through onAcceptClicked, which ignores nodes that are not drivers.
    connect(m_ui->DriverList, &QTreeWidget::itemSelectionChanged, this,
        &SelectTarvikDriver::updateAcceptButton);
    connect(m_ui->DriverList, &QTreeWidget::itemDoubleClicked, this,
        &SelectTarvikDriver::onAcceptClicked);
    connect(m_ui->AcceptButton, &QPushButton::clicked, this, &SelectTarvikDriver::onAcceptClicked);
    connect(m_ui->CancelButton, &QPushButton::clicked, this, &SelectTarvikDriver::reject);
}

SelectTarvikDriver::~SelectTarvikDriver() = default;

bool SelectTarvikDriver::ShowForm()
{
    // Reset so that a cancelled dialog reports false.
    m_selected = false;
    Progress &progress = Progress::current();
    // The progress window stands while the three requests run: the local clients move the bar over
    // 0 to 25, the router list over 25 to 50 and the remote clients over 50 to 100.
    progress.Display(QStringLiteral("Getting Halden Tarvik Driver Information"), false);
    FillLocalDrivers(
        m_router.SendRequest(kLocalKey, QStringLiteral("ENUMERATE ACTIVE CLIENTS"), QString()));
    GetRemoteDrivers();
    progress.Close();

    int width = 0;
    int height = 0;
    // The layout is recorded after the tree is filled; resizeEvent hands m_layout to ResizeForm.
    FormResize::RecordLayout(this, width, height, m_layout);
    m_ui->DriverList->expandAll();
    m_ui->DriverList->setFocus();
    updateAcceptButton();
    exec();
    return m_selected;
}

void SelectTarvikDriver::FillLocalDrivers(const ResponseData &clients)
{
    // On an error the user is warned and the tree is left as it is; GetRemoteDrivers still runs
    // afterwards.
    if (clients.ErrorCode() != 0) {
        Messages::warning(this,
            QStringLiteral("Could not get Tarvik driver information.") + QStringLiteral("\r\n")
                + clients.ErrorText());
        return;
    }
    if (clients.Data().isEmpty())
        return;
    // The tree and both key maps are cleared only once there is data to fill them with.
    m_ui->DriverList->clear();
    m_nodes.clear();
    m_routerNodes.clear();
    QTreeWidgetItem *local = addNode(
        nullptr, kLocalKey, clients.FromRouterName() + QStringLiteral(" (Local)"), kNetworkImage);
    forEachRecord(clients.Data(), MaxLocalDrivers, 0, 25, [&](QStringView record, int r) {
        // In local client records, item 1 is the ID, 2 the name and 3 the type. Clients that are
        // not Tarvik, and records without an ID, add nothing.
        if (!isTarvik(GetItem(record, 3)))
            return;
        const QString id = GetItem(record, 1);
        if (!id.isEmpty())
            addNode(local, id + QString::number(r + kLocalSuffixBase), GetItem(record, 2),
                kTarvikImage, kDriverTag);
    });
}

void SelectTarvikDriver::GetRemoteDrivers()
{
    const ResponseData routers = m_router.SendRequest(
        QStringLiteral("REMOTE"), QStringLiteral("ENUMERATE ALL ROUTERS"), QString());
    // Error 102 gets its own text, and any other error shows the router's text. Either way the
    // Entire Network root stands without children.
    if (routers.ErrorCode() == 102) {
        addNode(nullptr, kNetworkKey,
            QStringLiteral("Entire Network - Halden Location Server not found"), kWorldImage);
        return;
    }
    if (routers.ErrorCode() != 0) {
        addNode(nullptr, kNetworkKey, QStringLiteral("Entire Network - ") + routers.ErrorText(),
            kWorldImage);
        return;
    }
    QTreeWidgetItem *network
        = addNode(nullptr, kNetworkKey, QStringLiteral("Entire Network"), kWorldImage);
    // Without its root the network part cannot be shown (another root took the key).
    if (!network)
        return;
    // The own router is skipped here and in the client list below, since its drivers already stand
    // under the local root.
    const QString ownRouter = m_router.RouterID();
    forEachRecord(
        routers.Data(), std::numeric_limits<int>::max(), 25, 25, [&](QStringView record, int) {
            const QString id = GetItem(record, 1);
            if (id == ownRouter)
                return;
            // Routers are remembered by ID so the client records below can find their parent. A
            // router whose ID is already a key gets no node, and its clients are dropped.
            if (QTreeWidgetItem *node = addNode(network, id, GetItem(record, 2), kNetworkImage))
                m_routerNodes.insert(id, node);
        });

    const QString any = QStringLiteral("-1") + ServerConnectionHeader::ItemToken;
    const ResponseData clients = m_router.SendRequest(QStringLiteral("REMOTE"),
        QStringLiteral("ENUMERATE ALL CLIENTS"), any + any + ServerConnectionHeader::RecordToken);
    // If the client list cannot be had, the routers stay without children and no warning is shown.
    if (clients.ErrorCode() != 0)
        return;
    forEachRecord(clients.Data(), MaxRemoteClients, 50, 50, [&](QStringView record, int r) {
        // In remote client records, item 1 is the router ID, 2 the client ID, 3 the name and 4 the
        // type.
        const QString routerId = GetItem(record, 1);
        if (!isTarvik(GetItem(record, 4)) || routerId == ownRouter)
            return;
        QTreeWidgetItem *parent = m_routerNodes.value(routerId);
        const QString id = GetItem(record, 2);
        if (parent && !id.isEmpty())
            addNode(parent, id + QString::number(r + kRemoteSuffixBase), GetItem(record, 3),
                kTarvikImage, kDriverTag);
    });
}

QTreeWidgetItem *SelectTarvikDriver::addNode(
    QTreeWidgetItem *parent, const QString &key, const QString &text, int image, const QString &tag)
{
    // An empty or already used key yields nullptr and no node, so the first node with a key keeps
    // it. Callers check the result before using it as a parent.
    if (key.isEmpty() || m_nodes.contains(key))
        return nullptr;
    auto *node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_ui->DriverList);
    node->setText(0, text);
    // QList::value gives an empty icon for an index outside the list.
    node->setIcon(0, m_wideImageList.value(image));
    node->setData(0, KeyRole, key);
    // Only driver nodes get a tag; selectedDriver looks for it.
    if (!tag.isEmpty())
        node->setData(0, TagRole, tag);
    m_nodes.insert(key, node);
    return node;
}

QTreeWidgetItem *SelectTarvikDriver::selectedDriver() const
{
    const QList<QTreeWidgetItem *> selected = m_ui->DriverList->selectedItems();
    // Only the first selected item counts.
    if (selected.isEmpty() || selected.first()->data(0, TagRole).toString() != kDriverTag)
        return nullptr;
    return selected.first();
}

void SelectTarvikDriver::updateAcceptButton()
{
    m_ui->AcceptButton->setEnabled(selectedDriver() != nullptr);
}

void SelectTarvikDriver::onAcceptClicked()
{
    const QTreeWidgetItem *driver = selectedDriver();
    // m_selected keeps a repeated accept from overwriting the values already chosen.
    if (!driver || m_selected)
        return;
    m_driverClientId = driver->data(0, KeyRole).toString().chopped(kSuffixLength);
    m_driverName = driver->text(0);
    // The router name is the parent node's text, which for a local driver ends in (Local).
    m_routerName = driver->parent() ? driver->parent()->text(0) : QString();
    m_selected = true;
    accept();
}

// Applies the layout recorded in ShowForm at the new size, passing the minimum from kMinWidth and
// kMinHeight.
void SelectTarvikDriver::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    FormResize::ResizeForm(this, kMinWidth, kMinHeight, m_layout);
}

bool SelectTarvikDriver::RunSelectDriverCommand(
    QWidget *owner, ServerConnection &router, const std::function<bool()> &saveSettings)
{
    // Any answer but Yes, including Cancel and closing the box, stops before the dialog opens.
    // With no stored driver ID, no question is asked.
    SettingsFile &settings = SettingsFile::instance();
    // Giving up the stored driver throws its events away: the user must mean it. No is the
    // default, so a hurried Enter keeps the data.
    if (!settings.GetFileValue(SettingsKeys::TarvikDriverID).isEmpty()
        && Messages::question(owner, kDeleteQuestion, Messages::YesNoCancel, QMessageBox::No)
            != QMessageBox::Yes)
        return false;

    QString driverId;
    QString driverName;
    {
        SelectTarvikDriver dialog(router, owner);
        if (!dialog.ShowForm())
            return false;
        driverId = dialog.DriverClientID();
        driverName = dialog.DriverName();
    }
    // A driver that the settings file cannot hold would leave the old one stored over emptied
    // tables; refuse it before anything is deleted.
    if (const QString refusal = ConnectionSettings::DriverRefusal(driverId, driverName);
        !refusal.isEmpty()) {
        Messages::warning(owner, refusal);
        return false;
    }

    // Deleting comes before storing the new ID, so a failed delete leaves the old driver in the
    // settings.
    if (!EventLog::DeleteDriverData()) {
        Messages::warning(owner,
            QStringLiteral("The event data of the local database could not be deleted. The "
                           "Tarvik driver was not changed."));
        return false;
    }
    Progress &progress = Progress::current();
    progress.SetProgress(100);
    // The new values are set before saveSettings writes the file; a null saveSettings counts as
    // saved.
    settings.SetFileValue(SettingsKeys::TarvikDriverID, driverId);
    settings.SetFileValue(SettingsKeys::TarvikDriverName, driverName);
    const bool saved = !saveSettings || saveSettings();
    progress.Close();
    if (!saved)
        Messages::warning(owner,
            QStringLiteral("The new Tarvik driver is selected, but the settings file could not "
                           "be written."));
    // True whenever the data was deleted, also when the file could not be written, since the new
    // driver is set in the settings by then.
    return true;
}
