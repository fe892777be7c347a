// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

namespace account {

// Whether a sign-in or registration has succeeded in this process. It never goes back.
class LoginCheckManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLoggedIn READ isLoggedIn NOTIFY isLoggedInChanged)

public:
    using QObject::QObject;

    bool isLoggedIn() const { return isLoggedIn_; }
    void markLoggedIn();

signals:
    void isLoggedInChanged();

private:
    bool isLoggedIn_ = false;
};

} // namespace account
