#pragma once
// Controls carry their numeric id in their objectName ("1000"), so code and tests find them by id.

#include <QObject>
#include <QString>

inline void SetControlId(QObject* control, int id)
{
    if (control != nullptr)
        control->setObjectName(QString::number(id));
}

// The id of a control, or 0 when its name is not a number.
inline int ControlIdOf(const QObject* control)
{
    if (control == nullptr)
        return 0;
    bool ok = false;
    int id = control->objectName().toInt(&ok);
    return ok ? id : 0;
}

// The first child of root (at any depth) of type T with the id, or null.
template <typename T = QObject> T* FindControl(const QObject* root, int id)
{
    if (root == nullptr)
        return nullptr;
    return root->findChild<T*>(QString::number(id));
}
