#pragma once

class Clock;
class QMessageBox;

// An alert whose answer hands something to another program must not take an answer the user gave to
// what was under the pointer before it appeared: a page asking for a double click, or for a run of fast
// clicks, would otherwise get one of them onto the alert's button.
namespace InputDelay {

// How long input must pause before the buttons take it: at least the desktop's double-click interval,
// and about a second as browsers give such prompts.
int milliseconds();

// Holds the buttons of `box` (no click, key or activation reaches them) until `ms` have passed, by
// `clock`, without a mouse button or key pressed or released on it, counted from when it first shows;
// then they take input again and its default button has the keyboard focus.
void holdButtons(QMessageBox* box, Clock& clock, int ms = milliseconds());

} // namespace InputDelay
