/*
 * Runs the main window: it builds the read-outs, menus and timers, keeps the serial link to the
 * controller and takes a test from start to result. Each block from the link goes through onBlock
 * and the free onFrame, which works on m_record, and the outcome comes back to applyOutcome for
 * the boxes and the chart. A test runs startTest, a wait on m_timer5, beginSampling, then
 * finishTest when the samples end it or stopTest when the operator does. The radio buttons are the
 * switches themselves: checking one from code runs the same handler, and sends the same command,
 * as a click.
 */
#include "core/form1.h"

#include "config/form10.h"
#include "config/form2.h"
#include "config/form4.h"
#include "config/form7.h"
#include "config/form8.h"
#include "core/link_notice.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/ui_helpers.h"
#include "files/conversion_table.h"
#include "files/form3.h"
#include "files/form5.h"
#include "files/form6.h"
#include "files/test_data_file.h"
#include "report/form9.h"
#include "report/report_header.h"
#include "report/report_printer.h"
#include "core/results.h"
#include "run/live_chart.h"
#include "run/test_clock.h"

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

namespace {
// The font is set before adjustSize, because the label takes its size from the text in the current
// font. Positions are given in the form's own units and pass through ui::px.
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
    QObject::connect(t, &QLineEdit::textChanged, t, [t](const QString &text) {
        // The font in use at the first text change is kept as the base, and every later text
        // starts from it again, so a short value gets its full size back after a long one. A
        // different font must therefore be set before the first text, as buildLeftColumn does for
        // Text6.
        if (!t->property("baseFont").isValid())
            t->setProperty("baseFont", t->font());
        QFont f = t->property("baseFont").value<QFont>();
        // The width left for digits is the box without its frame on both sides and 6 pixels to
        // spare.
        const int room = t->contentsRect().width() - 2 * t->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) - 6;
        // Shrinks in half-point steps down to 6 points at the least. A 12-point box tries 12,
        // 11.5, 11 and so on, and a text still too wide at 6 is left at that size.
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

// Makes a timer but does not start it. With singleShot false it repeats, despite the name. The
// interval passes through paths::scaledInterval, so the real delay may differ from the number
// given.
QTimer *oneShot(QObject *parent, const QString &name, int intervalMs, bool singleShot = true)
{
    auto *t = new QTimer(parent);
    t->setObjectName(name);
    t->setInterval(paths::scaledInterval(intervalMs));
    t->setSingleShot(singleShot);
    return t;
}

const QString kStopQuestion = QStringLiteral("确实要停止试验吗?");
} // namespace

// The order matters: startUp comes last because it uses the chart labels, the timers and
// m_linkNotice, and the link's signals are connected before it opens the port.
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
    // Keeps the window from shrinking until the chart is cut off: the far corner of the chart plus
    // 8 pixels is the smallest client area.
    central->setMinimumSize(m_chart->geometry().right() + 8, m_chart->geometry().bottom() + 8);
    connect(m_chart, &LiveChart::pressed, this, &Form1::onChartPressed);
    buildMenus();
    // The large font set on the window above would pass on to the menu bar as its child, so the
    // bar is given the application font explicitly.
    menuBar()->setFont(QApplication::font());
    buildTimers();

    connect(&m_link, &SerialLink::blockReceived, this, &Form1::onBlock);
    connect(&m_link, &SerialLink::linkLost, this, &Form1::onLinkLost);
    connect(&m_link, &SerialLink::linkRestored, this, &Form1::onLinkRestored);
    m_link.setReopenInterval(paths::scaledInterval(1000));
    m_linkNotice = new LinkNotice(this);

    setWindowState(Qt::WindowMaximized);
    startUp();
}

