// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A tab container whose pages cover the whole container, strip included, so that controls on a page
// are placed from the container's own corner; the strip sits on top with a fixed height.
#include <QWidget>

class QTabBar;

namespace vt36 {

class TabContainer : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int currentIndex READ currentIndex WRITE setCurrentIndex NOTIFY currentChanged)
public:
    TabContainer(int stripHeight, QWidget* parent = nullptr);

    // The page becomes a child covering the container; returns its index.
    int addPage(QWidget* page, const QString& caption);
    int count() const;
    int currentIndex() const;
    void setCurrentIndex(int index);
    QWidget* page(int index) const;
    QWidget* currentPage() const { return page(currentIndex()); }
    QString tabText(int index) const;
    QTabBar* tabBar() const { return m_bar; }
    int stripHeight() const { return m_stripHeight; }

    // The colours of a page (and of the picked tab), of the other tabs, and of the lines.
    static QColor pageColor(const QPalette& palette);
    static QColor tabColor(const QPalette& palette);
    static QColor frameColor(const QPalette& palette);

signals:
    void currentChanged(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void showOnly(int index);

    QTabBar* m_bar;
    QList<QWidget*> m_pages;
    int m_stripHeight;
};

} // namespace vt36
