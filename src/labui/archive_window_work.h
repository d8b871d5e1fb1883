#pragma once
// How the archive window and its dialogs run a store's work: on the archive's threads with a connection of
// their own, while the window waits with its buttons disabled. Only the window's own files include it.
#include "archive/archive_store.h"
#include "labui/archive_window.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QPushButton>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

template <typename T> T ArchiveWindow::offThread(std::function<T(ArchiveStore &store)> work)
{
    ++m_working;
    enableActions(false);
    QFutureWatcher<T> watcher;
    QEventLoop loop;
    connect(&watcher, &QFutureWatcher<T>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(QtConcurrent::run(archivePool(), [work] {
        ArchiveStore store; // a connection belongs to the thread that opened it
        return work(store);
    }));
    if (!watcher.isFinished())
        loop.exec();
    --m_working;
    enableActions(m_open && m_working == 0);
    if (m_working == 0 && m_closeWhenDone)
        QTimer::singleShot(0, this, &QWidget::close);
    return watcher.result();
}
