// SPDX-License-Identifier: GPL-3.0-or-later
// The splash in virtual time: the tests call the tick step themselves and never sleep through it.
#include "app/frmsplash.h"
#include "app/modopenfile.h"
#include "app/startup.h"
#include "device/branding.h"
#include "ui/language.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// Stands in for the main window: counts how often it was made and remembers the last one.
struct MainWindowProbe {
    int made = 0;
    // The pointer turns null by itself once the window is deleted, which WA_DeleteOnClose does
    // when a test or the program closes it. The destructor's delete is then a no-op rather than a
    // second delete.
    QPointer<QWidget> last;
    // The returned function keeps this probe's address, so the probe must outlive whatever holds
    // the factory and must not be moved meanwhile.
    frmSplash::MainWindowFactory factory() {
        return [this]() -> QWidget* {
            ++made;
            auto* w = new QWidget;
            w->setAttribute(Qt::WA_DeleteOnClose);
            last = w;
            return w;
        };
    }
    ~MainWindowProbe() { delete last.data(); }
};

// Calls the timer's slot directly, so a test decides the exact tick count. The real timer started
// by show() adds nothing as long as no events are processed in between.
void tick(frmSplash& s, int times) {
    for (int i = 0; i < times; ++i)
        s.SplashTick_Timer();
}

// A deleteLater() normally takes effect when control returns to an event loop, and most tests here
// run none. Sending the pending DeferredDelete events by hand lets a test check right away that
// the splash is gone.
void flushDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Sends a pointer move without buttons, as the window system would deliver it under the pointer.
void movePointerOver(QWidget* w) {
    const QPointF local(2, 2);
    QMouseEvent move(QEvent::MouseMove, local, w->mapToGlobal(local), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    // sendEvent delivers before it returns, so the link's colour can be read on the next line.
    QApplication::sendEvent(w, &move);
}

QColor linkColor(const frmSplash& s) {
    return s.labURL()->palette().color(QPalette::WindowText);
}

} // namespace

// The splash's life as these tests pin it down: the main window is made at tick 15, and the splash
// closes at tick 20 and deletes itself. Tests that close it therefore create it with new and watch
// it through a QPointer, while those that leave it open may keep it on the stack.
class tst_Splash : public QObject {
    Q_OBJECT

private slots:
    void init() {
        Startup::SplashTimerOn = true;
        m_opened.clear();
        ModOpenFile::setUrlOpener([this](const QUrl& url) {
            m_opened << url;
            return true;
        });
    }
    // Runs after a failed test too. The opener holds this object's address and is taken out again
    // here.
    void cleanup() {
        ModOpenFile::setUrlOpener({});
        flushDeletes();
    }

    void pictureInTheChosenLanguage() {
        // The picture's words follow the language: English has a picture of its own.
        const auto picture = [] {
            MainWindowProbe probe;
            frmSplash s(probe.factory());
            // Only the upper half is compared: rows 0 to 355 of 712. The frame with its translated
            // caption starts at row 642, so a difference must come from the picture.
            return s.grab(QRect(0, 0, s.width(), s.height() / 2)).toImage();
        };
        const QImage chinese = picture();
        QVERIFY(vt36::ui::setLanguage(QStringLiteral("en")));
        const QImage english = picture();
        QVERIFY(vt36::ui::setLanguage(QStringLiteral("zh_CN")));
        // A new splash is built for each grab. Getting the first image back shows that the
        // language was restored for the later tests, and that the English difference is no drawing
        // noise.
        QCOMPARE(picture(), chinese);
        QVERIFY(!chinese.isNull());
        QVERIFY(english != chinese);
    }

    void mainShowsAtTickFifteenAndSplashClosesAtTwenty() {
        MainWindowProbe probe;
        QPointer<frmSplash> s = new frmSplash(probe.factory());
        s->show();
        QVERIFY(s->SplashTick().isActive());
        QCOMPARE(s->SplashTick().interval(), 100);

        tick(*s, 14);
        QCOMPARE(probe.made, 0);
        QVERIFY(Startup::SplashTimerOn);

        tick(*s, 1);
        QCOMPARE(probe.made, 1);
        QVERIFY(probe.last && probe.last->isVisible());
        QVERIFY(!Startup::SplashTimerOn);
        QVERIFY(s->isVisible());
        QVERIFY(s->SplashTick().isActive());

        // 14 + 1 + 4 = 19 ticks: the last one at which the splash is still up.
        tick(*s, 4);
        QVERIFY(s->isVisible());
        tick(*s, 1);
        QVERIFY(!s->isVisible());
        QVERIFY(!s->SplashTick().isActive());
        QCOMPARE(s->SplashTicks(), 0);
        QCOMPARE(probe.made, 1);
        QVERIFY(probe.last->isVisible());
        flushDeletes();
        QVERIFY(s.isNull());
    }

