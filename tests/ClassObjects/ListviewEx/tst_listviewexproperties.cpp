/*
 * Exercises ListviewEx's properties without drawing it: a new instance's defaults, setters that
 * emit propertyChanged, values the setters refuse, and saving to and loading from a
 * MemoryPropertyBag. The bag tests show that WriteProperties stores only values that differ from
 * their write defaults, always in one fixed order. ReadProperties has read defaults of its own, so
 * a value can change on a round trip. The last tests reach the control through ControlFactory and
 * through QMetaObject::invokeMethod, as code holding a plain QObject would.
 */
#include "../../../ClassObjects/controlfactory.h"
#include "listviewex.h"
#include "propertybag.h"

#include <QSignalSpy>
#include <QTest>

class TestListviewExProperties : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void newInstanceDefaults();
    void settersNotify_data();
    void settersNotify();
    void refusedValues();
    void saveOrderAndWriteDefaults();
    void emptyBagWritesOnlyTheFontSize();
    void roundTrip();
    void unusableStoredValuesReadAsDefaults();
    void namesMatchWithoutCase();
    void createdByProgrammaticIdentifier();
    void methodsCalledByName();
};

void TestListviewExProperties::newInstanceDefaults()
{
    QWidget container;
    QFont font = container.font();
    font.setPointSizeF(11.5);
    container.setFont(font);
    // The grid takes its font size from its container, here 11.5 points.
    ListviewEx grid(&container);
    QCOMPARE(grid.BackColor(), SystemColor(5));
    QCOMPARE(grid.ForeColor(), SystemColor(8));
    QCOMPARE(grid.BorderStyle(), 1);
    QVERIFY(grid.Enabled());
    QCOMPARE(grid.FontSize(), 11.5); // the container's
    QVERIFY(grid.FontTransparent());
    QVERIFY(!grid.FullRowSelect());
    QVERIFY(!grid.GridLines());
    QCOMPARE(grid.GridLineIncrement(), 1);
    QCOMPARE(grid.GridColor(), SystemColor(0));
    QVERIFY(!grid.MultiSelect());
    QCOMPARE(grid.MousePointer(), 0);
    QCOMPARE(grid.Columns()->Count(), 0);
    QCOMPARE(grid.Rows()->Count(), 0);
    QCOMPARE(grid.SelectedRow(), nullptr);
    QCOMPARE(grid.SelectedCell(), nullptr);
    // Never smaller than 2000 by 1000 twips.
    grid.resize(10, 10);
    // 2000 twips at 96 DPI is 2000 / 15 = 133.3, rounded to 133 pixels.
    QCOMPARE(grid.width(), qRound(2000 / (1440.0 / grid.logicalDpiX())));
}

// Each row sets a property by name. The grid must read the same value back and, except for
// GridColor, emit propertyChanged once with the property's name.
void TestListviewExProperties::settersNotify_data()
{
    QTest::addColumn<QString>("property");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("notifies");

    QTest::newRow("BackColor") << QStringLiteral("BackColor") << QVariant(0x123456) << true;
    QTest::newRow("ForeColor") << QStringLiteral("ForeColor") << QVariant(0xFF) << true;
    QTest::newRow("BorderStyle") << QStringLiteral("BorderStyle") << QVariant(0) << true;
    QTest::newRow("Enabled") << QStringLiteral("Enabled") << QVariant(false) << true;
    QTest::newRow("FontName") << QStringLiteral("FontName") << QVariant(QStringLiteral("Serif"))
                              << true;
    QTest::newRow("FontSize") << QStringLiteral("FontSize") << QVariant(12.0) << true;
    QTest::newRow("FontTransparent")
        << QStringLiteral("FontTransparent") << QVariant(false) << true;
    QTest::newRow("FullRowSelect") << QStringLiteral("FullRowSelect") << QVariant(true) << true;
    QTest::newRow("GridLines") << QStringLiteral("GridLines") << QVariant(true) << true;
    QTest::newRow("GridLineIncrement")
        << QStringLiteral("GridLineIncrement") << QVariant(4) << true;
    QTest::newRow("MultiSelect") << QStringLiteral("MultiSelect") << QVariant(true) << true;
    QTest::newRow("MousePointer") << QStringLiteral("MousePointer") << QVariant(11) << true;
    QTest::newRow("GridColor is only stored")
        << QStringLiteral("GridColor") << QVariant(0xFF00) << false;
}

