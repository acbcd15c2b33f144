#pragma once

#include "PageFailure.h"

#include <QWidget>

#include <optional>

class EmptyNotice;
class QPushButton;

// A tab's failure said in the page's place: what happened, to which site, what the user can do about it,
// and a button that tries the page again. Its words are those of the installed language when shown or
// retranslated.
class PageFailureNotice : public QWidget {
    Q_OBJECT
public:
    explicit PageFailureNotice(QWidget* parent = nullptr);

    void setFailure(const PageFailure& failure);
    // While a new try is under way its button waits.
    void setTrying(bool trying);
    void retranslate();

    EmptyNotice* notice() const { return m_notice; }
    QPushButton* retryButton() const { return m_retry; }

Q_SIGNALS:
    void retryRequested();

private:
    std::optional<PageFailure> m_failure;
    EmptyNotice* m_notice;
    QPushButton* m_retry;
};
