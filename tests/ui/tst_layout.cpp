// The window built from the control tables, checked control by control against rows typed from the
// window's own layout description, so a slip in either table shows up here.
#include "device/branding.h"
#include "serial/fakebackend.h"
#include "ui/frmmain.h"
#include "ui/lamp.h"
#include "ui/messagebox.h"
#include "ui/settings.h"
#include "ui/tabcontainer.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {
int px(int twips)
{
    return qRound(twips / 15.0);
}
} // namespace

class TestLayout : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void control_data();
    void control();
    void noUnexpectedControls();

    void window();
    void tabs();
    void startState();
    void lampsPaintTheirColour();
    void promptsAreNotEntries();
    void hiddenControlsStayHidden();
    void pagesKeepTheirContents();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<ScopedFakeBackend> m_backend;
    std::unique_ptr<frmMain> m_w;
    QStringList m_messages;
    QSet<QString> m_checked;
};

void TestLayout::initTestCase()
{
    QVERIFY(m_dir.isValid());
    qputenv("VT36_PORT_DEFAULTS", "0");
    qputenv("VT36_PORT_DIR", m_dir.filePath(QStringLiteral("ports")).toLocal8Bit());
    vt36::settings::setStoreFile(m_dir.filePath(QStringLiteral("store.ini")));
    vt36::setMessageBoxHandler([this](const QString& text, vt36::MessageIcon, const QString&) { m_messages << text; });
    m_backend = std::make_unique<ScopedFakeBackend>();
    m_backend->fake().openable = {1};
    m_w = std::make_unique<frmMain>();
}

void TestLayout::cleanupTestCase()
{
    m_w.reset();
    m_backend.reset();
    vt36::setMessageBoxHandler({});
    vt36::settings::setStoreFile({});
}

