#pragma once
// The virtual suit: when the simulated libusb is loaded by the real program in place of libusb,
// the environment variable BW_VIRTUAL_SUIT plugs simulated receivers that stream suits at 100 Hz.
//
//   BW_VIRTUAL_SUIT="receivers=1,suits=2,nodes=17,fingers=0,first=1"
//
// receivers: receivers to plug (default 1); suits: suits in all, spread over the receivers
// (default 1); nodes: body nodes per suit (default 17); fingers: finger nodes per suit (default 0),
// numbered from 17 on, as the standard template's finger rows take them;
// first: package number of the first suit (default 1, then counting up). An empty value plugs
// one receiver with one suit of 17 body nodes. Without the variable nothing is plugged.
//
// wearer=1 scripts a wearer for the standard-pose calibration (nodes mounted each with its own
// orientation, Z pose then I pose from the calibrate command, then free movement; see
// WearerScript); yaw=<degrees> is the wearer's heading (default 30); late=3:7 names body nodes
// that ignore the calibrate commands of a calibration's first 100 ms, so only a re-send reaches them.
//
// dock=<n> also plugs a charging dock with n nodes (at most 17) in its first slots, for trying a
// firmware update: node ids are those of the first suit's body nodes 0, 1, ..., firmware 1.2.3;
// docksuits=<k> spreads the docked nodes over the first k suits' packages instead (a dock of
// mixed suits).
// stored=0:5 (or stored=all) names body nodes that hold a stored magnetic field until a clear
// command reaches them; strong=2:9 names body nodes that sit in a strong magnetic field.
// replug=1 lets a test pull the first receiver out and plug it back while the program runs: the
// signal SIGUSR1 pulls it, SIGUSR2 plugs it back in. replug=2 does the same with the first
// receiver out at start, as a receiver plugged in after the program started.

#include <cstdint>
#include <string>
#include <vector>

namespace VirtualSuit {

struct Settings {
    int receivers = 1;
    int suits = 1;
    int nodes = 17;
    int fingers = 0;
    unsigned firstPackage = 1;
    bool wearer = false;
    int yawDeg = 30;
    std::vector<uint8_t> lateNodes;
    int dockedNodes = -1; // -1: no dock
    int dockSuits = 1;
    std::vector<uint8_t> storedFieldNodes;
    bool allStored = false;
    std::vector<uint8_t> strongFieldNodes;
    int replug = 0; // 1: the first receiver can be pulled and plugged back; 2: it starts pulled
};

// Parses the variable's value; unknown keys and malformed numbers are ignored with a message.
Settings parse(const std::string& text);
// Plugs the receivers the settings ask for (real-time pacing).
void plug(const Settings& settings);
// With replug=1: what SIGUSR1 and SIGUSR2 ask for, carried out on the bus (plug() starts a thread
// that does this every few milliseconds). Pulls (1) or plugs back (2) the first receiver; 0 does
// nothing. Returns whether the bus changed.
bool replugFirstReceiver(int request);
// Reads BW_VIRTUAL_SUIT once per process and plugs what it asks for.
void setUpOnce();

} // namespace VirtualSuit