    void clickBeforeMainWindowEndsTheProgram() {
        // A real event loop: the click must end it with no window left and no main window made.
        MainWindowProbe probe;
        Startup::setMainWindowFactory(probe.factory());
        Startup::Main();
        QPointer<frmSplash> s = Startup::splash();
        QVERIFY(s);
        QVERIFY(s->isVisible());
        QCOMPARE(s->Label1()->text(), frmSplash::ProductLine());
        // 50 ms is well ahead of tick 15, which comes at 15 x 100 = 1500 ms. The point lies on the
        // picture, above the frame.
        QTimer::singleShot(50, s, [s] { QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(400, 300)); });
        bool failsafe = false;
        // Later than the splash's full run of 20 x 100 = 2000 ms. If the click fails to end the
        // loop, this makes the test fail instead of hang.
        QTimer::singleShot(5000, qApp, [&failsafe] {
            failsafe = true;
            QCoreApplication::quit();
        });
        QCoreApplication::exec();
        QVERIFY(!failsafe);
        QCOMPARE(probe.made, 0);
        flushDeletes();
        QVERIFY(s.isNull());
        // The factory refers to the local probe, so it must be replaced before the probe goes out
        // of scope.
        Startup::setMainWindowFactory({});
    }

    void clickAfterMainWindowClosesOnlyTheSplash() {
        MainWindowProbe probe;
        QPointer<frmSplash> s = new frmSplash(probe.factory());
        s->show();
        // One past tick 15 and short of 20: both windows are up.
        tick(*s, 16);
        QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(400, 300));
        QVERIFY(!s->isVisible());
        QVERIFY(probe.last && probe.last->isVisible());
        flushDeletes();
        QVERIFY(s.isNull());
    }

    void clickOnFrameOrProductLineDoesNothing_data() {
        QTest::addColumn<QString>("target");
        QTest::newRow("frame") << "Frame1";
        QTest::newRow("product line") << "Label1";
        QTest::newRow("link") << "labURL";
    }
    void clickOnFrameOrProductLineDoesNothing() {
        QFETCH(QString, target);
        MainWindowProbe probe;
        frmSplash s(probe.factory());
        s.show();
        tick(s, 3);
        // The row's text is looked up as an object name, so the strings in the data table must
        // match the widgets' names.
        auto* w = s.findChild<QWidget*>(target);
        QVERIFY(w);
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(3, 3));
        QVERIFY(s.isVisible());
        QVERIFY(s.SplashTick().isActive());
        // The click must not reach the splash as a click on the picture, which would close it, nor
        // alter the count.
        QCOMPARE(s.SplashTicks(), 3);
        QCOMPARE(m_opened.size(), target == "labURL" ? 1 : 0);
    }

    void linkClickHandsTheLabelTextToTheOpener() {
        frmSplash s({});
        s.show();
        QCOMPARE(s.labURL()->text(), QString::fromUtf8(vt36::kMakerUrl));
        QTest::mouseClick(s.labURL(), Qt::LeftButton, {}, QPoint(3, 3));
        QCOMPARE(m_opened.size(), 1);
        QCOMPARE(m_opened.first(), QUrl::fromUserInput(QString::fromUtf8(vt36::kMakerUrl)));
        QCOMPARE(s.labURL()->text(), QString::fromUtf8(vt36::kMakerUrl));
    }

    void linkColourFollowsThePointer() {
        frmSplash s({});
        s.show();
        const QColor initial = linkColor(s);
        // A fresh label supplies the default text colour, so the check holds under any palette.
        QCOMPARE(initial, QLabel().palette().color(QPalette::WindowText));

        movePointerOver(s.Label1());
        QCOMPARE(linkColor(s), initial);
        movePointerOver(s.labURL());
        QCOMPARE(linkColor(s), QColor(0, 0, 255));
        // Leaving the link does not restore its colour: it stays blue over the product line and
        // the picture until the pointer reaches the frame, which sets plain black rather than the
        // initial palette colour.
        movePointerOver(s.Label1());
        movePointerOver(&s); // the picture
        QCOMPARE(linkColor(s), QColor(0, 0, 255));
        movePointerOver(s.Frame1());
        QCOMPARE(linkColor(s), QColor(0, 0, 0));
    }

    void reactivationAfterTickFifteenStopsTheTimer() {
        MainWindowProbe probe;
        frmSplash s(probe.factory());
        s.show();
        tick(s, 15);
        QVERIFY(s.SplashTick().isActive());
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(&s, &activate);
        QVERIFY(!s.SplashTick().isActive());
        QVERIFY(s.isVisible());
    }

    void activationBeforeTickFifteenKeepsTheTimerRunning() {
        frmSplash s({});
        s.show();
        // Stopped by hand because show() has already started it; otherwise the check below would
        // pass even if activation did nothing.
        s.SplashTick().stop();
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(&s, &activate);
        QVERIFY(s.SplashTick().isActive());
    }

    void loadWithAModalBoxDelaysTheLaterTicks() {
        // The main window's load may run a modal box: ticks 16 to 20 wait until it has returned.
        QPointer<frmSplash> s;
        // Starts true so that the test also fails if the factory is not called at all.
        bool timerRanDuringLoad = true;
        // The function captures s by reference and runs at tick 15, by which time s has been
        // assigned.
        s = new frmSplash([&]() -> QWidget* {
            timerRanDuringLoad = s->SplashTick().isActive();
            // The box hands the focus back to the splash when it is dismissed.
            QEvent activate(QEvent::WindowActivate);
            QApplication::sendEvent(s, &activate);
            return nullptr;
        });
        s->show();
        tick(*s, 15);
        QVERIFY(!timerRanDuringLoad);
        // The timer is stopped while the factory runs and started again after it returns, even
        // though an activation arrived in between and no window was made.
        QVERIFY(s->SplashTick().isActive());
        tick(*s, 5);
        QVERIFY(!s->isVisible());
        flushDeletes();
        QVERIFY(s.isNull());
    }

    void splashIsAFramelessSplashOfTheGivenSize() {
        frmSplash s({});
        QVERIFY(s.windowFlags().testFlag(Qt::FramelessWindowHint));
        QCOMPARE(s.windowType(), Qt::SplashScreen);
        QCOMPARE(s.size(), QSize(801, 712));
        QCOMPARE(s.Frame1()->title(), QStringLiteral("版权信息"));
        QCOMPARE(s.Frame1()->geometry(), QRect(0, 642, 802, 67));
        const QString line = frmSplash::ProductLine();
        QCOMPARE(line, QStringLiteral("VT36 温度变送模块调试软件 ") + QString::fromUtf8(vt36::kCompanyName) +
                           QStringLiteral(" V1.0"));
        QVERIFY(s.labURL()->alignment().testFlag(Qt::AlignRight));
    }

    void webUrlAcceptsOnlyWebAddresses_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("url");
        QTest::newRow("bare host") << "www.example.com"
                                   << "http://www.example.com";
        QTest::newRow("https") << "https://example.com/a?b=1"
                               << "https://example.com/a?b=1";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("blank") << "   "
                               << "";
        QTest::newRow("local program") << "/usr/bin/xterm"
                                       << "";
        QTest::newRow("file url") << "file:///etc/passwd"
                                  << "";
        QTest::newRow("script") << "javascript:alert(1)"
                                << "";
        QTest::newRow("mail") << "mailto:a@example.com"
                              << "";
    }
    void webUrlAcceptsOnlyWebAddresses() {
        QFETCH(QString, text);
        QFETCH(QString, url);
        const auto got = ModOpenFile::WebUrl(text);
        QCOMPARE(got.has_value(), !url.isEmpty());
        if (got)
            QCOMPARE(got->toString(), url);
        // ShellOpen has to apply the same filter: the opener sees one call for an accepted address
        // and none for a refused one.
        ModOpenFile::ShellOpen(text, QString(), ModOpenFile::SW_SHOWNOACTIVATE);
        QCOMPARE(m_opened.size(), url.isEmpty() ? 0 : 1);
    }

private:
    QList<QUrl> m_opened;
};

int main(int argc, char** argv) {
    // The platform is read when QApplication is constructed, so the default must be set before
    // that, which is why main is written out here. A value already in the environment wins, for
    // instance to watch the tests on a real display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    tst_Splash test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_splash.moc"
