/*
 * Answers Qt Designer's custom-widget queries for ListviewEx with fixed strings, and builds the
 * grid when a form needs one. initialize only records that it ran and whether a Designer core was
 * passed; createWidget reads that flag, so a grid built inside Designer after initialization draws
 * its placeholder name instead of content.
 */
#include "listviewexplugin.h"

#include "listviewex.h"

ListviewExPlugin::ListviewExPlugin(QObject *parent)
    : QObject(parent)
{
}

QString ListviewExPlugin::name() const
{
    return QStringLiteral("ListviewEx");
}

QString ListviewExPlugin::group() const
{
    return QStringLiteral("Tessel");
}

QString ListviewExPlugin::toolTip() const
{
    return QStringLiteral("Grid list with spanning cells, colours and sorting");
}

QString ListviewExPlugin::whatsThis() const
{
    return toolTip();
}

QString ListviewExPlugin::includeFile() const
{
    return QStringLiteral("listviewex.h");
}

QIcon ListviewExPlugin::icon() const
{
    return {};
}

bool ListviewExPlugin::isContainer() const
{
    return false;
}

QWidget *ListviewExPlugin::createWidget(QWidget *parent)
{
    auto *grid = new ListviewEx(parent);
    // Before initialize runs, m_inDesigner is still false and the grid starts in normal mode.
    grid->setDesignMode(m_inDesigner);
    return grid;
}

bool ListviewExPlugin::isInitialized() const
{
    return m_initialized;
}

// Designer passes its core; QUiLoader, which builds forms at run time, passes none.
void ListviewExPlugin::initialize(QDesignerFormEditorInterface *core)
{
    m_initialized = true;
    m_inDesigner = core != nullptr;
}

QString ListviewExPlugin::domXml() const
{
    // The default form entry is one widget named listviewEx, placed at the origin with a 240 by
    // 160 pixel geometry.
    return QStringLiteral("<ui language=\"c++\">\n"
                          " <widget class=\"ListviewEx\" name=\"listviewEx\">\n"
                          "  <property name=\"geometry\">\n"
                          "   <rect><x>0</x><y>0</y><width>240</width><height>160</height></rect>\n"
                          "  </property>\n"
                          " </widget>\n"
                          "</ui>\n");
}
