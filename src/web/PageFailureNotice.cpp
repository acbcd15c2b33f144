/*
 * A widget shown in a failed page's place: an EmptyNotice with a warning symbol over a retry
 * button, centred between two stretches. setFailure keeps a copy of the failure and retranslate
 * rebuilds both texts from it, so a change of language redraws them; until a failure is set only
 * the button's text is filled. The button only emits retryRequested: its owner reloads and calls
 * setTrying.
 */
#include "PageFailureNotice.h"

#include "Strings.h"
#include "kit/EmptyNotice.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

PageFailureNotice::PageFailureNotice(QWidget* parent)
    : QWidget(parent),
      m_notice(new EmptyNotice(QString(), QStringLiteral("exclamationmark.triangle"), QString(), this)),
      m_retry(new QPushButton(this)) {
    setObjectName(QStringLiteral("browser_page_failure"));
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addStretch(1);
    // The notice as tall as its words, the button right below them.
    m_notice->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    // A path or a variable's name can be copied.
    m_notice->detailLabel()->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_notice);
    m_retry->setObjectName(QStringLiteral("browser_page_try_again"));
    connect(m_retry, &QPushButton::clicked, this, &PageFailureNotice::retryRequested);
    layout->addWidget(m_retry, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    retranslate();
}

void PageFailureNotice::setFailure(const PageFailure& failure) {
    m_failure = failure;
    retranslate();
}

void PageFailureNotice::setTrying(bool trying) {
    // The button stays disabled while a try is loading, so further clicks start no second reload.
    m_retry->setEnabled(!trying);
}

void PageFailureNotice::retranslate() {
    m_retry->setText(Strings::text(QStringLiteral("browser_page_try_again")));
    if (m_failure)
        m_notice->setTexts(m_failure->title(), m_failure->detail());
}
