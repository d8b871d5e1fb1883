#include "app/form1.h"

#include "app/display_pacer.h"
#include "config/form2.h"
#include "config/form7.h"
#include "app/link_notice.h"
#include "archive/archive_recorder.h"
#include "core/gbk.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/ui_helpers.h"
#include "files/conversion_table.h"
#include "report/report_header.h"
#include "run/live_chart.h"
#include "run/run_control.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTimer>
#include <array>
#include <memory>
#include <optional>

namespace {
QLabel *caption(QWidget *parent, const QString &name, const QString &text, int left, int top)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setFont(ui::songFont(10.5));
    l->move(ui::px(left), ui::px(top));
    l->adjustSize();
    return l;
}

// A read-out box. A value wider than the box would scroll its first digits out of sight (1974.922 read as
// 974.922), so a long value is shown in a smaller font instead.
QLineEdit *readOut(QWidget *parent, const QString &name, int left, int top, int width)
{
    auto *t = new QLineEdit(parent);
    t->setObjectName(name);
    t->setReadOnly(true);
    ui::placeTwips(t, left, top, width, 375);
    // The box's own font, taken at its first value, and that font's advance of each plain character.
    struct Fit {
        std::optional<QFont> base;
        std::array<int, 128> advance{};
    };
    auto fit = std::make_shared<Fit>();
    QObject::connect(t, &QLineEdit::textChanged, t, [t, fit](const QString &text) {
        if (!fit->base) {
            fit->base = t->font();
            const QFontMetrics metrics(*fit->base);
            for (int c = 32; c < 128; ++c)
                fit->advance[size_t(c)] = metrics.horizontalAdvance(QChar(c));
        }
        QFont f = *fit->base;
        const int room = t->contentsRect().width() - 2 * t->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) - 6;
        // A value changes with nearly every frame: the sum of its characters' advances tells, without
        // laying the text out, that a short one fits; only one near the edge is measured as drawn.
        int width = 0;
        for (const QChar c : text)
            width += (c.unicode() >= 32 && c.unicode() < 128) ? fit->advance[c.unicode()] : room;
        constexpr int kKerningAllowance = 4;
        if (width + kKerningAllowance > room)
            while (f.pointSizeF() > 6.0 && QFontMetrics(f).horizontalAdvance(text) > room)
                f.setPointSizeF(f.pointSizeF() - 0.5);
        if (f != t->font())
            t->setFont(f);
    });
    return t;
}

QRadioButton *option(QWidget *frame, const QString &name, int left, int top)
{
    auto *o = new QRadioButton(frame);
    o->setObjectName(name);
    o->move(ui::px(left), ui::px(top));
    o->adjustSize();
    return o;
}

QTimer *oneShot(QObject *parent, const QString &name, int intervalMs, bool singleShot = true)
{
    auto *t = new QTimer(parent);
    t->setObjectName(name);
    t->setInterval(paths::scaledInterval(intervalMs));
    t->setSingleShot(singleShot);
    return t;
}

} // namespace
Form1::Form1(QWidget *parent) : QMainWindow(parent), m_settings(paths::settingsFilePath())
{
    ui::installChineseTranslations();
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("车辙"));
    // No close box: the exit menu, which tells the controller to shut down, is the only way out.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinMaxButtonsHint);
    setFont(ui::fangSongFont(15.75));

    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("Form1Client"));
    setCentralWidget(central);
    buildLeftColumn();
    m_chart = new LiveChart(central);
    m_chart->move(ui::px(3090), ui::px(60));
    central->setMinimumSize(m_chart->geometry().right() + 8, m_chart->geometry().bottom() + 8);
    connect(m_chart, &LiveChart::pressed, this, &Form1::onChartPressed);
    m_pacer = new DisplayPacer(m_chart, DisplayPacer::kIntervalMs, this);
    buildMenus();
    menuBar()->setFont(QApplication::font());
    buildTimers();
    bindRun();
    bindJournal();

    connect(&m_link, &SerialLink::blockReceived, this, &Form1::onBlock);
    connect(&m_link, &SerialLink::linkLost, this, &Form1::onLinkLost);
    connect(&m_link, &SerialLink::linkRestored, this, &Form1::onLinkRestored);
    // Received bytes are judged by what this machine's readings can be: its tables and channels now.
    m_link.setFrameLimits([this] { return m_form2 ? frameLimits(m_record, switches()) : FrameLimits{}; });
    connect(&m_link, &SerialLink::framesDropped, this, [this](qint64 total) {
        // Before a test a lost frame costs no sample; during one the operator hears what this test lost.
        if (m_record.testRunning && m_dropsBeforeTest >= 0)
            m_linkNotice->framesDropped(total - m_dropsBeforeTest);
    });
    m_link.setReopenInterval(paths::scaledInterval(1000));
    m_linkNotice = new LinkNotice(this);

    setWindowState(Qt::WindowMaximized);
    startUp();
}

