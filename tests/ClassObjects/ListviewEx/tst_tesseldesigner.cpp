/*
 * Loads the grid's designer plugin from the path TESSEL_DESIGNER_PLUGIN, set at build time, and
 * checks what it offers: name, include file, not a container, XML naming the class, and a widget
 * under the given parent. A second test builds a small form through QUiLoader with only the
 * plugin's folder searched, showing that a form naming ListviewEx gets a real grid with its
 * properties set.
 */
#include "listviewex.h"

#include <QBuffer>
#include <QFileInfo>
#include <QPluginLoader>
#include <QTest>
#include <QUiLoader>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>

class TestTesselDesigner : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pluginOffersTheGrid();
    void formsPlaceTheGrid();
};

void TestTesselDesigner::pluginOffersTheGrid()
{
    QPluginLoader loader(QStringLiteral(TESSEL_DESIGNER_PLUGIN));
    QVERIFY2(loader.load(), qPrintable(loader.errorString()));
    auto *plugin = qobject_cast<QDesignerCustomWidgetInterface *>(loader.instance());
    QVERIFY(plugin);
    QCOMPARE(plugin->name(), QStringLiteral("ListviewEx"));
    QCOMPARE(plugin->includeFile(), QStringLiteral("listviewex.h"));
    QVERIFY(!plugin->isContainer());
    // The XML must name the class, so that forms save dropped grids as ListviewEx.
    QVERIFY(plugin->domXml().contains(QLatin1String("class=\"ListviewEx\"")));
    QWidget parent;
    auto *grid = qobject_cast<ListviewEx *>(plugin->createWidget(&parent));
    QVERIFY(grid);
    QCOMPARE(grid->parentWidget(), &parent);
}

// A form names the grid by class, as the program's forms do; QUiLoader builds it through the
// plugin, at run time and so not in design mode.
void TestTesselDesigner::formsPlaceTheGrid()
{
    QUiLoader loader;
    // Only the plugin's own folder is searched, so a copy installed elsewhere cannot make the test
    // pass.
    loader.clearPluginPaths();
    loader.addPluginPath(QFileInfo(QStringLiteral(TESSEL_DESIGNER_PLUGIN)).absolutePath());
    QVERIFY2(loader.availableWidgets().contains(QStringLiteral("ListviewEx")),
        qPrintable(loader.availableWidgets().join(u' ')));
    QByteArray form(R"(<ui version="4.0">
 <class>Form</class>
 <widget class="QWidget" name="Form">
  <widget class="ListviewEx" name="PhoneBook">
   <property name="FullRowSelect"><bool>true</bool></property>
   <property name="GridLineIncrement"><number>1</number></property>
  </widget>
 </widget>
</ui>
)");
    QBuffer buffer(&form);
    // load returns the form's top widget, which owns the grid; unique_ptr deletes both when the
    // test ends.
    std::unique_ptr<QWidget> widget(loader.load(&buffer));
    QVERIFY2(widget, qPrintable(loader.errorString()));
    auto *grid = widget->findChild<ListviewEx *>(QStringLiteral("PhoneBook"));
    QVERIFY(grid);
    QVERIFY(grid->FullRowSelect());
    QVERIFY(!grid->designMode());
}

QTEST_MAIN(TestTesselDesigner)
#include "tst_tesseldesigner.moc"