void TestLayout::control_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("container");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<double>("fontPt");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("tooltip");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("centred");
    QTest::addColumn<bool>("editable");
    QTest::addColumn<bool>("multiLine");

    // name, kind, container (SSTab1_<n> is the n-th page), caption or initial text, left, top,
    // width, height in twips, font size, bold, entries, tooltip, visible, centred, editable, multi-line
    QTest::newRow("Label5") << QStringLiteral("label") << QStringLiteral("frmMain") << QStringLiteral("VT36 调试软件") << 240 << 120 << 7920 << 615 << 27.75 << true << QStringList{} << QStringLiteral("") << true << true << false << false;
    QTest::newRow("Frame1") << QStringLiteral("group") << QStringLiteral("frmMain") << QStringLiteral("通迅口") << 240 << 840 << 3930 << 1095 << 9.0 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Frame15") << QStringLiteral("group") << QStringLiteral("frmMain") << QStringLiteral("通迅地址") << 4320 << 1080 << 1215 << 810 << 10.5 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Command25") << QStringLiteral("button") << QStringLiteral("frmMain") << QStringLiteral("复位通信参数") << 6840 << 840 << 1335 << 495 << 9.0 << false << QStringList{} << QStringLiteral("在模块上电2秒内发送指令可进行波特率，校验，停止位，站地址复位成9600，8 N 1 1") << true << false << false << false;
    QTest::newRow("Command38") << QStringLiteral("button") << QStringLiteral("frmMain") << QStringLiteral("重启模块") << 6840 << 1440 << 1335 << 495 << 14.25 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Command23") << QStringLiteral("button") << QStringLiteral("frmMain") << QStringLiteral("CLR") << 7080 << 9960 << 825 << 330 << 14.25 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("txtMonitor") << QStringLiteral("text box") << QStringLiteral("frmMain") << QStringLiteral("本软件不支持43000波特率\r\n") << 240 << 10080 << 8010 << 1605 << 9.0 << false << QStringList{} << QStringLiteral("") << true << false << false << true;
    QTest::newRow("autosenden") << QStringLiteral("lamp") << QStringLiteral("frmMain") << QStringLiteral("") << 11520 << 3240 << 375 << 375 << 14.25 << false << QStringList{} << QStringLiteral("") << false << false << false << false;
    QTest::newRow("ComboPort") << QStringLiteral("list") << QStringLiteral("Frame1") << QStringLiteral("") << 120 << 240 << 975 << 300 << 9.0 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Combt") << QStringLiteral("list") << QStringLiteral("Frame1") << QStringLiteral("") << 1200 << 240 << 1215 << 330 << 10.5 << false << QStringList{QStringLiteral("300"), QStringLiteral("600"), QStringLiteral("1200"), QStringLiteral("2400"), QStringLiteral("4800"), QStringLiteral("9600"), QStringLiteral("19200"), QStringLiteral("38400"), QStringLiteral("43000"), QStringLiteral("56000"), QStringLiteral("57600"), QStringLiteral("115200")} << QStringLiteral("不支持43000") << true << false << false << false;
    QTest::newRow("StopBit") << QStringLiteral("list") << QStringLiteral("Frame1") << QStringLiteral("") << 2520 << 240 << 1215 << 330 << 10.5 << false << QStringList{QStringLiteral("1"), QStringLiteral("2")} << QStringLiteral("不支持1.5位") << true << false << false << false;
    QTest::newRow("cmdClosePort") << QStringLiteral("button") << QStringLiteral("Frame1") << QStringLiteral("关闭") << 480 << 600 << 555 << 345 << 9.0 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("cmdOpenPort") << QStringLiteral("button") << QStringLiteral("Frame1") << QStringLiteral("打开") << 1440 << 585 << 585 << 345 << 9.0 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Parity") << QStringLiteral("list") << QStringLiteral("Frame1") << QStringLiteral("") << 2520 << 600 << 1215 << 330 << 10.5 << false << QStringList{QStringLiteral("None"), QStringLiteral("Odd"), QStringLiteral("Even")} << QStringLiteral("不支持43000") << true << false << false << false;
    QTest::newRow("Command1") << QStringLiteral("button") << QStringLiteral("Frame1") << QStringLiteral("自动查找") << 4320 << 240 << 1335 << 735 << 14.25 << false << QStringList{} << QStringLiteral("请先关闭串口") << false << false << false << false;
    QTest::newRow("Slaveaddr") << QStringLiteral("text box") << QStringLiteral("Frame15") << QStringLiteral("0") << 105 << 315 << 975 << 375 << 14.25 << false << QStringList{} << QStringLiteral("需要配置的设备的站地址,0为广播地址") << true << true << false << false;
    QTest::newRow("tiamset") << QStringLiteral("button") << QStringLiteral("SSTab1_0") << QStringLiteral("设置为当前时间") << 120 << 600 << 2175 << 495 << 14.25 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("shijian") << QStringLiteral("text box") << QStringLiteral("SSTab1_0") << QString::fromUtf8(vt36::kMakerUrl) << 2400 << 600 << 4335 << 555 << 15.75 << false << QStringList{} << QStringLiteral("") << true << true << false << false;
    QTest::newRow("Frame5") << QStringLiteral("group") << QStringLiteral("SSTab1_0") << QStringLiteral("站地址设置") << 120 << 1320 << 3135 << 855 << 10.5 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Command21") << QStringLiteral("button") << QStringLiteral("Frame5") << QStringLiteral("设置") << 120 << 360 << 855 << 375 << 14.25 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("fhGPRSaddr") << QStringLiteral("text box") << QStringLiteral("Frame5") << QStringLiteral("") << 1080 << 360 << 855 << 375 << 14.25 << false << QStringList{} << QStringLiteral("") << true << true << false << false;
    QTest::newRow("Command20") << QStringLiteral("button") << QStringLiteral("Frame5") << QStringLiteral("读取") << 2160 << 360 << 855 << 375 << 14.25 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Frame7") << QStringLiteral("group") << QStringLiteral("SSTab1_0") << QStringLiteral("波特率") << 3600 << 1320 << 3135 << 855 << 10.5 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Command6") << QStringLiteral("button") << QStringLiteral("Frame7") << QStringLiteral("设置") << 120 << 360 << 735 << 375 << 14.25 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("bt") << QStringLiteral("list") << QStringLiteral("Frame7") << QStringLiteral("") << 960 << 360 << 1215 << 330 << 10.5 << false << QStringList{QStringLiteral("300"), QStringLiteral("600"), QStringLiteral("1200"), QStringLiteral("2400"), QStringLiteral("4800"), QStringLiteral("9600"), QStringLiteral("19200"), QStringLiteral("38400"), QStringLiteral("43000"), QStringLiteral("56000"), QStringLiteral("57600"), QStringLiteral("115200")} << QStringLiteral("不支持43000") << true << false << false << false;
    QTest::newRow("Command7") << QStringLiteral("button") << QStringLiteral("Frame7") << QStringLiteral("读取") << 2280 << 360 << 735 << 375 << 14.25 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Frame11") << QStringLiteral("group") << QStringLiteral("SSTab1_0") << QStringLiteral("ID") << 120 << 2280 << 3135 << 810 << 10.5 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("random_ID") << QStringLiteral("text box") << QStringLiteral("Frame11") << QStringLiteral("") << 105 << 315 << 1695 << 375 << 14.25 << false << QStringList{} << QStringLiteral("硬件随机编号") << true << true << false << false;
    QTest::newRow("Command36") << QStringLiteral("button") << QStringLiteral("Frame11") << QStringLiteral("读取") << 2025 << 315 << 855 << 375 << 14.25 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Frame24") << QStringLiteral("group") << QStringLiteral("SSTab1_0") << QStringLiteral("停止位") << 3600 << 2280 << 3135 << 855 << 10.5 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Command64") << QStringLiteral("button") << QStringLiteral("Frame24") << QStringLiteral("设置") << 120 << 360 << 735 << 375 << 14.25 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("usart_stop") << QStringLiteral("list") << QStringLiteral("Frame24") << QStringLiteral("") << 960 << 360 << 1215 << 330 << 10.5 << false << QStringList{QStringLiteral("1.0"), QStringLiteral("1.5"), QStringLiteral("2.0")} << QStringLiteral("PC端不支持1.5，可使用2.0停止位测试") << true << false << false << false;
    QTest::newRow("Command65") << QStringLiteral("button") << QStringLiteral("Frame24") << QStringLiteral("读取") << 2280 << 360 << 735 << 375 << 14.25 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Frame23") << QStringLiteral("group") << QStringLiteral("SSTab1_0") << QStringLiteral("校验") << 3600 << 3240 << 3135 << 885 << 10.5 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Command60") << QStringLiteral("button") << QStringLiteral("Frame23") << QStringLiteral("设置") << 120 << 360 << 735 << 375 << 14.25 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("usart_PS") << QStringLiteral("list") << QStringLiteral("Frame23") << QStringLiteral("") << 960 << 360 << 1215 << 330 << 10.5 << false << QStringList{QStringLiteral("NONE"), QStringLiteral("ODD"), QStringLiteral("EVEN")} << QStringLiteral("可设置为物理量或AD值显示") << true << false << false << false;
    QTest::newRow("Command55") << QStringLiteral("button") << QStringLiteral("Frame23") << QStringLiteral("读取") << 2280 << 360 << 735 << 375 << 14.25 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Frame3") << QStringLiteral("group") << QStringLiteral("SSTab1_1") << QStringLiteral("实时温度") << 480 << 960 << 3135 << 855 << 10.5 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("TC") << QStringLiteral("text box") << QStringLiteral("Frame3") << QStringLiteral("") << 240 << 360 << 1695 << 375 << 14.25 << false << QStringList{} << QStringLiteral("") << true << true << false << false;
    QTest::newRow("Command8") << QStringLiteral("button") << QStringLiteral("Frame3") << QStringLiteral("读取") << 2160 << 360 << 855 << 375 << 14.25 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Frame6") << QStringLiteral("group") << QStringLiteral("SSTab1_1") << QStringLiteral("传感器温度校准") << 3840 << 960 << 3135 << 855 << 10.5 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Command9") << QStringLiteral("button") << QStringLiteral("Frame6") << QStringLiteral("设置") << 120 << 360 << 855 << 375 << 14.25 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("tadjust") << QStringLiteral("text box") << QStringLiteral("Frame6") << QStringLiteral("") << 1080 << 360 << 855 << 375 << 14.25 << false << QStringList{} << QStringLiteral("") << true << true << false << false;
    QTest::newRow("Command10") << QStringLiteral("button") << QStringLiteral("Frame6") << QStringLiteral("读取") << 2160 << 360 << 855 << 375 << 14.25 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Frame8") << QStringLiteral("group") << QStringLiteral("SSTab1_1") << QStringLiteral("实时湿度") << 480 << 1920 << 3135 << 855 << 10.5 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Module_T") << QStringLiteral("text box") << QStringLiteral("Frame8") << QStringLiteral("") << 240 << 360 << 1695 << 375 << 14.25 << false << QStringList{} << QStringLiteral("") << true << true << false << false;
    QTest::newRow("Command11") << QStringLiteral("button") << QStringLiteral("Frame8") << QStringLiteral("读取") << 2160 << 360 << 855 << 375 << 14.25 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Frame13") << QStringLiteral("group") << QStringLiteral("SSTab1_1") << QStringLiteral("传感器湿度校准") << 3840 << 1920 << 3135 << 855 << 10.5 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Command27") << QStringLiteral("button") << QStringLiteral("Frame13") << QStringLiteral("设置") << 120 << 360 << 855 << 375 << 14.25 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("HADJ") << QStringLiteral("text box") << QStringLiteral("Frame13") << QStringLiteral("") << 1080 << 360 << 975 << 375 << 14.25 << false << QStringList{} << QStringLiteral("") << true << true << false << false;
    QTest::newRow("Command26") << QStringLiteral("button") << QStringLiteral("Frame13") << QStringLiteral("读取") << 2160 << 360 << 855 << 375 << 14.25 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Frame30") << QStringLiteral("group") << QStringLiteral("SSTab1_1") << QStringLiteral("测量更新时间") << 480 << 2880 << 3135 << 855 << 10.5 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Command42") << QStringLiteral("button") << QStringLiteral("Frame30") << QStringLiteral("设置") << 120 << 360 << 855 << 375 << 14.25 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("genxinsudu") << QStringLiteral("text box") << QStringLiteral("Frame30") << QStringLiteral("") << 1080 << 360 << 855 << 375 << 14.25 << false << QStringList{} << QStringLiteral("") << true << true << false << false;
    QTest::newRow("Command40") << QStringLiteral("button") << QStringLiteral("Frame30") << QStringLiteral("读取") << 2160 << 360 << 855 << 375 << 14.25 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Frame10") << QStringLiteral("group") << QStringLiteral("SSTab1_2") << QStringLiteral("温度设置") << 240 << 600 << 3495 << 1455 << 10.5 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Command73") << QStringLiteral("button") << QStringLiteral("Frame10") << QStringLiteral("上限设置") << 120 << 360 << 1095 << 375 << 10.5 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("slth") << QStringLiteral("text box") << QStringLiteral("Frame10") << QStringLiteral("") << 1320 << 360 << 975 << 405 << 10.5 << false << QStringList{} << QStringLiteral("") << true << true << false << false;
    QTest::newRow("Command72") << QStringLiteral("button") << QStringLiteral("Frame10") << QStringLiteral("读取") << 2400 << 360 << 975 << 375 << 10.5 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Command71") << QStringLiteral("button") << QStringLiteral("Frame10") << QStringLiteral("下限设置") << 120 << 840 << 1095 << 375 << 10.5 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("sltl") << QStringLiteral("text box") << QStringLiteral("Frame10") << QStringLiteral("") << 1320 << 840 << 975 << 405 << 10.5 << false << QStringList{} << QStringLiteral("") << true << true << false << false;
    QTest::newRow("Command70") << QStringLiteral("button") << QStringLiteral("Frame10") << QStringLiteral("读取") << 2400 << 840 << 975 << 375 << 10.5 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Frame21") << QStringLiteral("group") << QStringLiteral("SSTab1_2") << QStringLiteral("湿度设置") << 240 << 2280 << 3495 << 1455 << 10.5 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Command74") << QStringLiteral("button") << QStringLiteral("Frame21") << QStringLiteral("上限设置") << 120 << 360 << 1095 << 375 << 10.5 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("slrhh") << QStringLiteral("text box") << QStringLiteral("Frame21") << QStringLiteral("") << 1320 << 360 << 975 << 405 << 10.5 << false << QStringList{} << QStringLiteral("") << true << true << false << false;
    QTest::newRow("Command75") << QStringLiteral("button") << QStringLiteral("Frame21") << QStringLiteral("读取") << 2400 << 360 << 975 << 375 << 10.5 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Command76") << QStringLiteral("button") << QStringLiteral("Frame21") << QStringLiteral("下限设置") << 120 << 840 << 1095 << 375 << 10.5 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("slrhl") << QStringLiteral("text box") << QStringLiteral("Frame21") << QStringLiteral("") << 1320 << 840 << 975 << 405 << 10.5 << false << QStringList{} << QStringLiteral("") << true << true << false << false;
    QTest::newRow("Command77") << QStringLiteral("button") << QStringLiteral("Frame21") << QStringLiteral("读取") << 2400 << 840 << 975 << 375 << 10.5 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Frame22") << QStringLiteral("group") << QStringLiteral("SSTab1_2") << QStringLiteral("温度报警使能设置") << 4080 << 600 << 3015 << 855 << 10.5 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Command79") << QStringLiteral("button") << QStringLiteral("Frame22") << QStringLiteral("打开") << 120 << 360 << 855 << 375 << 14.25 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Command80") << QStringLiteral("button") << QStringLiteral("Frame22") << QStringLiteral("关闭") << 1080 << 360 << 855 << 375 << 14.25 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Command78") << QStringLiteral("button") << QStringLiteral("Frame22") << QStringLiteral("读取") << 2040 << 360 << 855 << 375 << 14.25 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("slten") << QStringLiteral("lamp") << QStringLiteral("SSTab1_2") << QStringLiteral("") << 7200 << 1080 << 375 << 375 << 14.25 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Frame9") << QStringLiteral("group") << QStringLiteral("SSTab1_2") << QStringLiteral("温度报警使能设置") << 4080 << 2280 << 3015 << 855 << 10.5 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Command82") << QStringLiteral("button") << QStringLiteral("Frame9") << QStringLiteral("打开") << 120 << 360 << 855 << 375 << 14.25 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Command83") << QStringLiteral("button") << QStringLiteral("Frame9") << QStringLiteral("关闭") << 1080 << 360 << 855 << 375 << 14.25 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Command81") << QStringLiteral("button") << QStringLiteral("Frame9") << QStringLiteral("读取") << 2040 << 360 << 855 << 375 << 14.25 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("slrhen") << QStringLiteral("lamp") << QStringLiteral("SSTab1_2") << QStringLiteral("") << 7200 << 2760 << 375 << 375 << 14.25 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Frame25") << QStringLiteral("group") << QStringLiteral("SSTab1_3") << QStringLiteral("继电器温度动作值设置") << 120 << 600 << 3495 << 1455 << 10.5 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Command39") << QStringLiteral("button") << QStringLiteral("Frame25") << QStringLiteral("上限设置") << 120 << 360 << 1095 << 375 << 10.5 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("relayth") << QStringLiteral("text box") << QStringLiteral("Frame25") << QStringLiteral("") << 1320 << 360 << 975 << 405 << 10.5 << false << QStringList{} << QStringLiteral("") << true << true << false << false;
    QTest::newRow("Command37") << QStringLiteral("button") << QStringLiteral("Frame25") << QStringLiteral("读取") << 2400 << 360 << 975 << 375 << 10.5 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Command28") << QStringLiteral("button") << QStringLiteral("Frame25") << QStringLiteral("下限设置") << 120 << 840 << 1095 << 375 << 10.5 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("relaytl") << QStringLiteral("text box") << QStringLiteral("Frame25") << QStringLiteral("") << 1320 << 840 << 975 << 405 << 10.5 << false << QStringList{} << QStringLiteral("") << true << true << false << false;
    QTest::newRow("Command29") << QStringLiteral("button") << QStringLiteral("Frame25") << QStringLiteral("读取") << 2400 << 840 << 975 << 375 << 10.5 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Frame26") << QStringLiteral("group") << QStringLiteral("SSTab1_3") << QStringLiteral("继电器湿度动作值设置") << 120 << 2160 << 3495 << 1455 << 10.5 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Command90") << QStringLiteral("button") << QStringLiteral("Frame26") << QStringLiteral("上限设置") << 120 << 360 << 1095 << 375 << 10.5 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("relay_rh_h") << QStringLiteral("text box") << QStringLiteral("Frame26") << QStringLiteral("") << 1320 << 360 << 975 << 405 << 10.5 << false << QStringList{} << QStringLiteral("") << true << true << false << false;
    QTest::newRow("Command89") << QStringLiteral("button") << QStringLiteral("Frame26") << QStringLiteral("读取") << 2400 << 360 << 975 << 375 << 10.5 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Command88") << QStringLiteral("button") << QStringLiteral("Frame26") << QStringLiteral("下限设置") << 120 << 840 << 1095 << 375 << 10.5 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("relay_rh_l") << QStringLiteral("text box") << QStringLiteral("Frame26") << QStringLiteral("") << 1320 << 840 << 975 << 405 << 10.5 << false << QStringList{} << QStringLiteral("") << true << true << false << false;
    QTest::newRow("Command32") << QStringLiteral("button") << QStringLiteral("Frame26") << QStringLiteral("读取") << 2400 << 840 << 975 << 375 << 10.5 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Frame17") << QStringLiteral("group") << QStringLiteral("SSTab1_3") << QStringLiteral("继电器温度回差值") << 120 << 3720 << 3495 << 1455 << 10.5 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Command13") << QStringLiteral("button") << QStringLiteral("Frame17") << QStringLiteral("上限设置") << 120 << 360 << 1095 << 375 << 10.5 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("T_H_HC") << QStringLiteral("text box") << QStringLiteral("Frame17") << QStringLiteral("") << 1320 << 360 << 975 << 405 << 10.5 << false << QStringList{} << QStringLiteral("") << true << true << false << false;
    QTest::newRow("Command33") << QStringLiteral("button") << QStringLiteral("Frame17") << QStringLiteral("读取") << 2400 << 360 << 975 << 375 << 10.5 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Command31") << QStringLiteral("button") << QStringLiteral("Frame17") << QStringLiteral("下限设置") << 120 << 840 << 1095 << 375 << 10.5 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("T_L_HC") << QStringLiteral("text box") << QStringLiteral("Frame17") << QStringLiteral("") << 1320 << 840 << 975 << 405 << 10.5 << false << QStringList{} << QStringLiteral("") << true << true << false << false;
    QTest::newRow("Command30") << QStringLiteral("button") << QStringLiteral("Frame17") << QStringLiteral("读取") << 2400 << 840 << 975 << 375 << 10.5 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Frame18") << QStringLiteral("group") << QStringLiteral("SSTab1_3") << QStringLiteral("继电器湿度回差值") << 120 << 5280 << 3495 << 1455 << 10.5 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Command17") << QStringLiteral("button") << QStringLiteral("Frame18") << QStringLiteral("上限设置") << 120 << 360 << 1095 << 375 << 10.5 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("RH_H_HC") << QStringLiteral("text box") << QStringLiteral("Frame18") << QStringLiteral("") << 1320 << 360 << 975 << 405 << 10.5 << false << QStringList{} << QStringLiteral("") << true << true << false << false;
    QTest::newRow("Command16") << QStringLiteral("button") << QStringLiteral("Frame18") << QStringLiteral("读取") << 2400 << 360 << 975 << 375 << 10.5 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Command15") << QStringLiteral("button") << QStringLiteral("Frame18") << QStringLiteral("下限设置") << 120 << 840 << 1095 << 375 << 10.5 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("RH_L_HC") << QStringLiteral("text box") << QStringLiteral("Frame18") << QStringLiteral("") << 1320 << 840 << 975 << 405 << 10.5 << false << QStringList{} << QStringLiteral("") << true << true << false << false;
    QTest::newRow("Command14") << QStringLiteral("button") << QStringLiteral("Frame18") << QStringLiteral("读取") << 2400 << 840 << 975 << 375 << 10.5 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Frame27") << QStringLiteral("group") << QStringLiteral("SSTab1_3") << QStringLiteral("温度报警使能设置") << 4080 << 600 << 3015 << 855 << 10.5 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Command92") << QStringLiteral("button") << QStringLiteral("Frame27") << QStringLiteral("打开") << 120 << 360 << 855 << 375 << 14.25 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Command91") << QStringLiteral("button") << QStringLiteral("Frame27") << QStringLiteral("关闭") << 1080 << 360 << 855 << 375 << 14.25 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Command93") << QStringLiteral("button") << QStringLiteral("Frame27") << QStringLiteral("读取") << 2040 << 360 << 855 << 375 << 14.25 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Shape_relay_t") << QStringLiteral("lamp") << QStringLiteral("SSTab1_3") << QStringLiteral("") << 7320 << 960 << 375 << 375 << 14.25 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Frame28") << QStringLiteral("group") << QStringLiteral("SSTab1_3") << QStringLiteral("温度报警使能设置") << 4080 << 1560 << 3015 << 855 << 10.5 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Command95") << QStringLiteral("button") << QStringLiteral("Frame28") << QStringLiteral("打开") << 120 << 360 << 855 << 375 << 14.25 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Command94") << QStringLiteral("button") << QStringLiteral("Frame28") << QStringLiteral("关闭") << 1080 << 360 << 855 << 375 << 14.25 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Command96") << QStringLiteral("button") << QStringLiteral("Frame28") << QStringLiteral("读取") << 2040 << 360 << 855 << 375 << 14.25 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Shape_relay_rh") << QStringLiteral("lamp") << QStringLiteral("SSTab1_3") << QStringLiteral("") << 7320 << 1800 << 375 << 375 << 14.25 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Frame29") << QStringLiteral("group") << QStringLiteral("SSTab1_3") << QStringLiteral("RY-T继电器动作测试") << 4080 << 2520 << 3015 << 855 << 10.5 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Command97") << QStringLiteral("button") << QStringLiteral("Frame29") << QStringLiteral("打开") << 120 << 360 << 1095 << 375 << 14.25 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Command86") << QStringLiteral("button") << QStringLiteral("Frame29") << QStringLiteral("关闭") << 1560 << 360 << 1095 << 375 << 14.25 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Frame14") << QStringLiteral("group") << QStringLiteral("SSTab1_3") << QStringLiteral("RY-H继电器动作测试") << 4080 << 3600 << 3015 << 855 << 10.5 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Command84") << QStringLiteral("button") << QStringLiteral("Frame14") << QStringLiteral("打开") << 120 << 360 << 1095 << 375 << 14.25 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Command85") << QStringLiteral("button") << QStringLiteral("Frame14") << QStringLiteral("关闭") << 1560 << 360 << 1095 << 375 << 14.25 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Frame16") << QStringLiteral("group") << QStringLiteral("SSTab1_3") << QStringLiteral("继电器动作模式") << 4080 << 4560 << 3495 << 975 << 12.0 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Command12") << QStringLiteral("button") << QStringLiteral("Frame16") << QStringLiteral("设置") << 120 << 360 << 855 << 375 << 12.0 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("mosi") << QStringLiteral("list") << QStringLiteral("Frame16") << QStringLiteral("模式选择") << 1080 << 360 << 1335 << 300 << 9.0 << false << QStringList{QStringLiteral("远程模式"), QStringLiteral("模式1"), QStringLiteral("模式2")} << QStringLiteral("") << true << false << true << false;
    QTest::newRow("Command43") << QStringLiteral("button") << QStringLiteral("Frame16") << QStringLiteral("读取") << 2640 << 360 << 735 << 375 << 14.25 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Frame19") << QStringLiteral("group") << QStringLiteral("SSTab1_3") << QStringLiteral("继电器延时设置(秒）") << 4080 << 5640 << 3495 << 1935 << 10.5 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Label6") << QStringLiteral("label") << QStringLiteral("Frame19") << QStringLiteral("动作时间") << 120 << 240 << 1455 << 255 << 14.25 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Command58") << QStringLiteral("button") << QStringLiteral("Frame19") << QStringLiteral("设置") << 120 << 600 << 1095 << 375 << 10.5 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("relayontime") << QStringLiteral("text box") << QStringLiteral("Frame19") << QStringLiteral("") << 1320 << 600 << 975 << 405 << 10.5 << false << QStringList{} << QStringLiteral("") << true << true << false << false;
    QTest::newRow("Command57") << QStringLiteral("button") << QStringLiteral("Frame19") << QStringLiteral("读取") << 2400 << 600 << 975 << 375 << 10.5 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Label8") << QStringLiteral("label") << QStringLiteral("Frame19") << QStringLiteral("断开时间") << 120 << 1080 << 1335 << 255 << 14.25 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Command59") << QStringLiteral("button") << QStringLiteral("Frame19") << QStringLiteral("设置") << 120 << 1440 << 1095 << 375 << 10.5 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("relayofftime") << QStringLiteral("text box") << QStringLiteral("Frame19") << QStringLiteral("") << 1320 << 1440 << 975 << 405 << 10.5 << false << QStringList{} << QStringLiteral("") << true << true << false << false;
    QTest::newRow("Command18") << QStringLiteral("button") << QStringLiteral("Frame19") << QStringLiteral("读取") << 2400 << 1440 << 975 << 375 << 10.5 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Frame20") << QStringLiteral("group") << QStringLiteral("frmMain") << QStringLiteral("电阻值") << 8280 << 4800 << 3135 << 855 << 10.5 << false << QStringList{} << QStringLiteral("") << false << false << false << false;
    QTest::newRow("RESDATA") << QStringLiteral("text box") << QStringLiteral("Frame20") << QStringLiteral("") << 240 << 360 << 1695 << 375 << 14.25 << false << QStringList{} << QStringLiteral("热电阻模式下也可以读到电阻值") << true << true << false << false;
    QTest::newRow("Command41") << QStringLiteral("button") << QStringLiteral("Frame20") << QStringLiteral("读取") << 2160 << 360 << 855 << 375 << 14.25 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Frame12") << QStringLiteral("group") << QStringLiteral("frmMain") << QStringLiteral("自动发送协议") << 8280 << 3840 << 3135 << 855 << 10.5 << false << QStringList{} << QStringLiteral("") << false << false << false << false;
    QTest::newRow("Command3") << QStringLiteral("button") << QStringLiteral("Frame12") << QStringLiteral("设置") << 120 << 360 << 735 << 375 << 14.25 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("protocol") << QStringLiteral("list") << QStringLiteral("Frame12") << QStringLiteral("请选择") << 960 << 360 << 1215 << 330 << 10.5 << false << QStringList{QStringLiteral("协议1"), QStringLiteral("协议2")} << QStringLiteral("不支持43000") << true << false << true << false;
    QTest::newRow("Command24") << QStringLiteral("button") << QStringLiteral("Frame12") << QStringLiteral("读取") << 2280 << 360 << 735 << 375 << 14.25 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Frame2") << QStringLiteral("group") << QStringLiteral("frmMain") << QStringLiteral("自动发送功能") << 8280 << 2880 << 3135 << 855 << 10.5 << false << QStringList{} << QStringLiteral("") << false << false << false << false;
    QTest::newRow("Command19") << QStringLiteral("button") << QStringLiteral("Frame2") << QStringLiteral("打开") << 120 << 360 << 855 << 375 << 14.25 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Command22") << QStringLiteral("button") << QStringLiteral("Frame2") << QStringLiteral("关闭") << 1080 << 360 << 855 << 375 << 14.25 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Command2") << QStringLiteral("button") << QStringLiteral("Frame2") << QStringLiteral("读取") << 2040 << 360 << 855 << 375 << 14.25 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("Frame4") << QStringLiteral("group") << QStringLiteral("frmMain") << QStringLiteral("传感器类型设置") << 8280 << 5880 << 3135 << 810 << 10.5 << false << QStringList{} << QStringLiteral("(-12.8-12.7)") << false << false << false << false;
    QTest::newRow("Command34") << QStringLiteral("button") << QStringLiteral("Frame4") << QStringLiteral("设置") << 120 << 360 << 855 << 375 << 14.25 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
    QTest::newRow("sensor_type") << QStringLiteral("list") << QStringLiteral("Frame4") << QStringLiteral("") << 1080 << 360 << 975 << 330 << 10.5 << false << QStringList{QStringLiteral("PT100"), QStringLiteral("PT1000"), QStringLiteral("K"), QStringLiteral("J"), QStringLiteral("R"), QStringLiteral("S"), QStringLiteral("T"), QStringLiteral("E"), QStringLiteral("B"), QStringLiteral("N"), QStringLiteral("RES")} << QStringLiteral("RTD型可选PT100/PT1000,TC型可选8种类型") << true << false << false << false;
    QTest::newRow("Command35") << QStringLiteral("button") << QStringLiteral("Frame4") << QStringLiteral("读取") << 2160 << 360 << 855 << 375 << 14.25 << false << QStringList{} << QStringLiteral("") << true << false << false << false;
}

