/*
 * Declares a main window; a parent passed at construction owns and deletes it.
 */
#pragma once
#include <QMainWindow>

class Form1 : public QMainWindow {
    Q_OBJECT
public:
    explicit Form1(QWidget *parent = nullptr);
};
