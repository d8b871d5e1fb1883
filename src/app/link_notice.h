#pragma once
// The operator's one message box about the link to the controller. A new state replaces the box that is
// still open, so an adapter that comes and goes leaves a single box that says how the link stands now.
#include <QElapsedTimer>
#include <QMessageBox>
#include <QObject>
#include <QPointer>

class QWidget;

class LinkNotice : public QObject {
    Q_OBJECT
public:
    // window: the program window the box belongs to (its parent).
    explicit LinkNotice(QWidget *window);

    void lost();     // told once per loss, however long the line stays dead
    void restored(); // only after a loss
    // Frames a damaged line cost during a test (total since the start): one box, its count kept current
    // while it is open; after it is closed, told again at most once a minute.
    void framesDropped(qint64 inThisTest);
    // The port was opened on purpose: a later loss is news again; a box on screen stays.
    void reset() { m_lost = false; }
    QMessageBox *box() const { return m_box; }

private:
    void show(const QString &text, bool warning);

    QWidget *m_window;
    QPointer<QMessageBox> m_box;
    QPointer<QMessageBox> m_dropBox;
    QElapsedTimer m_dropShown;
    bool m_lost = false;
};
