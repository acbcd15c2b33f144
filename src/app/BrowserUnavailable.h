#pragma once

#include "BrowserFailure.h"

#include <QWidget>

class AppModel;
class EmptyNotice;

// The Browser place when the built-in browser cannot start: what is missing or broken, where it was looked
// for, what to install, and that downloads and the other places go on. Its texts follow the language.
class BrowserUnavailable : public QWidget {
    Q_OBJECT
public:
    BrowserUnavailable(const AppModel& model, BrowserFailure failure, QWidget* parent = nullptr);

    // The explanation in the installed language.
    static QString detail(const BrowserFailure& failure);
    // What the user can do about it: unset the variable that sent the web engine elsewhere, install a
    // package, or Vamber again.
    static QString remedy(const BrowserFailure& failure);

    EmptyNotice* notice() const { return m_notice; }

private:
    EmptyNotice* m_notice;
};
