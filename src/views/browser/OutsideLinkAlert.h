#pragma once

#include <QString>

class Clock;
class QMessageBox;
class QUrl;
class QWidget;

// The question asked before a page's link of another scheme goes to the desktop's program for it: the
// scheme and the address as it will be opened, "Cancel" the default, and no answer taken until input has
// paused for a short delay after it shows (a page's run of clicks cannot answer it).
namespace OutsideLinkAlert {

// Addresses up to this length are shown whole.
constexpr int wholeUpTo = 1000;

// The address as the alert names it, percent-encoded (nothing in it can hide or reorder the rest): whole
// up to wholeUpTo characters; beyond, its start and its end around an ellipsis, the start always
// holding the scheme and the host.
QString shownAddress(const QUrl& url);

// A window-modal alert over `parent` (not shown yet); when the user agrees, `url` goes to the desktop.
// Its buttons wait for input to pause by `clock`.
QMessageBox* make(const QUrl& url, QWidget* parent, Clock& clock);

// The same question, held the same way, before a page's vamber: link sends the address it names to the
// Download tab: nothing happens here; the caller acts when the user agreed (agreed()).
QMessageBox* makeForDownload(const QUrl& address, QWidget* parent, Clock& clock);
// The finished alert of makeForDownload was agreed to.
bool agreed(const QMessageBox* box);

} // namespace OutsideLinkAlert
