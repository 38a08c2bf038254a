// Stand-ins for the product family's boot servers that the suite starts by
// file name: the BOOTP/TFTP server imgserv.exe (one iconic window of class
// IMGSERV that ends when it is closed, which is how its users stop it; with
// servers on it turns the host table into a bootptab and runs the system's
// bootpd and in.tftpd by argv, and stops both by pid when closed) and
// the TFTP server feeder.exe (class FEEDER, likewise). A program's
// executable registers the ones it starts.
#pragma once

namespace imgserv {

constexpr char kImgservName[] = "imgserv";
constexpr char kImgservClass[] = "IMGSERV";
constexpr char kImgservTitle[] = "Image Server";
constexpr char kFeederName[] = "feeder";
constexpr char kFeederClass[] = "FEEDER";
constexpr char kFeederTitle[] = "Feeder";

// The image server's list of what it did and skipped.
constexpr unsigned kImgservList = 100;
// runServers: start bootpd and in.tftpd (the station's executable); off, the
// window alone (tests that must not bind port 67).
void RegisterImgserv(bool runServers = false);
void RegisterFeeder();

}  // namespace imgserv
