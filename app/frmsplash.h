// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The timed splash window: shows the main window at its 15th tick and closes at its 20th;
// a click on the picture closes it at once. Its frame carries the product line and the link.
#include <QElapsedTimer>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

class QGroupBox;
class QLabel;

class frmSplash : public QWidget {
    Q_OBJECT
public:
    // Creates (and so loads) the main window; it is shown by the splash.
    using MainWindowFactory = std::function<QWidget*()>;

    static constexpr int kTickMs = 100;
    static constexpr int kShowMainTick = 15;
    static constexpr int kCloseTick = 20;

    explicit frmSplash(MainWindowFactory factory, QWidget* parent = nullptr);
    ~frmSplash() override;

    // Handlers, plain members so tests drive them without a pointer or a clock.
    void SplashTick_Timer();
    void Form_Activate();
    void Form_Click();
    void labURL_Click();
    void labURL_MouseMove();
    void Frame1_MouseMove();

    int SplashTicks() const { return m_splashTicks; }
    QTimer& SplashTick() { return m_splashTick; }
    QGroupBox* Frame1() const { return m_frame1; }
    QLabel* Label1() const { return m_label1; }
    QLabel* labURL() const { return m_labURL; }
    QWidget* mainWindow() const { return m_mainWindow; }

    // The product line: "VT36 温度变送模块调试软件 <company>", a blank, the version.
    static QString ProductLine();

signals:
    // After the main window has been created (loaded) and shown; loadMs is the time its creation took.
    void mainWindowShown(QWidget* mainWindow, qint64 loadMs);

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void showMainWindow();

    MainWindowFactory m_factory;
    QTimer m_splashTick;
    QPixmap m_picture;
    QGroupBox* m_frame1 = nullptr;
    QLabel* m_label1 = nullptr;
    QLabel* m_labURL = nullptr;
    QPointer<QWidget> m_mainWindow;
    QObject* m_pressedOn = nullptr;
    int m_splashTicks = 0;
};
