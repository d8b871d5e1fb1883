#pragma once
// Byte strings written as decimal lists, as the controller's commands and frames are documented.
#include <QByteArray>
#include <initializer_list>

namespace testui {

inline QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

} // namespace testui
