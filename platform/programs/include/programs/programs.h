// Stand-ins for the programs of the product family that the suite starts by
// file name: the BOOTP/TFTP server imgserv.exe (an iconic window of class
// IMGSERV that ends when it is closed, which is how its users stop it), the
// TFTP server feeder.exe (class FEEDER, likewise) and the text editor
// notepad.exe (a window "Notepad - <file name>" showing the file read-only).
// A program's executable registers the ones it starts.
#pragma once

namespace programs {

constexpr char kImgservName[] = "imgserv";
constexpr char kImgservClass[] = "IMGSERV";
constexpr char kFeederName[] = "feeder";
constexpr char kFeederClass[] = "FEEDER";
constexpr char kNotepadName[] = "notepad";
constexpr char kNotepadClass[] = "Notepad";
// The edit of the notepad window that holds the file's text.
constexpr unsigned kNotepadEdit = 15;

void RegisterImgserv();
void RegisterFeeder();
void RegisterNotepad();

}  // namespace programs
