// The main window's side of the running test's journal: what is written when, recovery at start-up, and
// the question at exit when a finished test was not saved.
#include "app/form1.h"

#include "core/file_errors.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/ui_helpers.h"
#include "run/run_clock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace {
// Where a journal nobody wants now goes: beside it, dated, never deleted.
QString asidePath(const QString &journal)
{
    return QFileInfo(journal).dir().filePath(
        QStringLiteral("test-journal-%1.txt").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))));
}
} // namespace

void Form1::bindJournal()
{
    m_journalTimer = new QTimer(this);
    m_journalTimer->setObjectName(QStringLiteral("journalTimer"));
    m_journalTimer->setInterval(1000); // at most the last second is lost to a power cut
    connect(m_journalTimer, &QTimer::timeout, this, [this] {
        m_journal.flush();
        // Told once per test: the test goes on, its samples are in memory.
        if (const QString why = m_journal.takeFailure(); !why.isEmpty())
            ui::showMessage(this,
                            QStringLiteral("试验过程记录无法写入 %1（%2）：断电或程序意外退出时本次试验的数据可能丢失。试验继续进行，结束后请及时保存。")
                                .arg(QDir::toNativeSeparators(paths::journalFilePath()), why),
                            QString(), QMessageBox::Warning);
    });
    connect(m_run, &RunControl::stateChanged, this, [this](RunControl::State state) {
        if (state == RunControl::State::Sampling && !m_journal.active() && m_run->underWay() && m_record.sampleIndex == 0) {
            // The first sample comes with the next frame: the journal of an earlier test is replaced now.
            JournalConditions c;
            c.started = QDateTime::currentDateTime();
            c.minutes = m_record.runConditions.minutes;
            c.temperature = m_record.runConditions.temperature;
            c.disp2 = m_record.runConditions.disp2;
            c.coefC2 = m_record.coefC2;
            c.immersed = m_runImmersed;
            c.header = m_record.header.texts;
            c.testDate = m_record.testDate;
            m_journal.begin(paths::journalFilePath(), c);
            m_journaledRows = 0;
            m_journalDone = false;
            m_unsavedTest = false;
            m_recoveredTest = false;
            m_journalTimer->start();
        } else if (state == RunControl::State::Idle && m_journal.active()) {
            // Stopped or ended: everything so far made durable; a stopped test's journal stays, since its
            // save keeps only the first row.
            m_journalTimer->stop();
            m_journal.close();
            m_unsavedTest = m_journaledRows > 0;
        }
    });
    connect(m_run, &RunControl::frameApplied, this, [this](const FrameOutcome &o) { journalRows(o.testEnded); });
}

void Form1::journalRows(bool ended)
{
    if (!m_journal.active())
        return;
    // Rows 0 .. sampleIndex - 1 are stored while the test runs; the end sample is stored without advancing.
    const size_t stored = size_t(m_record.sampleIndex) + (ended ? 1 : 0);
    for (; m_journaledRows < stored && m_journaledRows < m_record.samples.size(); ++m_journaledRows)
        m_journal.add(m_record.samples[m_journaledRows]);
    if (ended) {
        m_journal.end();
        m_journalDone = true;
    }
}

void Form1::markSaved()
{
    m_unsavedTest = false;
    // A whole test saved is safe in its file; a stopped test's journal holds more than its save.
    if (m_journalDone && !m_journal.active()) {
        QFile::remove(paths::journalFilePath());
        m_journalDone = false;
    }
}

