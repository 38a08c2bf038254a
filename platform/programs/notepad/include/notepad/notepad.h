// A stand-in for the text editor the suite starts by file name: notepad.exe
// opens a window "Notepad - <file name>" that shows the file read-only and
// ends when it is closed.
#pragma once

namespace notepad {

constexpr char kNotepadName[] = "notepad";
constexpr char kNotepadClass[] = "Notepad";
// The edit of the window that holds the file's text.
constexpr unsigned kNotepadEdit = 15;

void RegisterNotepad();

}  // namespace notepad