void Form1::buildLeftColumn()
{
    QWidget *c = centralWidget();
    m_text1 = readOut(c, QStringLiteral("Text1"), 1440, 360, 1200);
    caption(c, QStringLiteral("Label1"), QStringLiteral("温度1"), 480, 440);
    m_text2 = readOut(c, QStringLiteral("Text2"), 1440, 1080, 1200);
    m_label2 = caption(c, QStringLiteral("Label2"), QStringLiteral("温度2"), 480, 1160);
    m_text3 = readOut(c, QStringLiteral("Text3"), 1440, 1800, 1200);
    caption(c, QStringLiteral("Label3"), QStringLiteral("位移1"), 480, 1880);
    m_text4 = readOut(c, QStringLiteral("Text4"), 1440, 2400, 1200);
    m_label4 = caption(c, QStringLiteral("Label4"), QStringLiteral("位移2"), 480, 2520);
    m_text6 = readOut(c, QStringLiteral("Text6"), 1440, 3720, 1200);
    m_text6->setAlignment(Qt::AlignCenter);
    m_text6->setFont(ui::fangSongFont(12));
    caption(c, QStringLiteral("Label9"), QStringLiteral("试验时间"), 360, 3780);

    auto *frame1 = ui::control<QGroupBox>(c, "Frame1", 1440, 4560, 1200, 600);
    m_option1 = option(frame1, QStringLiteral("Option1"), 120, 240);
    m_option2 = option(frame1, QStringLiteral("Option2"), 840, 240);
    m_option2->setChecked(true);
    caption(c, QStringLiteral("Label6"), QStringLiteral("温控"), 480, 4800);

    auto *frame4 = ui::control<QGroupBox>(c, "Frame4", 1440, 5280, 1215, 615);
    m_option7 = option(frame4, QStringLiteral("Option7"), 120, 240);
    m_option8 = option(frame4, QStringLiteral("Option8"), 840, 240);
    m_option8->setChecked(true);
    caption(c, QStringLiteral("Label37"), QStringLiteral("试验启/停"), 240, 5520);

    m_check1 = ui::control<QPushButton>(c, "Check1", 1440, 6120, 1215, 375);
    m_check1->setText(QStringLiteral("暂停"));
    m_check1->setCheckable(true);
    m_check1->setEnabled(false);

    m_text8 = readOut(c, QStringLiteral("Text8"), 1440, 7200, 1215);
    caption(c, QStringLiteral("Label39"), QStringLiteral("动稳定度1"), 240, 7300);
    m_text10 = readOut(c, QStringLiteral("Text10"), 1440, 7800, 1215);
    m_label7 = caption(c, QStringLiteral("Label7"), QStringLiteral("动稳定度2"), 240, 7910);
    m_label2->hide();
    m_label4->hide();
    m_label7->hide();

}

