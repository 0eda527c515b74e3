#include "ui/tabcontainer.h"

#include <QPainter>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>

namespace vt36 {

TabContainer::TabContainer(int stripHeight, QWidget* parent)
    : QWidget(parent), m_bar(new QTabBar(this)), m_stripHeight(stripHeight)
{
    m_bar->setObjectName(QStringLiteral("SSTab1_strip"));
    m_bar->setDrawBase(false);
    m_bar->setExpanding(false);
    m_bar->setUsesScrollButtons(false);
    m_bar->setGeometry(0, 0, width(), m_stripHeight);
    // Tabs as high as the strip, however large the window's font: the captions must not be cut.
    m_bar->setStyleSheet(QStringLiteral("QTabBar::tab { height: %1px; padding: 0px 8px; margin-right: 1px;"
                                        " border: 1px solid palette(mid); border-bottom: none;"
                                        " border-top-left-radius: 3px; border-top-right-radius: 3px;"
                                        " background: palette(button); }"
                                        "QTabBar::tab:selected { background: palette(window); }"
                                        "QTabBar::tab:!selected { margin-top: 2px; height: %2px; }")
                             .arg(m_stripHeight - 1)
                             .arg(m_stripHeight - 3));
    connect(m_bar, &QTabBar::currentChanged, this, [this](int index) {
        showOnly(index);
        emit currentChanged(index);
    });
}

int TabContainer::addPage(QWidget* page, const QString& caption)
{
    page->setParent(this);
    page->setGeometry(rect());
    m_pages.append(page);
    const int index = m_bar->addTab(caption);
    showOnly(m_bar->currentIndex());
    // The strip stays above the pages, which reach up to the container's corner.
    m_bar->raise();
    return index;
}

int TabContainer::count() const
{
    return int(m_pages.size());
}

int TabContainer::currentIndex() const
{
    return m_bar->currentIndex();
}

void TabContainer::setCurrentIndex(int index)
{
    if (index >= 0 && index < count())
        m_bar->setCurrentIndex(index);
}

QWidget* TabContainer::page(int index) const
{
    return index >= 0 && index < count() ? m_pages.at(index) : nullptr;
}

QString TabContainer::tabText(int index) const
{
    return m_bar->tabText(index);
}

void TabContainer::showOnly(int index)
{
    for (int i = 0; i < count(); ++i)
        m_pages.at(i)->setVisible(i == index);
}

void TabContainer::resizeEvent(QResizeEvent*)
{
    m_bar->setGeometry(0, 0, width(), m_stripHeight);
    for (QWidget* page : std::as_const(m_pages))
        page->setGeometry(rect());
}

void TabContainer::paintEvent(QPaintEvent*)
{
    // The page frame below the strip, drawn by the style as a tab widget would.
    QPainter p(this);
    QStyleOptionTabWidgetFrame opt;
    opt.initFrom(this);
    opt.rect = QRect(0, m_stripHeight - 1, width(), height() - m_stripHeight + 1);
    opt.shape = QTabBar::RoundedNorth;
    opt.tabBarSize = m_bar->sizeHint();
    opt.tabBarRect = QRect(0, 0, m_bar->sizeHint().width(), m_stripHeight);
    style()->drawPrimitive(QStyle::PE_FrameTabWidget, &opt, &p, this);
}

} // namespace vt36