// The dialogs are created without this window as parent, so Qt does not delete them with it. They
// go here, while m_record and m_settings, which several of them were handed, still exist. One that
// was never opened is null, and deleting null does nothing.
Form1::~Form1()
{
    delete m_form2;
    for (QWidget *w : std::initializer_list<QWidget *>{m_form3, m_form4, m_form5, m_form6, m_form7, m_form8, m_form9, m_form10})
        delete w;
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
    // The captions of the second channel stay hidden until startUp has read the stored switches.
    // Their hidden state is also what Form2 is told when it asks whether a channel is shown.
    m_label2->hide();
    m_label4->hide();
    m_label7->hide();

    // Connected only after Option2 and Option8 were checked above, so the defaults send no
    // command. A change of choice makes both buttons of a pair emit toggled; testing "on" lets
    // only the newly checked one act.
    connect(m_option1, &QRadioButton::toggled, this, [this](bool on) { if (on) switchTemperatureControl(true); });
    connect(m_option2, &QRadioButton::toggled, this, [this](bool on) { if (on) switchTemperatureControl(false); });
    connect(m_option7, &QRadioButton::toggled, this, [this](bool on) { if (on) startTest(); });
    connect(m_option8, &QRadioButton::toggled, this, [this](bool on) { if (on) requestStop(); });
    // Uses clicked, not toggled: finishTest and stopTest reset the button with setChecked(false),
    // and that must not send a pause command. The press only starts m_timer4, and applyPauseToggle
    // does the work.
    connect(m_check1, &QPushButton::clicked, this, [this] { m_timer4->start(); });
}

void Form1::buildMenus()
{
    QMenuBar *bar = menuBar();
    // The slot may be a member function or a lambda. Passing this as context ends the connection
    // with the window in either case.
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
    item(m_fileMenu, QStringLiteral("exit"), QStringLiteral("退出"), &Form1::exitProgram);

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
    // The port number is captured by value, so each entry keeps its own n after the loop has moved
    // on.
    for (int n = 1; n <= 6; ++n)
        item(m_comsetMenu, QStringLiteral("seri%1").arg(n), QStringLiteral("串口%1(COM%1)").arg(n), [this, n] { selectPort(n); });
}

// Timer2 is the only one that repeats, as the test clock. Timer3 and Timer6 are started once by
// startUp, Timer1 only when no usable conversion table was found, and the others by a test start
// or a pause press.
void Form1::buildTimers()
{
    m_timer1 = oneShot(this, QStringLiteral("Timer1"), 50);
    m_timer2 = oneShot(this, QStringLiteral("Timer2"), 1000, false);
    m_timer3 = oneShot(this, QStringLiteral("Timer3"), 20);
    m_timer4 = oneShot(this, QStringLiteral("Timer4"), 1);
    m_timer5 = oneShot(this, QStringLiteral("Timer5"), 10000);
    m_timer6 = oneShot(this, QStringLiteral("Timer6"), 200);
    connect(m_timer1, &QTimer::timeout, this, [this] { openForm3(false); });
    connect(m_timer2, &QTimer::timeout, this, &Form1::tickTestClock);
    connect(m_timer3, &QTimer::timeout, this, [this] { m_chart->drawChartAxes(); });
    connect(m_timer4, &QTimer::timeout, this, &Form1::applyPauseToggle);
    connect(m_timer5, &QTimer::timeout, this, &Form1::beginSampling);
    connect(m_timer6, &QTimer::timeout, this, [this] { loadReportHeader(m_record.header, paths::headerFilePath()); });
}

// ---------------------------------------------------------------------------------------------------------
// Start-up and shutdown