void Form1::buildMenus()
{
    QMenuBar *bar = menuBar();
    auto item = [this](QMenu *menu, const QString &name, const QString &text, auto slot) {
        QAction *a = menu->addAction(text);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    auto topAction = [this, bar](const QString &name, const QString &text, auto slot) {
        QAction *a = bar->addAction(text);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };

    m_fileMenu = bar->addMenu(QStringLiteral("文件"));
    m_fileMenu->setObjectName(QStringLiteral("file"));
    item(m_fileMenu, QStringLiteral("open"), QStringLiteral("打开"), &Form1::openForm5);
    item(m_fileMenu, QStringLiteral("save"), QStringLiteral("保存"), &Form1::openForm6);
    item(m_fileMenu, QStringLiteral("print"), QStringLiteral("打印"), &Form1::printReport);
    QAction *exitAction = item(m_fileMenu, QStringLiteral("exit"), QStringLiteral("退出"), &Form1::exitProgram);

    m_syssetMenu = bar->addMenu(QStringLiteral("系统设置"));
    m_syssetMenu->setObjectName(QStringLiteral("sysset"));
    item(m_syssetMenu, QStringLiteral("pz"), QStringLiteral("设备配置设置"), &Form1::openForm2);
    item(m_syssetMenu, QStringLiteral("xz"), QStringLiteral("设置修正参数"), &Form1::openForm7);
    m_syssetMenu->addAction(QStringLiteral("系统参数设置"))->setObjectName(QStringLiteral("xtcs")); // does nothing
    item(m_syssetMenu, QStringLiteral("wyb"), QStringLiteral("位移表转换表"), [this] { openForm3(true); });
    item(m_syssetMenu, QStringLiteral("dysz"), QStringLiteral("打印设置"), &Form1::openForm9);

    m_sjxs = topAction(QStringLiteral("sjxs"), QStringLiteral("试件系数"), &Form1::openForm10);
    m_gzbz = topAction(QStringLiteral("gzbz"), QStringLiteral("工作标准"), &Form1::openForm4);
    m_sltz = topAction(QStringLiteral("sltz"), QStringLiteral("试轮调整"), &Form1::openForm8);

    m_comsetMenu = bar->addMenu(QStringLiteral("串口设置"));
    m_comsetMenu->setObjectName(QStringLiteral("comset"));
    for (int n = 1; n <= 6; ++n)
        item(m_comsetMenu, QStringLiteral("seri%1").arg(n), QStringLiteral("串口%1(COM%1)").arg(n), [this, n] { selectPort(n); });
    buildArchiveMenus(exitAction);
}

void Form1::buildTimers()
{
    // Timer2, Timer4 and Timer5 sequence the run and belong to it (see RunControl).
    m_timer1 = oneShot(this, QStringLiteral("Timer1"), 50);
    m_timer3 = oneShot(this, QStringLiteral("Timer3"), 20);
    m_timer6 = oneShot(this, QStringLiteral("Timer6"), 200);
    connect(m_timer1, &QTimer::timeout, this, [this] { openForm3(false); });
    connect(m_timer3, &QTimer::timeout, this, [this] { m_chart->drawChartAxes(); });
    connect(m_timer6, &QTimer::timeout, this, [this] {
        QString why;
        if (!loadReportHeader(m_record.header, paths::headerFilePath(), &why) && !why.isEmpty())
            ui::showMessage(this, headerUnreadableMessage(paths::headerFilePath(), why), QString(), QMessageBox::Warning);
    });
}

// ---------------------------------------------------------------------------------------------------------
// Start-up and shutdown

void Form1::startUp()
{
    m_record.testDate = paths::today();
    m_record.testTemperature = 60.0f;
    m_record.testMinutes = 60.0f;
    m_record.chartSpanMinutes = 60.0f;
    m_record.tempZeroCorr = 0.0f;

    // A stored value that no dialog of the program would write is taken as missing, with the default a
    // missing key has: C2 left at 0 would print DS = 0, and COM1 is a port the operator never chose.
    QStringList notes;
    const QString c2Text = m_settings.readSetting(QStringLiteral("value5"), 2);
    const std::optional<double> c2 = num::parse(c2Text);
    m_record.coefC2 = c2 == 1.0 ? 1.0f : 0.8f;
    if (c2 != 1.0 && c2 != 2.0)
        notes << QStringLiteral("试件系数 C2 的设置“%1”无效，已改用默认值 0.8。").arg(c2Text.trimmed());

    int port = 2;
    const QString portText = m_settings.readSetting(QStringLiteral("value2"), 2);
    const std::optional<double> storedPort = num::parse(portText);
    if (storedPort && *storedPort >= 1 && *storedPort <= 6 && *storedPort == double(int(*storedPort)))
        port = int(*storedPort);
    else
        notes << QStringLiteral("串口设置“%1”无效，已改用默认串口 COM2。").arg(portText.trimmed());
    // Without it every Chinese text of the files would be lost; saving refuses, so the operator hears it now.
    if (!gbk::available())
        ui::showMessage(this, QStringLiteral("本程序缺少代码页 936（GBK）的编码转换：文件中的中文无法正确读出，也不能保存试验文件和报表头。"),
                        QString(), QMessageBox::Warning);
    openLink(port);

    readCorrections(notes);

    loadConversionTable();
    m_timer3->start();
    m_timer6->start();
    // After the window is up: a server that does not answer must not hold up the start.
    QTimer::singleShot(0, this, &Form1::sendPendingEntries);
    QTimer::singleShot(0, this, &Form1::readCalibrations);
    QTimer::singleShot(0, this, &Form1::offerRecovery); // a test the last run could not save

    Form2::Hooks hooks;
    hooks.showChannels = [this](bool temp2, bool disp2) { applyChannelItems(temp2, disp2); };
    hooks.temp2Shown = [this] { return !m_label2->isHidden(); };
    hooks.disp2Shown = [this] { return !m_label4->isHidden(); };
    hooks.send = [this](const QByteArray &b) { sendCommand(b); };
    m_form2 = new Form2(m_settings, hooks);
    bool temp2 = false, disp2 = false;
    const double v = m_settings.readNumber(QStringLiteral("value"), 2);
    if (v == 1.0)
        temp2 = true;
    const double v1 = m_settings.readNumber(QStringLiteral("value1"), 2);
    if (v1 == 1.0)
        disp2 = true;
    m_form2->setSwitches(temp2, disp2);
    m_label2->setVisible(temp2);
    m_label4->setVisible(disp2);
    m_label7->setVisible(disp2);
    m_chart->label(QStringLiteral("Label25"))->setVisible(disp2);
}

void Form1::readCorrections(QStringList notes)
{
    // A stored correction that the correction dialog would refuse is taken as missing (its default "2"),
    // and the operator learns once, with the other settings not understood, which setting was ignored; an
    // unreadable file is said once as well.
    if (m_settings.fileState() == SettingsStore::FileState::Unreadable)
    {
        const QString reason = m_settings.unreadableReason();
        notes.prepend(QStringLiteral("设置文件 %1 无法读取%2，本次使用默认设置。")
                          .arg(QDir::toNativeSeparators(m_settings.filePath()),
                               reason.isEmpty() ? QString() : QStringLiteral("（%1）").arg(reason)));
    }
    const QString zeroText = m_settings.readSetting(QStringLiteral("value3"), kCorrectionRoom);
    const QString slopeText = m_settings.readSetting(QStringLiteral("value4"), kCorrectionRoom);
    const auto zero = acceptedZeroCorrection(zeroText, m_record.testTemperature);
    const auto slope = acceptedSlopeCorrection(slopeText);
    m_record.tempZeroCorr = 2.0f;
    m_record.tempSlopeCorr = 2.0f;
    if (zero)
        m_record.tempZeroCorr = *zero;
    else
        notes << QStringLiteral("温度零点校正值“%1”无效，已改用默认值 2。").arg(zeroText);
    if (slope)
        m_record.tempSlopeCorr = *slope;
    else
        notes << QStringLiteral("温度斜率校正值“%1”无效，已改用默认值 2。").arg(slopeText);
    if (!notes.isEmpty())
        ui::showMessage(this, notes.join(QLatin1Char('\n')), QString(), QMessageBox::Warning);
}

void Form1::openLink(int portNumber)
{
    if (!m_link.open(portNumber) || !sendCommand(cmd::setPoint(m_record.testTemperature, m_record.tempZeroCorr)))
        ui::showMessage(this, QStringLiteral("请选择正确的串口 "));
    m_linkNotice->reset();
}

void Form1::loadConversionTable()
{
    const TableRead read = readTableFile(paths::tableFilePath());
    if (read.status == TableReadStatus::Ok) {
        const ConversionTables tables = buildConversionTables(read.values);
        // A channel-1 table that does not rise cannot convert anything: treat it like a missing table.
        if (risesStrictly(tables.table1)) {
            applyConversionTables(m_record, tables);
            return;
        }
    }
    // A file that is there but cannot be read (far too large, no regular file) is named with the reason,
    // so the editor that opens is not a riddle.
    if (read.status == TableReadStatus::Unreadable)
        ui::showMessage(this, tableUnreadableMessage(paths::tableFilePath(), read.reason), QString(), QMessageBox::Warning);
    applyConversionTables(m_record, defaultConversionTables());
    m_timer1->start();
}

void Form1::exitProgram()
{
    if (!askBeforeExit())
        return;
    sendCommand(cmd::shutdown());
    m_link.flush();
    m_exiting = true;
    close();
    // Every window of the program goes, message boxes and dialogs included, whoever opened them.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w != this && w->isVisible())
            w->close();
    m_link.close();
    QCoreApplication::quit(); // ends the event loop even if a window refused to close
}

bool Form1::testInProgress() const { return m_run->underWay(); }

void Form1::closeEvent(QCloseEvent *event)
{
    if (m_exiting)
        event->accept();
    else
        event->ignore();
}

// ---------------------------------------------------------------------------------------------------------
// Serial link

ChannelSwitches Form1::switches() const { return {m_form2->temp2Enabled(), m_form2->disp2Enabled()}; }

bool Form1::sendCommand(const QByteArray &bytes)
{
    // A closed link has already been reported (failed open or lost device); commands are dropped quietly.
    return m_link.sendCommand(bytes);
}

void Form1::selectPort(int portNumber)
{
    if (!m_link.open(portNumber)) {
        ui::showMessage(this, QStringLiteral("没发现此串口或此串口被占用 "));
        return;
    }
    m_linkNotice->reset();
    QString why;
    if (!m_settings.writeSetting(QStringLiteral("value2"), QString::number(portNumber), &why))
        ui::showMessage(this, QStringLiteral("串口设置无法保存到设置文件，下次启动程序时将恢复原来的串口。（%1）").arg(why),
                        QString(), QMessageBox::Warning);
    if (!sendCommand(cmd::setPoint(m_record.testTemperature, m_record.tempZeroCorr)))
        ui::showMessage(this, QStringLiteral("没发现此串口或此串口被占用 "));
}

void Form1::onLinkLost(const QString &)
{
    m_linkNotice->lost();
}

void Form1::onLinkRestored()
{
    // The controller may have been restarted meanwhile: give it the current set-point, as after any open.
    sendCommand(cmd::setPoint(m_record.testTemperature, m_record.tempZeroCorr));
    m_linkNotice->restored();
}