void TestListviewExProperties::settersNotify()
{
    QFETCH(QString, property);
    QFETCH(QVariant, value);
    QFETCH(bool, notifies);

    ListviewEx grid;
    QSignalSpy changes(&grid, &ListviewEx::propertyChanged);
    // setProperty returns true only for a declared, writable property, so a misspelt name fails
    // here instead of quietly adding a dynamic property.
    QVERIFY(grid.setProperty(property.toLatin1(), value));
    QCOMPARE(grid.property(property.toLatin1()), value);
    QCOMPARE(changes.count(), notifies ? 1 : 0);
    if (notifies)
        QCOMPARE(changes.at(0).at(0).toString(), property);
}

// A refused value leaves the previous one in place. Every value checked here is the new instance's
// default, so each refusal reads back as that default.
void TestListviewExProperties::refusedValues()
{
    ListviewEx grid;
    for (int increment : { 0, -5 }) {
        grid.SetGridLineIncrement(increment);
        QCOMPARE(grid.GridLineIncrement(), 1);
    }
    grid.SetBorderStyle(7);
    QCOMPARE(grid.BorderStyle(), 1);
    grid.SetMousePointer(99);
    QCOMPARE(grid.MousePointer(), 0);
    const double size = grid.FontSize();
    grid.SetFontSize(-2);
    QCOMPARE(grid.FontSize(), size);
    grid.Columns()->Add();
    grid.Columns()->Item(1)->SetWidth(-30);
    // 1500 twips, the new column's width, which is 100 pixels at 15 twips per pixel.
    QCOMPARE(grid.Columns()->Item(1)->Width(), 1500);
}

void TestListviewExProperties::saveOrderAndWriteDefaults()
{
    ListviewEx grid;
    grid.SetFontName(QStringLiteral("MS Sans Serif"));
    grid.SetFontSize(8.25);
    grid.SetFullRowSelect(true);
    MemoryPropertyBag bag;
    grid.WriteProperties(bag);
    // The new instance's fore colour differs from the write default, and so do 8.25 and 1.
    QCOMPARE(bag.names(),
        QStringList({ QStringLiteral("ForeColor"), QStringLiteral("FontSize"),
            QStringLiteral("FullRowSelect"), QStringLiteral("GridIncrement") }));
    // The stored value is the new instance's increment of 1.
    QCOMPARE(bag.ReadProperty(QStringLiteral("GridIncrement"), 0).toInt(), 1);

    grid.SetBackColor(0x10);
    grid.SetMultiSelect(true);
    grid.SetGridColor(0x20);
    grid.SetMousePointer(3);
    // 8 is FontSize's write default, so this second write removes FontSize from the bag, while
    // BackColor, MultiSelect, GridColor and MousePointer are added.
    grid.SetFontSize(8);
    grid.WriteProperties(bag);
    // Names come back in the control's save order, the same as in roundTrip, not in the order they
    // entered the bag: BackColor, written last, is first.
    QCOMPARE(bag.names(),
        QStringList({ QStringLiteral("BackColor"), QStringLiteral("ForeColor"),
            QStringLiteral("FullRowSelect"), QStringLiteral("GridIncrement"),
            QStringLiteral("GridColor"), QStringLiteral("MultiSelect"),
            QStringLiteral("MousePointer") }));
}

