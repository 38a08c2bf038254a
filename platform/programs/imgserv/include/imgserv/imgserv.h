// Stand-ins for the product family's boot servers that the suite starts by
// file name: the BOOTP/TFTP server imgserv.exe (an iconic window of class
// IMGSERV that ends when it is closed, which is how its users stop it) and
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

void RegisterImgserv();
void RegisterFeeder();

}  // namespace imgserv
