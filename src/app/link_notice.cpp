/*
 * Turns changes in the serial link into message boxes on the operator's window. Losses and
 * recoveries share one flag, so repeated calls in the same state do nothing, and both go through
 * show(), which swaps the old box for the new. Dropped frames use a separate box and timer, so
 * neither kind of message replaces the other.
 */
#include "app/link_notice.h"

#include "core/ui_helpers.h"

#include <QMessageBox>

LinkNotice::LinkNotice(QWidget *window) : QObject(window), m_window(window) {}

void LinkNotice::lost()
{
    if (m_lost)
        return;
    m_lost = true;
    show(QStringLiteral("与试验机的串口连接已断开。已采集的数据仍在，连接恢复后程序自动重新打开串口继续接收；请检查串口线和转换器。"), true);
}

void LinkNotice::restored()
{
    if (!m_lost)
        return;
    m_lost = false;
    show(QStringLiteral("与试验机的串口连接已恢复。"), false);
}

void LinkNotice::framesDropped(qint64 inThisTest)
{
    const QString text = QStringLiteral("串口线路受到干扰：本次试验已丢弃 %1 个无法辨认的数据帧（无法确定的数据不存入试验记录）。请检查串口线、接地和转换器。")
                             .arg(inThisTest);
    if (m_dropBox && m_dropBox->isVisible()) {
        m_dropBox->setText(text);
        return;
    }
    // The minute runs from the last box's opening, not its closing: opened at 0 s and closed at 50
    // s, the next can appear from 60 s.
    if (m_dropShown.isValid() && m_dropShown.elapsed() < 60000)
        return;
    m_dropShown.start();
    m_dropBox = ui::showMessage(m_window, text, QString(), QMessageBox::Warning);
}

void LinkNotice::show(const QString &text, bool warning)
{
    QPoint at;
    const bool replacing = m_box && m_box->isVisible();
    if (replacing) {
        at = m_box->pos(); // the new state takes the old box's place
        m_box->close();    // deletes itself
    }
    m_box = ui::showMessage(m_window, text, QString(), warning ? QMessageBox::Warning : QMessageBox::NoIcon);
    if (replacing)
        m_box->move(at);
}