void TestListviewExProperties::emptyBagWritesOnlyTheFontSize()
{
    ListviewEx grid;
    // An empty bag applies the read defaults, which differ from a new instance's: another font and
    // fore colour, and increment 0, which SetGridLineIncrement would refuse.
    grid.ReadProperties(MemoryPropertyBag());
    QCOMPARE(grid.FontName(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(grid.FontSize(), 8.25);
    QCOMPARE(grid.ForeColor(), SystemColor(18));
    QCOMPARE(grid.GridLineIncrement(), 0);
    MemoryPropertyBag saved;
    grid.WriteProperties(saved);
    // Of these, only 8.25 differs from its write default of 8. The increment 0 equals
    // GridIncrement's write default, which is why saveOrderAndWriteDefaults writes it when it is
    // 1.
    QCOMPARE(saved.names(), QStringList({ QStringLiteral("FontSize") }));
}

void TestListviewExProperties::roundTrip()
{
    ListviewEx first;
    first.SetBackColor(SystemColor(15));
    first.SetForeColor(0x00FF00);
    first.SetBorderStyle(0);
    first.SetEnabled(false);
    first.SetFontName(QStringLiteral("Serif"));
    first.SetFontSize(8);
    first.SetFontTransparent(false);
    first.SetGridLines(true);
    first.SetGridLineIncrement(3);
    first.SetGridColor(0x808080);
    first.SetMultiSelect(true);
    first.SetMousePointer(11);
    MemoryPropertyBag bag;
    first.WriteProperties(bag);
    QVERIFY(!bag.contains(QStringLiteral("FontSize"))); // 8 is the write default

    ListviewEx second;
    QSignalSpy changes(&second, &ListviewEx::propertyChanged);
    second.ReadProperties(bag);
    QCOMPARE(second.BackColor(), SystemColor(15));
    QCOMPARE(second.ForeColor(), 0x00FF00);
    QCOMPARE(second.BorderStyle(), 0);
    QVERIFY(!second.Enabled());
    QCOMPARE(second.FontName(), QStringLiteral("Serif"));
    // FontSize was missing from the bag, so it reads as the read default 8.25, not the 8 that was
    // set.
    QCOMPARE(second.FontSize(), 8.25);
    QVERIFY(!second.FontTransparent());
    QVERIFY(second.GridLines());
    QCOMPARE(second.GridLineIncrement(), 3);
    QCOMPARE(second.GridColor(), 0x808080);
    QVERIFY(second.MultiSelect());
    QCOMPARE(second.MousePointer(), 11);
    MemoryPropertyBag again;
    second.WriteProperties(again);
    // 8.25 now differs from the write default, so the second save stores one more name than the
    // first: every property, in save order.
    QCOMPARE(again.names(),
        QString::fromLatin1("BackColor ForeColor BorderStyle Enabled FontName FontSize "
                            "FontTransparent GridLines GridIncrement GridColor MultiSelect "
                            "MousePointer")
            .split(u' '));
}

void TestListviewExProperties::unusableStoredValuesReadAsDefaults()
{
    MemoryPropertyBag bag;
    // A string colour, a negative size, and a style and pointer out of range each fall back to a
    // default instead of failing the read.
    bag.WriteProperty(QStringLiteral("BackColor"), QStringLiteral("red"), {});
    bag.WriteProperty(QStringLiteral("FontSize"), -3.0, {});
    bag.WriteProperty(QStringLiteral("BorderStyle"), 7, {});
    bag.WriteProperty(QStringLiteral("MousePointer"), 500, {});
    bag.WriteProperty(QStringLiteral("GridColor"), QVariant(qint64(0x80000010u)), {});
    ListviewEx grid;
    grid.ReadProperties(bag);
    QCOMPARE(grid.BackColor(), SystemColor(5));
    QCOMPARE(grid.FontSize(), 8.25);
    QCOMPARE(grid.BorderStyle(), 1);
    QCOMPARE(grid.MousePointer(), 0);
    QCOMPARE(grid.GridColor(), SystemColor(16)); // written unsigned, read as the same colour
}

void TestListviewExProperties::namesMatchWithoutCase()
{
    MemoryPropertyBag bag;
    bag.WriteProperty(QStringLiteral("fullrowselect"), true, false);
    bag.WriteProperty(QStringLiteral("GRIDINCREMENT"), 5, 0);
    // Bag lookups ignore case, so the grid's reader also finds fullrowselect and GRIDINCREMENT.
    QCOMPARE(bag.ReadProperty(QStringLiteral("FullRowSelect"), false), QVariant(true));
    ListviewEx grid;
    grid.ReadProperties(bag);
    QVERIFY(grid.FullRowSelect());
    QCOMPARE(grid.GridLineIncrement(), 5);
    // Writing a default removes what was stored under any spelling.
    bag.WriteProperty(QStringLiteral("FullRowSelect"), false, false);
    QVERIFY(!bag.contains(QStringLiteral("fullROWselect")));
}

void TestListviewExProperties::createdByProgrammaticIdentifier()
{
    registerTessel();
    QWidget form;
    // The identifier resolves in a mixed case, and the widget given becomes the control's parent
    // widget.
    QWidget *control = ControlFactory::create(QStringLiteral("tessel.LISTVIEWEX"), &form);
    auto *grid = qobject_cast<ListviewEx *>(control);
    QVERIFY(grid);
    QCOMPARE(grid->parentWidget(), &form);
    // An unknown identifier yields nullptr.
    QCOMPARE(ControlFactory::create(QStringLiteral("Tessel.Nothing")), nullptr);
}

// A caller that holds the control as a plain object, as the factory hands it out, reaches the
// control's and the collections' methods by name.
void TestListviewExProperties::methodsCalledByName()
{
    ListviewEx grid;
    QObject *control = &grid;
    Columns *columns = nullptr;
    // invokeMethod succeeds only for methods the meta-object knows, so each call checks that the
    // method is invocable by name as well as its result.
    QVERIFY(QMetaObject::invokeMethod(control, "Columns", Q_RETURN_ARG(Columns *, columns)));
    QCOMPARE(columns, grid.Columns());

    ListColumn *column = nullptr;
    QVERIFY(
        QMetaObject::invokeMethod(columns, "Add", Q_RETURN_ARG(ListColumn *, column), Q_ARG(int, 0),
            Q_ARG(QString, QStringLiteral("when")), Q_ARG(QString, QStringLiteral("When"))));
    QVERIFY(column);
    QCOMPARE(column->Name(), QStringLiteral("When"));
    // A second key that differs only in case is refused: Add returns nullptr and LastError reports
    // number 457.
    QVERIFY(QMetaObject::invokeMethod(columns, "Add", Q_RETURN_ARG(ListColumn *, column),
        Q_ARG(int, 0), Q_ARG(QString, QStringLiteral("WHEN"))));
    QCOMPARE(column, nullptr);
    TesselError error;
    QVERIFY(QMetaObject::invokeMethod(columns, "LastError", Q_RETURN_ARG(TesselError, error)));
    const QMetaObject &fields = TesselError::staticMetaObject;
    // TesselError is a gadget, so its Number property is read through the static meta-object on
    // the value itself.
    QCOMPARE(fields.property(fields.indexOfProperty("Number")).readOnGadget(&error).toInt(), 457);

    int count = 0;
    QVERIFY(QMetaObject::invokeMethod(columns, "Count", Q_RETURN_ARG(int, count)));
    // The refused column was not added.
    QCOMPARE(count, 1);
    bool resorted = true;
    QVERIFY(QMetaObject::invokeMethod(control, "ReSort", Q_RETURN_ARG(bool, resorted)));
    QVERIFY(!resorted);
}

QTEST_MAIN(TestListviewExProperties)
#include "tst_listviewexproperties.moc"
