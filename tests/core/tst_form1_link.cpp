// The adapter to the controller comes and goes while the program runs: the operator sees one box about
// the link at a time, saying how it stands now, never a pile of boxes from every loss and return.
#include "core/form1.h"
#include "core/link_notice.h"
#include "support/form1_fixture.h"

#include <QFile>
#include <QMessageBox>

#include <memory>

using namespace fixture;

namespace {

const QString kLost = QStringLiteral("与试验机的串口连接已断开。已采集的数据仍在，连接恢复后程序自动重新打开串口继续接收；请检查串口线和转换器。");
const QString kBack = QStringLiteral("与试验机的串口连接已恢复。");

QList<QMessageBox *> visibleBoxes()
{
    QList<QMessageBox *> boxes;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
            boxes << box;
    return boxes;
}

} // namespace

class TestForm1Link : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qputenv("RUTLAB_TIME_SCALE", "50"); } // the link retries every 20 ms
    void cleanupTestCase() { qunsetenv("RUTLAB_TIME_SCALE"); }

    void flappingAdapterLeavesOneBox()
    {
        World world;
        // COM2 is a fixed device name that each new adapter takes over, as a USB adapter does.
        const QString device = world.driveC.filePath(QStringLiteral("ttyUSB0"));
        auto plugIn = [&](PtyPeer &peer) {
            QFile::remove(device);
            return QFile::link(peer.slavePath(), device);
        };
        qputenv("RUTLAB_COM2", device.toLocal8Bit());
        auto adapter = std::make_unique<PtyPeer>();
        QVERIFY(plugIn(*adapter));
        testui::MessageWatch watch;
        Form1 w;
        w.show();
        QVERIFY(w.link().isOpen());

        for (int flap = 0; flap < 10; ++flap) {
            adapter->closeMaster();
            QTRY_VERIFY(!w.link().isOpen());
            QTRY_COMPARE(visibleBoxes().size(), 1);
            QCOMPARE(visibleBoxes().first()->text(), kLost);
            if (flap == 9)
                break;
            adapter = std::make_unique<PtyPeer>();
            QVERIFY(plugIn(*adapter));
            QTRY_VERIFY(w.link().isOpen());
            QTRY_COMPARE(visibleBoxes().first()->text(), kBack);
            QCOMPARE(visibleBoxes().size(), 1);
        }
        // Every change was told, each replacing the last; the box on screen belongs to the main window.
        QCOMPARE(watch.shown.size(), 19);
        const QList<QMessageBox *> left = visibleBoxes();
        QCOMPARE(left.size(), 1);
        QCOMPARE(left.first()->text(), kLost);
        QCOMPARE(left.first()->parentWidget(), &w);

        // The operator closes it; the line stays dead: nothing new. Back again: one box says so.
        left.first()->close();
        QTRY_VERIFY(visibleBoxes().isEmpty());
        pumpEvents(100);
        QVERIFY(visibleBoxes().isEmpty());
        adapter = std::make_unique<PtyPeer>();
        QVERIFY(plugIn(*adapter));
        QTRY_COMPARE(visibleBoxes().size(), 1);
        QCOMPARE(visibleBoxes().first()->text(), kBack);
        QFile::remove(device);
    }
};

QTEST_MAIN(TestForm1Link)
#include "tst_form1_link.moc"
