#pragma once

class QMessageBox;

// An alert whose answer hands something to another program must not take an answer the user gave to
// what was under the pointer before it appeared: a page asking for a double click would otherwise get
// its second click onto the alert's button.
namespace InputDelay {

// How long after the alert shows its buttons stay held: at least the desktop's double-click interval,
// and about a second as browsers give such prompts.
int milliseconds();

// Holds the buttons of `box` (no click, key or activation reaches them) until milliseconds() after it
// first shows; then they take input again and its default button has the keyboard focus.
void holdButtons(QMessageBox* box);

} // namespace InputDelay
