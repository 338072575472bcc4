#pragma once
// A dialog that is kept and shown again opens each time as it opened the first time. Qt gives a
// window back the focus it had when it closed: a dialog left by a click on one of its buttons came
// back with the focus on that button, so typed digits went nowhere and Return pressed the button.
// Installed on a dialog, every showing puts the focus in its first text field with the text
// selected, so that typing replaces it and Return confirms what was typed; a dialog without a field
// gets the focus where its first showing put it. GUI thread only.

class QDialog;
class QPushButton;
class QWidget;

// `confirm`, when given, is the button Return presses from anywhere in the dialog but another
// button, whatever button took the focus before.
void openEachTimeAsFirst(QDialog* dialog, QPushButton* confirm = nullptr);

// The first widget of the dialog's focus chain that takes typed text (a line edit or spin box,
// shown, enabled and reached by Tab); null when it has none.
QWidget* firstTextField(QDialog* dialog);

class QApplication;

// A dialog that closes hands the keys back to the window it stood over. A window manager does that;
// with none, the X server gives the focus to the root window, and the next keys reach only the
// window under the pointer, often none (a dialog still open behind the closed one then takes no
// Escape). Once per application; GUI thread only.
void returnFocusToOwners(QApplication& app);