void TestLayout::control()
{
    QFETCH(QString, kind);
    QFETCH(QString, container);
    QFETCH(QString, caption);
    QFETCH(int, left);
    QFETCH(int, top);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(double, fontPt);
    QFETCH(bool, bold);
    QFETCH(QStringList, entries);
    QFETCH(QString, tooltip);
    QFETCH(bool, visible);
    QFETCH(bool, centred);
    QFETCH(bool, editable);
    QFETCH(bool, multiLine);

    const QString name = QString::fromLatin1(QTest::currentDataTag());
    const QList<QWidget*> found = m_w->findChildren<QWidget*>(name);
    QCOMPARE(found.size(), 1);
    QWidget* w = found.first();
    m_checked.insert(name);

    QVERIFY(w->parentWidget());
    QCOMPARE(w->parentWidget()->objectName(), container);
    if (container.startsWith(QLatin1String("SSTab1_"))) {
        // A page's controls are placed from the tab container's own corner, above the strip.
        auto* tabs = m_w->findChild<vt36::TabContainer*>(QStringLiteral("SSTab1"));
        QVERIFY(tabs);
        QCOMPARE(w->parentWidget()->parentWidget(), tabs);
        QCOMPARE(w->mapTo(tabs, QPoint(0, 0)), QPoint(px(left), px(top)));
    }
    if (kind == QLatin1String("label")) {
        // A label lower than its font's line grows downwards so its text is not cut.
        QCOMPARE(w->geometry().topLeft(), QPoint(px(left), px(top)));
        QCOMPARE(w->width(), px(width));
        QCOMPARE(w->height(), std::max(px(height), w->fontMetrics().height()));
    } else {
        QCOMPARE(w->geometry(), QRect(px(left), px(top), px(width), px(height)));
    }
    QCOMPARE(w->font().pointSizeF(), fontPt);
    QCOMPARE(w->font().bold(), bold);
    QCOMPARE(w->font().family(), QStringLiteral("宋体"));
    QCOMPARE(w->toolTip(), tooltip);
    QCOMPARE(!w->isHidden(), visible);
    // Everything starts enabled; the load leaves only the close button of the port panel disabled.
    QCOMPARE(w->isEnabled(), name != QLatin1String("cmdClosePort"));

    if (kind == QLatin1String("group")) {
        auto* g = qobject_cast<QGroupBox*>(w);
        QVERIFY(g);
        QCOMPARE(g->title(), caption);
    } else if (kind == QLatin1String("button")) {
        auto* b = qobject_cast<QPushButton*>(w);
        QVERIFY(b);
        QCOMPARE(b->text(), caption);
    } else if (kind == QLatin1String("label")) {
        auto* l = qobject_cast<QLabel*>(w);
        QVERIFY(l);
        QCOMPARE(l->text(), caption);
        QCOMPARE(bool(l->alignment() & Qt::AlignHCenter), centred);
    } else if (kind == QLatin1String("lamp")) {
        auto* lamp = qobject_cast<vt36::Lamp*>(w);
        QVERIFY(lamp);
        QCOMPARE(lamp->color(), 0x404040u);
    } else if (kind == QLatin1String("text box")) {
        if (multiLine) {
            auto* e = qobject_cast<QPlainTextEdit*>(w);
            QVERIFY(e);
            QCOMPARE(m_w->monitorText(), caption);
            QCOMPARE(e->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
            QVERIFY(!e->isReadOnly());
        } else {
            auto* e = qobject_cast<QLineEdit*>(w);
            QVERIFY(e);
            QCOMPARE(e->text(), caption);
            QCOMPARE(bool(e->alignment() & Qt::AlignHCenter), centred);
            QVERIFY(!e->isReadOnly());
        }
    } else if (kind == QLatin1String("list")) {
        auto* c = qobject_cast<QComboBox*>(w);
        QVERIFY(c);
        QCOMPARE(c->isEditable(), editable);
        QStringList items;
        for (int i = 0; i < c->count(); ++i)
            items << c->itemText(i);
        // The port list is filled at load from the ports found (here only COM1).
        if (name == QLatin1String("ComboPort"))
            QCOMPARE(items, QStringList{QStringLiteral("COM1")});
        else
            QCOMPARE(items, entries);
        if (editable) {
            QCOMPARE(c->currentText(), caption);
            QCOMPARE(c->currentIndex(), -1);
        }
    } else {
        QFAIL(qPrintable(QStringLiteral("unknown kind ") + kind));
    }
}

void TestLayout::noUnexpectedControls()
{
    if (m_checked.isEmpty())
        QSKIP("runs after the control rows");
    // Every named widget is a control of the rows above, a page, the tab container or its strip.
    for (QWidget* w : m_w->findChildren<QWidget*>()) {
        const QString n = w->objectName();
        if (n.isEmpty() || n.startsWith(QLatin1String("qt_")) || n.startsWith(QLatin1String("SSTab1")) ||
            qobject_cast<QTabBar*>(w->parentWidget()))
            continue;
        QVERIFY2(m_checked.contains(n), qPrintable(n));
    }
}

void TestLayout::window()
{
    QCOMPARE(m_w->objectName(), QStringLiteral("frmMain"));
    QCOMPARE(m_w->windowTitle(), QStringLiteral("VT36 调试软件 ") + QString::fromUtf8(vt36::kMakerUrl) +
                                     QStringLiteral(" V1.0"));
    QCOMPARE(m_w->size(), QSize(557, 783));
    QCOMPARE(m_w->minimumSize(), QSize(557, 783));
    QCOMPARE(m_w->maximumSize(), QSize(557, 783));
    const Qt::WindowFlags f = m_w->windowFlags();
    QVERIFY(!(f & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(f & Qt::WindowMaximizeButtonHint));
    QVERIFY(f & Qt::WindowCloseButtonHint);
    QVERIFY(!m_w->windowIcon().isNull());
    QCOMPARE(m_w->font().pointSizeF(), 14.25);
    QCOMPARE(m_w->font().family(), QStringLiteral("宋体"));

    auto* title = m_w->findChild<QLabel*>(QStringLiteral("Label5"));
    QCOMPARE(title->palette().color(QPalette::WindowText), QColor(0, 0, 255));

    QTimer* t1 = m_w->findChild<QTimer*>(QStringLiteral("Timer1"));
    QVERIFY(t1);
    QCOMPARE(t1->interval(), 300);
    QVERIFY(!t1->isActive());
    QVERIFY(!t1->isSingleShot());
    QVERIFY(m_w->findChild<QTimer*>(QStringLiteral("timerPCComm")));

    // Centred on the screen.
    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY(qAbs(m_w->geometry().center().x() - avail.center().x()) <= 1);
    QVERIFY(qAbs(m_w->geometry().center().y() - avail.center().y()) <= 1);
}

void TestLayout::tabs()
{
    auto* tabs = m_w->findChild<vt36::TabContainer*>(QStringLiteral("SSTab1"));
    QVERIFY(tabs);
    QCOMPARE(tabs->geometry(), QRect(px(240), px(2040), px(7935), px(7815)));
    QCOMPARE(tabs->count(), 4);
    const QStringList captions{QStringLiteral("基本功能"), QStringLiteral("传感器"), QStringLiteral("声光报警"),
                               QStringLiteral("继电器输出")};
    for (int i = 0; i < 4; ++i)
        QCOMPARE(tabs->tabText(i), captions.at(i));
    QCOMPARE(tabs->currentIndex(), 3);
    QCOMPARE(tabs->tabBar()->height(), px(400));
    QCOMPARE(tabs->tabBar()->font().pointSizeF(), 14.25);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(tabs->page(i)->isHidden(), i != 3);
}

void TestLayout::startState()
{
    QCOMPARE(m_w->text(QStringLiteral("Slaveaddr")), QStringLiteral("0"));
    QCOMPARE(m_w->monitorText(), QStringLiteral("本软件不支持43000波特率\r\n"));
    // Shown as one line, with the caret after it.
    auto* pane = m_w->findChild<QPlainTextEdit*>(QStringLiteral("txtMonitor"));
    QCOMPARE(pane->toPlainText(), QStringLiteral("本软件不支持43000波特率\n"));
    for (vt36::Lamp* lamp : m_w->findChildren<vt36::Lamp*>())
        QCOMPARE(lamp->color(), 0x404040u);
    QCOMPARE(m_w->findChildren<vt36::Lamp*>().size(), 5);
    QVERIFY(m_messages.isEmpty());
}

void TestLayout::lampsPaintTheirColour()
{
    frmMain w;
    auto* lamp = w.findChild<vt36::Lamp*>(QStringLiteral("slten"));
    w.setLampColor(QStringLiteral("slten"), 0x0000FF); // pure red as a toolkit value
    QCOMPARE(lamp->color(), 0x0000FFu);
    const QImage img = lamp->grab().toImage();
    QCOMPARE(QColor(img.pixel(img.width() / 2, img.height() / 2)), QColor(255, 0, 0));
    // The corner lies outside the circle: the window's background shows there.
    QCOMPARE(QColor(img.pixel(0, 0)), lamp->palette().color(QPalette::Window));
    {
        // The rim is drawn in the window-background colour of text boxes (Base), not the form's
        // face (Window): with the two set apart, the top of the circle carries Base.
        QPalette pal = lamp->palette();
        pal.setColor(QPalette::Base, QColor(0, 0, 255));
        pal.setColor(QPalette::Window, QColor(0, 255, 0));
        lamp->setPalette(pal);
        const QColor rim(lamp->grab().toImage().pixel(lamp->width() / 2, 0));
        QVERIFY2(rim.blue() > 128 && rim.green() < 64, qPrintable(rim.name()));
        lamp->setPalette(QPalette());
    }
    w.setLampColor(QStringLiteral("slten"), 0x00FF00);
    QCOMPARE(QColor(lamp->grab().toImage().pixel(12, 12)), QColor(0, 255, 0));
}

void TestLayout::promptsAreNotEntries()
{
    frmMain w;
    for (const char* name : {"mosi", "protocol"}) {
        const QString n = QString::fromLatin1(name);
        QCOMPARE(w.listIndex(n), -1);
        auto* c = w.findChild<QComboBox*>(n);
        QVERIFY(c->findText(c->currentText()) < 0);
    }
    QCOMPARE(w.text(QStringLiteral("mosi")), QStringLiteral("模式选择"));
    QCOMPARE(w.text(QStringLiteral("protocol")), QStringLiteral("请选择"));
    w.setListIndex(QStringLiteral("mosi"), 2);
    QCOMPARE(w.text(QStringLiteral("mosi")), QStringLiteral("模式2"));
    // A position the list does not have leaves it as it was; -1 clears the pick.
    w.setListIndex(QStringLiteral("mosi"), 3);
    QCOMPARE(w.listIndex(QStringLiteral("mosi")), 2);
    // Typing over a picked entry leaves no entry picked; picking again counts.
    auto* mosi = w.findChild<QComboBox*>(QStringLiteral("mosi"));
    mosi->lineEdit()->selectAll();
    QTest::keyClicks(mosi->lineEdit(), QStringLiteral("x"));
    QCOMPARE(w.text(QStringLiteral("mosi")), QStringLiteral("x"));
    QCOMPARE(w.listIndex(QStringLiteral("mosi")), -1);
    w.setListIndex(QStringLiteral("mosi"), 2); // the same entry as before the typing
    QCOMPARE(w.listIndex(QStringLiteral("mosi")), 2);
    QCOMPARE(w.text(QStringLiteral("mosi")), QStringLiteral("模式2"));
    w.setListIndex(QStringLiteral("mosi"), 0);
    QCOMPARE(w.listIndex(QStringLiteral("mosi")), 0);
    QCOMPARE(w.text(QStringLiteral("mosi")), QStringLiteral("远程模式"));
    w.setListIndex(QStringLiteral("mosi"), -1);
    QCOMPARE(w.listIndex(QStringLiteral("mosi")), -1);
    // Lists that are not port panel lists start with no entry picked.
    for (const char* name : {"bt", "usart_stop", "usart_PS", "sensor_type"})
        QCOMPARE(w.listIndex(QString::fromLatin1(name)), -1);
}

void TestLayout::hiddenControlsStayHidden()
{
    frmMain w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* tabs = w.findChild<vt36::TabContainer*>(QStringLiteral("SSTab1"));
    const QStringList hidden{QStringLiteral("Command1"), QStringLiteral("autosenden"), QStringLiteral("Frame2"),
                             QStringLiteral("Frame12"),  QStringLiteral("Frame20"),    QStringLiteral("Frame4")};
    for (int page = 0; page < tabs->count(); ++page) {
        tabs->setCurrentIndex(page);
        QVERIFY(tabs->page(page)->isVisible());
        for (const QString& n : hidden)
            QVERIFY2(!w.findChild<QWidget*>(n)->isVisible(), qPrintable(n));
    }
    // "CLR" overlaps the pane's top edge and stays on top of it.
    QWidget* atOverlap = w.childAt(px(7080) + 10, px(10080) + 3);
    QVERIFY(atOverlap);
    QCOMPARE(atOverlap->objectName(), QStringLiteral("Command23"));
    // Their buttons exist all the same and are clickable from code.
    QVERIFY(w.findChild<QPushButton*>(QStringLiteral("Command41")));
}

void TestLayout::pagesKeepTheirContents()
{
    frmMain w;
    auto* tabs = w.findChild<vt36::TabContainer*>(QStringLiteral("SSTab1"));
    w.setText(QStringLiteral("TC"), QStringLiteral("25.3"));
    w.setListIndex(QStringLiteral("usart_PS"), 2);
    w.setText(QStringLiteral("relayth"), QStringLiteral("30"));
    for (int page : {0, 1, 2, 3, 1})
        tabs->setCurrentIndex(page);
    QCOMPARE(w.text(QStringLiteral("TC")), QStringLiteral("25.3"));
    QCOMPARE(w.listIndex(QStringLiteral("usart_PS")), 2);
    QCOMPARE(w.text(QStringLiteral("relayth")), QStringLiteral("30"));
}

QTEST_MAIN(TestLayout)
#include "tst_layout.moc"