void Form1::startUp()
{
    // These values must stand before openLink, which builds the first set-point from the test
    // temperature and the zero correction, and before readCorrections, which checks the stored
    // correction against the temperature.
    m_record.testDate = paths::today();
    m_record.testTemperature = 60.0f;
    m_record.testMinutes = 60.0f;
    m_record.chartSpanMinutes = 60.0f;
    m_record.tempZeroCorr = 0.0f;

    // A stored 1 selects 1.0 and a stored 2 selects 0.8. With any other number coefC2 stays as it
    // was.
    const double c2 = m_settings.readNumber(QStringLiteral("value5"), 2);
    if (c2 == 1.0)
        m_record.coefC2 = 1.0f;
    else if (c2 == 2.0)
        m_record.coefC2 = 0.8f;

    int port = 1;
    const double storedPort = m_settings.readNumber(QStringLiteral("value2"), 2);
    // Accepts only whole numbers from 1 to 6. A stored 3 opens port 3, while 2.5 (cut to 2, so not
    // equal) and 7 fall back to port 1. The range is tested first, so the conversion to int cannot
    // overflow.
    if (storedPort >= 1 && storedPort <= 6 && storedPort == double(int(storedPort)))
        port = int(storedPort);
    openLink(port);

    readCorrections();

    loadConversionTable();
    m_timer3->start();
    m_timer6->start();

    Form2::Hooks hooks;
    hooks.showChannels = [this](bool temp2, bool disp2) { applyChannelItems(temp2, disp2); };
    // Asks isHidden rather than isVisible, because a label counts as not visible while the window
    // itself is not yet shown, whatever its own setting.
    hooks.temp2Shown = [this] { return !m_label2->isHidden(); };
    hooks.disp2Shown = [this] { return !m_label4->isHidden(); };
    hooks.send = [this](const QByteArray &b) { sendCommand(b); };
    // Made at start-up and not on first opening like the other dialogs: switches() reads the
    // channel settings from it without a null check, so it must exist before the first block is
    // handled.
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

void Form1::readCorrections()
{
    // A stored correction that the correction dialog would refuse is taken as missing (its default "2"),
    // and the operator learns once which setting was ignored; an unreadable file is said once as well.
    QStringList notes;
    if (m_settings.fileState() == SettingsStore::FileState::Unreadable)
        notes << QStringLiteral("设置文件 %1 无法读取，本次使用默认设置。").arg(QDir::toNativeSeparators(m_settings.filePath()));
    const QString zeroText = m_settings.readSetting(QStringLiteral("value3"), 3);
    const QString slopeText = m_settings.readSetting(QStringLiteral("value4"), 3);
    const auto zero = num::parseFloat(zeroText);
    const auto slope = num::parseFloat(slopeText);
    // Both defaults go in first, and only an accepted value replaces them. With "abc" stored for
    // the zero and a proper number for the slope, the zero stays 2, the slope is taken, and one
    // note is shown.
    m_record.tempZeroCorr = 2.0f;
    m_record.tempSlopeCorr = 2.0f;
    // The zero correction must also give a valid set-point together with the test temperature,
    // since the two are sent as one command. The slope only has to parse.
    if (zero && cmd::setPointFits(m_record.testTemperature, *zero))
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

// The set-point is sent only if the port opened, and a failure of either step gives the same
// message. The program goes on without a link, and the operator can choose another port from the
// menu.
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
    // Reached both when the file cannot be read and when its first table was refused. The record
    // gets the default tables at once, and m_timer1 opens the table dialog shortly after, when the
    // event loop runs.
    applyConversionTables(m_record, defaultConversionTables());
    m_timer1->start();
}

// The shutdown command goes first and is flushed before the port is closed, or it could be lost in
// the buffer. m_exiting must be set before close(), because closeEvent refuses every close until
// then.
void Form1::exitProgram()
{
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

// Counts the wait before sampling as well: between startTest and beginSampling only m_timer5 shows
// that a test is on its way, as testRunning is still off.
bool Form1::testInProgress() const { return m_record.testRunning || m_timer5->isActive(); }

// Refuses closing by other routes, such as a keyboard shortcut, so that the shutdown command of
// exitProgram is not skipped.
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

// The choice is stored only after the port has opened, so a port that fails never becomes the one
// startUp opens next time. If storing fails, the new port stays in use for this run.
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

void Form1::onBlock(const QByteArray &block)
{
    // A block that yields no frame changes nothing: the boxes, the chart and the record stay as
    // they are.
    const auto frame = takeFrame(block);
    if (!frame)
        return;
    // The leading :: calls the free function, which works on the record and returns what is to be
    // shown.
    applyOutcome(::onFrame(m_record, *frame, switches()));
}

// A text that is not set leaves its box unchanged. The end of the test is handled last, so the
// final sample is already on the chart when the results are worked out.
void Form1::applyOutcome(const FrameOutcome &o)
{
    if (o.text1)
        m_text1->setText(*o.text1);
    if (o.text2)
        m_text2->setText(*o.text2);
    if (o.text3)
        m_text3->setText(*o.text3);
    if (o.text4)
        m_text4->setText(*o.text4);
    m_chart->draw(o.segments);
    if (o.testEnded)
        finishTest(o.rowsExhausted);
}

// Unlike stopTest, this keeps the curve, the clock reading and the samples, because the results
// are computed from the record and the operator reads them beside the chart.
void Form1::finishTest(bool rowsExhausted)
{
    // testRunning is already 0: the acquisition step ended the test with this sample.
    sendCommand(cmd::testRun(false));
    setMenusEnabled(true);
    m_option2->setChecked(true); // temperature control off, 27, 85
    m_option1->setEnabled(true);
    m_option2->setEnabled(true);
    m_option7->setEnabled(true);
    m_option8->setEnabled(true);
    m_option8->setChecked(true); // no test runs now, so this stops nothing
    m_check1->setEnabled(false);
    m_check1->setText(QStringLiteral("暂停"));
    m_check1->setChecked(false);
    // A pause press still waiting for its tick is dropped here, so no pause command follows the
    // stop command.
    m_timer4->stop();
    m_timer2->stop();
    // An open stop question has lost its point. Closing it runs its handler, which finds
    // testRunning off and does nothing more.
    if (m_stopQuestion)
        m_stopQuestion->close();
    const ResultTexts texts = computeResults(m_record, switches().disp2Enabled);
    m_text8->setText(texts.text8);
    m_text10->setText(texts.text10);
    if (rowsExhausted)
        ui::showMessage(this, QStringLiteral("已采集 20001 个样本，达到存储上限，试验已提前结束。"), QString(), QMessageBox::Warning);
}

// ---------------------------------------------------------------------------------------------------------
// Run control

void Form1::switchTemperatureControl(bool on)
{
    sendCommand(cmd::temperatureControl(on));
    if (Form4 *f = workingStandard())
        f->setLocked(on);
}

void Form1::startTest()
{
    if (m_record.testRunning)
        return;
    // Less than one minute is refused: 0.5 puts the choice back to Option8, while the default of
    // 60 starts a test.
    if (m_record.testMinutes < 1.0f) {
        ui::showMessage(this, QStringLiteral("未达到试验温度"));
        m_option8->setChecked(true); // no test records, so this stops nothing
    } else {
        m_chart->clearChart();
        sendCommand(cmd::testRun(true));
        setMenusEnabled(false);
        // Checking the button sends the command that switches temperature control on. If it is
        // already on, nothing is sent again. Both buttons are then locked, so control stays on for
        // the whole test.
        if (!m_option1->isChecked())
            m_option1->setChecked(true);
        m_option1->setEnabled(false);
        m_option2->setEnabled(false);
        // Stop is locked during the wait because requestStop ignores a test that is not yet
        // sampling. beginSampling unlocks it.
        m_option8->setEnabled(false);
        m_record.t1Taken = 0;
        m_text8->clear();
        m_text10->clear();
        // Starts the wait before the first sample is taken, nominally 10 seconds. The counters are
        // cleared in this same call, so they are at zero when beginSampling runs.
        m_timer5->start();
        m_record.elapsedSeconds = 0;
        m_record.sampleIndex = 0;
    }
    // From here on the steps run after a refused start as well, so the marks of an opened file and
    // the old maxima are cleared in both cases.
    m_record.fileLoaded = 0;
    m_chart->drawChartAxes();
    m_record.testMinutesWhole = num::toInt16(m_record.testMinutes);
    relabelTimeAxis();
    m_chart->label(QStringLiteral("Label25"))->setVisible(switches().disp2Enabled);
    // An opened one-channel file hid the value label too; a live test shows it with its caption.
    m_chart->label(QStringLiteral("Label29"))->setVisible(switches().disp2Enabled);
    m_record.fileHasDisp2 = 0;
    m_record.maxDisp1 = 0;
    m_record.maxDisp2 = 0;
}

// Runs when the wait is over. The pens are reset along with setting testRunning, so the new curves
// do not carry on from the previous ones. Option7 is locked against clicks, but code can still
// check it, which requestStop relies on when the operator cancels.
void Form1::beginSampling()
{
    m_timer2->start();
    m_timer5->stop();
    resetCurvePens(m_record);
    m_record.testRunning = TestRecord::kYes;
    m_option7->setEnabled(false);
    m_option8->setEnabled(true);
    m_check1->setEnabled(true);
}

// Counts ticks rather than reading a clock. Timer2 stands still during a pause, so paused time is
// left out, and a resumed test waits a full interval before its next second.
void Form1::tickTestClock()
{
    m_record.elapsedSeconds += 1.0f;
    m_text6->setText(testClockText(m_record.elapsedSeconds));
}

// Acts on the button's state at the tick, not on the press. Two presses before the tick restart
// the timer and leave the button as it was, so only the final state is sent.
void Form1::applyPauseToggle()
{
    m_timer4->stop();
    if (!m_record.testRunning)
        return; // the test ended between the press and this tick
    if (m_check1->isChecked()) {
        m_check1->setText(QStringLiteral("重启"));
        sendCommand(cmd::pause(true));
        m_timer2->stop();
    } else {
        m_check1->setText(QStringLiteral("暂停"));
        sendCommand(cmd::pause(false));
        m_timer2->start();
    }
}

void Form1::requestStop()
{
    if (!m_record.testRunning || m_stopQuestion)
        return;
    // The question does not hold up the program: samples keep arriving while it is open, and the
    // answer comes later through finished. Testing m_stopQuestion above prevents a second box.
    m_stopQuestion = ui::showMessage(this, kStopQuestion, QString(), QMessageBox::Question,
                                     QMessageBox::Ok | QMessageBox::Cancel);
    connect(m_stopQuestion, &QMessageBox::finished, this, [this, box = m_stopQuestion.data()](int) {
        // Only the OK button stops the test. Escape or closing the box counts as a wish to go on.
        const bool ok = box->clickedButton() == box->button(QMessageBox::Ok);
        if (!m_record.testRunning)
            return; // the test reached its end while the question was open
        if (ok) {
            stopTest();
        } else {
            m_option7->setChecked(true); // the test goes on; startTest ignores a running test
        }
    });
}

// Abandons the test: chart and clock are wiped, the sample count goes back to zero and no results
// are computed. Option8 needs no checking here, since choosing it is what led to the question.
void Form1::stopTest()
{
    m_chart->clearChart();
    sendCommand(cmd::testRun(false));
    m_option2->setChecked(true);
    m_option2->setEnabled(true);
    m_option1->setEnabled(true);
    m_option8->setEnabled(true);
    m_option7->setEnabled(true);
    m_check1->setEnabled(false);
    m_check1->setText(QStringLiteral("暂停"));
    m_check1->setChecked(false);
    m_timer4->stop();
    m_timer2->stop();
    m_record.testRunning = 0;
    m_record.sampleIndex = 0;
    m_record.elapsedSeconds = 0;
    m_text6->clear();
    setMenusEnabled(true);
    m_record.tempReached = 0;
    m_chart->drawChartAxes();
}

void Form1::relabelTimeAxis() { m_chart->setTimeCaptions(labelTimeAxis(m_record)); }

// The exit entry is in the file menu, so the program cannot be left from the menus while a test is
// on. Dialogs opened earlier stay usable, which is why opening and saving files check
// testInProgress themselves.
void Form1::setMenusEnabled(bool enabled)
{
    for (QMenu *m : {m_fileMenu, m_syssetMenu, m_comsetMenu})
        m->menuAction()->setEnabled(enabled);
    for (QAction *a : {m_gzbz, m_sltz, m_sjxs})
        a->setEnabled(enabled);
}

void Form1::onChartPressed(float x, float y)
{
    m_chart->applyReadout(showChartReadout(m_record, x, y, switches().disp2Enabled));
}

// Reached from Form2 through its showChannels hook. The box of a channel switched off is emptied,
// so that its last reading does not look like a live one.
void Form1::applyChannelItems(bool temp2, bool disp2)
{
    m_label2->setVisible(temp2);
    if (!temp2)
        m_text2->clear();
    m_label4->setVisible(disp2);
    m_chart->label(QStringLiteral("Label25"))->setVisible(disp2);
    m_label7->setVisible(disp2);
    if (!disp2)
        m_text4->clear();
}

// ---------------------------------------------------------------------------------------------------------
// Files and report

bool Form1::openTestDataFile(const QString &path)
{
    // An open dialog shown before the start must not load a file into the test that runs now.
    if (testInProgress()) {
        ui::showMessage(this, QStringLiteral("试验进行中，不能打开试验文件。"), QString(), QMessageBox::Warning);
        return false;
    }
    QString error;
    if (!loadTestDataFile(m_record, path, &error)) {
        ui::showMessage(this, error, QString(), QMessageBox::Warning);
        return false;
    }
    // Cleared only after the file has loaded, so a file that fails leaves the chart on screen. The
    // axes come before the replayed curves, which are drawn in one go.
    m_chart->clearChart();
    m_chart->drawChartAxes();
    relabelTimeAxis();
    // The file's stored values as they are, 0 included (files made elsewhere hold 0 after a flat test).
    m_text8->setText(num::text(m_record.dynStability1));
    if (m_record.fileHasDisp2 == 1)
        m_text10->setText(num::text(m_record.dynStability2));
    m_chart->draw(replayLoadedTest(m_record));
    m_chart->clearReadout();
    // The second curve's labels follow the file, not the channel switches. A two-channel file
    // shows them even when channel 2 is switched off.
    const bool second = m_record.fileHasDisp2 == 1;
    m_chart->label(QStringLiteral("Label25"))->setVisible(second);
    m_chart->label(QStringLiteral("Label29"))->setVisible(second);
    return true;
}

bool Form1::saveTestDataFile(const QString &path, QString *error)
{
    // Without the leading :: the name would find this member, which hides the free function.
    return ::saveTestDataFile(path, m_record, switches().disp2Enabled, error);
}

void Form1::printReport()
{
    QString error;
    if (!::printReport(m_record, switches().disp2Enabled, &error))
        ui::showMessage(this, error, QString(), QMessageBox::Warning);
}

// ---------------------------------------------------------------------------------------------------------
// Dialogs

void Form1::openForm2()
{
    m_form2->show();
    m_form2->raise();
}

void Form1::openForm3(bool fromFile)
{
    if (!m_form3)
        m_form3 = new Form3(m_record, paths::tableFilePath());
    // The menu entry reads the file anew each time. The start-up timer passes false, because there
    // the file has just proved missing or unusable and the default tables in the record are to be
    // shown.
    if (fromFile)
        m_form3->loadFromFile();
    m_form3->show();
    m_form3->raise();
}

// Creates the dialog on first need, which may be a temperature switch and not an opening, so
// callers never get null.
Form4 *Form1::workingStandard()
{
    if (!m_form4) {
        Form4::Hooks hooks;
        hooks.send = [this](const QByteArray &b) { sendCommand(b); };
        hooks.relabelTimeAxis = [this] { relabelTimeAxis(); };
        hooks.setTemperatureLabel = [this](const QString &t) {
            QLabel *l = m_chart->label(QStringLiteral("Label23"));
            l->setText(t);
            l->adjustSize();
        };
        m_form4 = new Form4(m_record, hooks);
        // If temperature control is already on when the dialog is first made, it must start
        // locked, as no further toggle would come to lock it.
        m_form4->setLocked(m_option1->isChecked());
    }
    return m_form4;
}

void Form1::openForm4()
{
    workingStandard()->show();
    m_form4->raise();
}

void Form1::openForm5()
{
    // The first callback clears the chart, the second loads the chosen file. The dialog can stay
    // open across a test start, so the clearing also checks testInProgress, or it would wipe the
    // live curve.
    if (!m_form5)
        m_form5 = new form5([this] { if (!testInProgress()) m_chart->clearChart(); }, [this](const QString &path) { return openTestDataFile(path); });
    m_form5->show();
    m_form5->raise();
}

void Form1::openForm6()
{
    if (!m_form6)
        m_form6 = new Form6([this](const QString &path, QString *error) {
            // A save dialog shown before the start must not write a test still under way: without its
            // results the file would pass for a finished test. Stopped or ended, its rows can be saved.
            if (testInProgress()) {
                *error = QStringLiteral("试验进行中，不能保存试验文件。请在试验结束后保存。");
                return false;
            }
            return saveTestDataFile(path, error);
        });
    m_form6->show();
    m_form6->raise();
}

void Form1::openForm7()
{
    if (!m_form7)
        m_form7 = new Form7(m_record, m_settings, [this](const QByteArray &b) { sendCommand(b); });
    m_form7->show();
    m_form7->raise();
}

void Form1::openForm8()
{
    // This dialog gets neither the record nor the settings, only a way to send. Its bytes go
    // through sendCommand like all others and are dropped without a message when the link is
    // closed.
    if (!m_form8)
        m_form8 = new Form8([this](const QByteArray &b) { sendCommand(b); });
    m_form8->show();
    m_form8->raise();
}

void Form1::openForm9()
{
    // Works on the same header and the same path that Timer6 loads from shortly after start-up.
    if (!m_form9)
        m_form9 = new Form9(m_record.header, paths::headerFilePath());
    m_form9->show();
    m_form9->raise();
}

void Form1::openForm10()
{
    // Created once and shown again on later openings. The destructor deletes it with the other
    // dialogs.
    if (!m_form10)
        m_form10 = new Form10(m_record, m_settings);
    m_form10->show();
    m_form10->raise();
}