void Form1::offerRecovery()
{
    const QString path = paths::journalFilePath();
    if (!QFileInfo::exists(path))
        return;
    const files::BoundedRead read = files::readBounded(path, kMaxDataFileBytes);
    const std::optional<JournalContents> journal = read.status == files::ReadStatus::Ok ? readJournal(read.bytes) : std::nullopt;
    const QString aside = asidePath(path);
    if (!journal || journal->rows.empty()) {
        // Nothing of a test in it (begun just before the power went): kept aside, never deleted unread.
        if (read.status == files::ReadStatus::Ok && journal)
            QFile::remove(path);
        else
            QFile::rename(path, aside);
        return;
    }
    const JournalConditions &c = journal->conditions;
    const float reached = journal->rows.back()[5];
    QString text = QStringLiteral("上次的试验没有保存：开始于 %1，已采集 %2 个样本，试验时间 %3（工作时间 %4 分钟）%5。\n"
                                  "恢复：打开这个试验，可以保存、打印。\n放弃：把试验过程记录移到 %6，不删除。")
                       .arg(c.started.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                       .arg(journal->rows.size())
                       .arg(runClockText(reached), num::text(c.minutes),
                            journal->ended ? QStringLiteral("，已到工作时间") : QStringLiteral("，未到工作时间，不计算动稳定度"),
                            QDir::toNativeSeparators(aside));
    QMessageBox *box = ui::showMessage(this, text, QString(), QMessageBox::Question, QMessageBox::NoButton);
    box->setObjectName(QStringLiteral("recoveryBox"));
    QPushButton *recover = box->addButton(QStringLiteral("恢复"), QMessageBox::AcceptRole);
    recover->setObjectName(QStringLiteral("recover"));
    box->addButton(QStringLiteral("放弃"), QMessageBox::RejectRole)->setObjectName(QStringLiteral("giveUp"));
    connect(box, &QMessageBox::buttonClicked, this, [this, recover, path, aside, contents = *journal](QAbstractButton *b) {
        if (b != recover) {
            if (!QFile::rename(path, aside))
                ui::showMessage(this, QStringLiteral("试验过程记录无法移到 %1，仍留在 %2。").arg(QDir::toNativeSeparators(aside), QDir::toNativeSeparators(path)),
                                QString(), QMessageBox::Warning);
            return;
        }
        if (testInProgress()) {
            ui::showMessage(this, QStringLiteral("试验进行中，不能恢复上次的试验。试验过程记录仍留在 %1。").arg(QDir::toNativeSeparators(path)),
                            QString(), QMessageBox::Warning);
            return;
        }
        const std::optional<LoadedTest> test = recoveredTest(contents);
        if (!test)
            return;
        applyLoadedTest(m_record, *test);
        showOpenedTest();
        m_runImmersed = contents.conditions.immersed;
        m_runCalibration.reset(); // the table it converted with is not in the journal
        // Like a finished test: exit asks, and its save makes the journal needless.
        m_unsavedTest = true;
        m_journalDone = true;
        m_recoveredTest = true;
    });
}

bool Form1::askBeforeExit()
{
    if (!m_unsavedTest || testInProgress())
        return true;
    QMessageBox *box = ui::showMessage(this, QStringLiteral("本次试验的数据还没有保存。退出前要保存吗？"), QString(),
                                       QMessageBox::Question, QMessageBox::NoButton);
    box->setObjectName(QStringLiteral("exitQuestion"));
    QPushButton *save = box->addButton(QStringLiteral("保存"), QMessageBox::AcceptRole);
    QPushButton *discard = box->addButton(QStringLiteral("不保存"), QMessageBox::DestructiveRole);
    box->addButton(QStringLiteral("取消"), QMessageBox::RejectRole)->setObjectName(QStringLiteral("exitCancel"));
    save->setObjectName(QStringLiteral("exitSave"));
    discard->setObjectName(QStringLiteral("exitDiscard"));
    connect(box, &QMessageBox::buttonClicked, this, [this, save, discard](QAbstractButton *b) {
        if (b == save) {
            openForm6();
        } else if (b == discard) {
            // Not deleted: a wrong click must not destroy an hour's test. Moved aside, it is not offered
            // again at the next start.
            m_unsavedTest = false;
            const QString path = paths::journalFilePath();
            if (QFileInfo::exists(path))
                QFile::rename(path, asidePath(path));
            exitProgram();
        }
    });
    return false;
}
