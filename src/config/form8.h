#pragma once
// Test wheel position adjustment: switch the wheel on or off and send it home, each choice one command.
#include <QByteArray>
#include <QWidget>
#include <functional>

class QRadioButton;

class Form8 : public QWidget {
    Q_OBJECT
public:
    explicit Form8(std::function<void(const QByteArray &)> send, QWidget *parent = nullptr);

private:
    void wheelOn();
    void wheelOff();
    void homing();

    std::function<void(const QByteArray &)> m_send;
    QRadioButton *m_on = nullptr;
    QRadioButton *m_off = nullptr;
    QRadioButton *m_home = nullptr;
};
