// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/tabcontainer.h"

#include <QPainter>
#include <QTabBar>

namespace vt36 {

TabContainer::TabContainer(int stripHeight, QWidget* parent)
    : QWidget(parent), m_bar(new QTabBar(this)), m_stripHeight(stripHeight) {
    m_bar->setObjectName(QStringLiteral("SSTab1_strip"));
    m_bar->setDrawBase(false);
    m_bar->setExpanding(false);
    m_bar->setUsesScrollButtons(false);
    m_bar->setGeometry(0, 0, width(), m_stripHeight);
    // Tabs as high as the strip, however large the window's font: the captions must not be cut.
    // The picked tab is in the page's own colour and reaches over the page's top line, so it joins
    // its page; the others are darker, lower, and end above that line.
    const QPalette pal = palette();
    m_bar->setStyleSheet(
        QStringLiteral("QTabBar::tab { padding: 0px 8px; margin-right: 1px;"
                       " border: 1px solid %1; border-bottom: none;"
                       " border-top-left-radius: 3px; border-top-right-radius: 3px; }"
                       "QTabBar::tab:selected { background: %2; height: %3px; }"
                       "QTabBar::tab:!selected { background: %4; margin-top: 2px; height: %5px; }")
            .arg(frameColor(pal).name(), pageColor(pal).name())
            .arg(m_stripHeight - 1)
            .arg(tabColor(pal).name())
            .arg(m_stripHeight - 4));
    connect(m_bar, &QTabBar::currentChanged, this, [this](int index) {
        showOnly(index);
        emit currentChanged(index);
    });
}

int TabContainer::addPage(QWidget* page, const QString& caption) {
    page->setParent(this);
    page->setGeometry(rect());
    m_pages.append(page);
    const int index = m_bar->addTab(caption);
    showOnly(m_bar->currentIndex());
    // The strip stays above the pages, which reach up to the container's corner.
    m_bar->raise();
    return index;
}

int TabContainer::count() const {
    return int(m_pages.size());
}

int TabContainer::currentIndex() const {
    return m_bar->currentIndex();
}

void TabContainer::setCurrentIndex(int index) {
    if (index >= 0 && index < count())
        m_bar->setCurrentIndex(index);
}

QWidget* TabContainer::page(int index) const {
    return index >= 0 && index < count() ? m_pages.at(index) : nullptr;
}

QString TabContainer::tabText(int index) const {
    return m_bar->tabText(index);
}

void TabContainer::showOnly(int index) {
    for (int i = 0; i < count(); ++i)
        m_pages.at(i)->setVisible(i == index);
}

void TabContainer::resizeEvent(QResizeEvent*) {
    m_bar->setGeometry(0, 0, width(), m_stripHeight);
    for (QWidget* page : std::as_const(m_pages))
        page->setGeometry(rect());
}

QColor TabContainer::pageColor(const QPalette& palette) {
    return palette.color(QPalette::Window).lighter(106);
}

QColor TabContainer::tabColor(const QPalette& palette) {
    return palette.color(QPalette::Window).darker(104);
}

QColor TabContainer::frameColor(const QPalette& palette) {
    return palette.color(QPalette::Mid);
}

void TabContainer::paintEvent(QPaintEvent*) {
    // The page below the strip: its colour is the picked tab's, its top line runs under the strip.
    QPainter p(this);
    const QRect page(0, m_stripHeight - 1, width(), height() - m_stripHeight + 1);
    p.fillRect(page, pageColor(palette()));
    p.setPen(frameColor(palette()));
    p.drawRect(page.adjusted(0, 0, -1, -1));
}

} // namespace vt36
