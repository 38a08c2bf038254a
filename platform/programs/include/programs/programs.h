// Stand-ins for the programs of the product family that the suite starts by
// file name: the BOOTP/TFTP server imgserv.exe (one iconic window of class
// IMGSERV that ends when it is closed, which is how its users stop it; with
// servers on it turns the host table into a bootptab and runs the system's
// bootpd and in.tftpd by argv, and stops both by pid when closed), the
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

// The image server's list of what it did and skipped.
constexpr unsigned kImgservList = 100;
// runServers: start bootpd and in.tftpd (the station's executable); off, the
// window alone (tests that must not bind port 67).
void RegisterImgserv(bool runServers = false);
void RegisterFeeder();
void RegisterNotepad();

}  // namespace programs
